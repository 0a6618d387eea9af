// Reading the MusicXML text the part writer made, line by line: the steps
// that rewrite a written part (the grand staff's merge, the voices' order)
// share these.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace cx::musicxml_text {

// The writer ends every line with CR LF.
inline constexpr std::string_view kLineEnd = "\r\n";

using Lines = std::vector<std::string>;

inline Lines splitLines(const std::string& text) {
    Lines lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(kLineEnd, at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + kLineEnd.size();
    }
    return lines;
}

// The line without its leading tabs.
inline std::string_view trimmed(std::string_view line) {
    const std::size_t first = line.find_first_not_of('\t');
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

inline bool startsWith(std::string_view text, std::string_view head) { return text.substr(0, head.size()) == head; }

// The number between an element's tags on one line ("<duration>12</duration>").
inline int lineValue(std::string_view line) {
    const std::size_t open = line.find('>');
    return open == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(open + 1)).c_str());
}

}  // namespace cx::musicxml_text
