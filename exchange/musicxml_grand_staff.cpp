/*
 * Joins the text of two exported parts into one part with two staves, working on lines rather than
 * on parsed XML. mergeGrandStaffParts cuts both parts into measures and pairs them by position.
 * For each pair it writes the upper measure, a backup as long as the time endPosition finds, and
 * the lower measure with changed voices and staff marks. The upper measure's closing barline is
 * held back until the lower music is out. All of this relies on the writer's layout of one element
 * a line with tab indents.
 */
#include "exchange/musicxml_grand_staff.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "exchange/musicxml_text_lines.h"
#include "score/score_model.h"

namespace cx {

namespace {

using namespace musicxml_text;

// Keeps the voices of the two staves apart within one part: lower voice 1 becomes 5 and voice 4
// becomes 8.
constexpr int kLowerVoiceOffset = 4;

std::string indentOf(std::string_view line) { return std::string(line.substr(0, line.find_first_not_of('\t'))); }

// A part's measures: the lines of each, its opening and closing tags included.
std::vector<Lines> measuresOf(const Lines& part) {
    std::vector<Lines> measures;
    for (const std::string& line : part) {
        const std::string_view t = trimmed(line);
        if (startsWith(t, "<measure")) measures.emplace_back();
        // Lines before the first measure and after a closing tag belong to no measure and are
        // dropped, such as the part's own tags, which the merge adds again. The empty test must
        // come first, since a measure just begun has no last line to look at.
        if (!measures.empty() && (measures.back().empty() || trimmed(measures.back().back()) != "</measure>"))
            measures.back().push_back(line);
    }
    return measures;
}

// Where the measure's own time stands after its lines, in divisions.
int endPosition(const Lines& measure) {
    int position = 0;
    std::string_view open;  // "note", "backup" or "forward"
    bool chord = false, grace = false;
    int duration = 0;
    for (const std::string& line : measure) {
        const std::string_view t = trimmed(line);
        if (startsWith(t, "<note")) open = "note", chord = grace = false, duration = 0;
        else if (t == "<backup>") open = "backup", duration = 0;
        else if (t == "<forward>") open = "forward", duration = 0;
        else if (t == "<chord/>") chord = true;
        else if (startsWith(t, "<grace")) grace = true;
        else if (startsWith(t, "<duration>")) duration = lineValue(t);
        else if (t == "</note>") position += chord || grace ? 0 : duration;
        else if (t == "</backup>") position -= duration;
        else if (t == "</forward>") position += duration;
    }
    return position;
}

// The first value found stands for the whole part; 0 means that no measure states one.
int divisionsOf(const std::vector<Lines>& measures) {
    for (const Lines& m : measures)
        for (const std::string& line : m)
            if (startsWith(trimmed(line), "<divisions>")) return lineValue(trimmed(line));
    return 0;
}

// The upper staff's measure: its clefs numbered 1, and <staves>2</staves>
// in the first attributes of the part. Its closing barline goes to the end
// of the merged measure (into `closing`).
void appendUpper(const Lines& measure, bool first, std::string& out, std::string& closing) {
    bool stavesDue = first;
    bool inAttributes = false;
    bool inClosing = false;
    // Starts at 1 and stops before the last line, because the caller writes the measure's own
    // tags.
    for (std::size_t i = 1; i + 1 < measure.size(); ++i) {
        const std::string& line = measure[i];
        const std::string_view t = trimmed(line);
        // Held back because the lower staff's music still has to follow in this measure, and the
        // barline must come after both.
        if (startsWith(t, "<barline location=\"right\"")) inClosing = true;
        if (inClosing) {
            closing += line + std::string(kLineEnd);
            if (t == "</barline>" || t.substr(t.size() - 2) == "/>") inClosing = false;
            continue;
        }
        if (t == "<attributes>") inAttributes = true;
        // The DTD puts staves after key and time but before clef, staff-details and transpose, so
        // it goes in ahead of the first of these. If none appears it goes in before the closing
        // tag, with one more tab because that tag is indented one level less than its children.
        if (inAttributes && stavesDue &&
            (startsWith(t, "<clef") || startsWith(t, "<staff-details") || startsWith(t, "<transpose") ||
             t == "</attributes>")) {
            out += indentOf(line) + (t == "</attributes>" ? "\t" : "") + "<staves>2</staves>";
            out += kLineEnd;
            stavesDue = false;
        }
        if (t == "</attributes>") inAttributes = false;
        out += t == "<clef>" ? indentOf(line) + "<clef number=\"1\">" : line;
        out += kLineEnd;
    }
}

// The lower staff's measure after the backup: its notes and directions on
// staff 2 in voices 5 to 8, only its clefs from its attributes, without its
// barlines and page layout.
void appendLower(const Lines& measure, std::string& out) {
    std::string_view skipUntil;  // the closing tag of an element left out
    bool inNote = false, inDirection = false, inForward = false, staffWritten = false;
    Lines clefs;
    bool inAttributes = false, inClef = false;
    std::string attributesIndent;
    for (std::size_t i = 1; i + 1 < measure.size(); ++i) {
        const std::string& line = measure[i];
        const std::string_view t = trimmed(line);
        // Drops everything up to and including the closing tag of a print or barline element that
        // spans several lines.
        if (!skipUntil.empty()) {
            if (t == skipUntil) skipUntil = {};
            continue;
        }
        if (startsWith(t, "<print") || startsWith(t, "<barline")) {
            if (t.substr(t.size() - 2) != "/>")
                skipUntil = startsWith(t, "<print") ? "</print>" : "</barline>";
            continue;
        }
        if (t == "<attributes>") {
            inAttributes = true;
            attributesIndent = indentOf(line);
            clefs.clear();
            continue;
        }
        if (inAttributes) {
            if (t == "<clef>") inClef = true;
            if (inClef) clefs.push_back(t == "<clef>" ? indentOf(line) + "<clef number=\"2\">" : line);
            if (t == "</clef>") inClef = false;
            if (t == "</attributes>") {
                inAttributes = false;
                // The clefs are collected first so that attributes holding only key, time or
                // divisions leave no empty element behind. Divisions needn't be repeated, as both
                // parts share the same value.
                if (!clefs.empty()) {
                    out += attributesIndent + "<attributes>";
                    out += kLineEnd;
                    for (const std::string& c : clefs) out += c + std::string(kLineEnd);
                    out += attributesIndent + "</attributes>";
                    out += kLineEnd;
                }
            }
            continue;
        }
        // Each note or direction gets its own staff mark, so the flag starts afresh here.
        if (startsWith(t, "<note")) inNote = true, staffWritten = false;
        if (t == "<direction>" || startsWith(t, "<direction ")) inDirection = true, staffWritten = false;
        // In the DTD's order staff comes before beam, notations and lyric in a note, and before
        // sound in a direction. The mark is therefore written ahead of the first such line, or
        // ahead of the closing tag if there is none. staffWritten stops a second beam line from
        // adding another.
        const bool staffHere =
            (inNote && (startsWith(t, "<beam") || startsWith(t, "<notations") || startsWith(t, "<lyric") ||
                        t == "</note>")) ||
            (inDirection && (startsWith(t, "<sound") || t == "</direction>"));
        if (staffHere && !staffWritten) {
            out += indentOf(line) + (t == "</note>" || t == "</direction>" ? "\t" : "") + "<staff>2</staff>";
            out += kLineEnd;
            staffWritten = true;
        }
        if (t == "</note>") inNote = false;
        if (t == "</direction>") inDirection = false;
        if (t == "<forward>") inForward = true;
        if (t == "</forward>") inForward = false;
        if (startsWith(t, "<voice>")) {
            out += indentOf(line) + "<voice>" + std::to_string(lineValue(t) + kLowerVoiceOffset) + "</voice>";
            // A forward of a voice is time on that voice's staff.
            if (inForward) out += std::string(kLineEnd) + indentOf(line) + "<staff>2</staff>";
        } else {
            out += line;
        }
        out += kLineEnd;
    }
}

}  // namespace

// The range test comes first because staff + 1 is used as an index below. Unnamed staves never
// pair, even though their names are equal.
bool isGrandStaffPair(const ScoreModel& model, int staff) {
    if (staff < 1 || staff + 1 >= model.staffCount || staff + 1 >= kStaffSlots) return false;
    const StaffProperties& p = model.staves;
    const auto a = static_cast<std::size_t>(staff);
    const auto b = a + 1;
    return !p.staffNames[a].empty() && p.staffNames[a] == p.staffNames[b] && p.staffTabFlags[a] == 0 &&
           p.staffTabFlags[b] == 0 && p.staffTabTypes[a] == 5 && p.staffTabTypes[b] == 5;
}

std::string mergeGrandStaffParts(const std::string& upper, const std::string& lower) {
    const Lines upperLines = splitLines(upper);
    const Lines lowerLines = splitLines(lower);
    // A part needs at least its opening and closing tag, since both are copied into the result.
    if (upperLines.size() < 2 || lowerLines.size() < 2) return {};
    const std::vector<Lines> top = measuresOf(upperLines);
    const std::vector<Lines> bottom = measuresOf(lowerLines);
    if (top.empty() || bottom.empty() || divisionsOf(top) != divisionsOf(bottom)) return {};

    // A measure one staff lacks is the other staff's alone.
    std::string out = upperLines.front() + std::string(kLineEnd);
    const Lines none;
    for (std::size_t m = 0; m < std::max(top.size(), bottom.size()); ++m) {
        const Lines& a = m < top.size() ? top[m] : none;
        const Lines& b = m < bottom.size() ? bottom[m] : none;
        // A measure present on either side must have both its tags: the first and last line of the
        // frame are written out as such.
        if ((!a.empty() && a.size() < 2) || (!b.empty() && b.size() < 2)) return {};
        const Lines& frame = a.empty() ? b : a;
        out += frame.front() + std::string(kLineEnd);
        std::string closing;
        if (!a.empty()) appendUpper(a, m == 0, out, closing);
        const std::string indent = indentOf(frame.front()) + "\t";
        // If the upper music ends at 16, a backup of 16 returns to the start of the measure. None
        // is written when the position is 0 or when one of the staves lacks this measure.
        if (const int back = a.empty() ? 0 : endPosition(a); back > 0 && !b.empty()) {
            out += indent + "<backup>" + std::string(kLineEnd) + indent + "\t<duration>" + std::to_string(back) +
                   "</duration>" + std::string(kLineEnd) + indent + "</backup>" + std::string(kLineEnd);
        }
        if (!b.empty()) appendLower(b, out);
        out += closing;
        out += frame.back() + std::string(kLineEnd);
    }
    out += upperLines.back() + std::string(kLineEnd);
    return out;
}

}  // namespace cx
