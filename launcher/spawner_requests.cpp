/*
 * Turns command-line arguments into conversation requests, one for each argument in the given
 * order, and can read the document path back out of such a request. Building, measuring and
 * reading back share the two wrapper constants, so a change to the wrapper carries through all
 * three.
 */
#include "launcher/spawner_requests.h"

#include <QString>
#include <array>

#include "Unicode/Utils/text_codec.h"
#include "dde/dde_types.h"

namespace cx {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::u16string fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toStdU16String();
}

constexpr std::u16string_view kOpenStart = u"[open(\"";
constexpr std::u16string_view kOpenEnd = u"\")]";

}  // namespace

bool isSpawnerCommandWord(std::string_view argument) {
    static constexpr std::array<std::string_view, 5> kWords = {"ImmediateExit", "MIDIDriver", "VSTPlugin",
                                                               "Application", "Activate"};
    for (auto w : kWords)
        if (equalsIgnoringCase(argument, w)) return true;
    return false;
}

bool isImmediateExitOnly(const std::vector<std::string>& arguments) {
    return arguments.size() == 1 && equalsIgnoringCase(arguments[0], "ImmediateExit");
}

// The wrapper takes 7 units before the path and 3 after it, so a path may be 10 units shorter than
// the longest execute text.
std::size_t longestSpawnerDocumentPath() { return kDdeLongestExecuteText - kOpenStart.size() - kOpenEnd.size(); }

std::optional<std::filesystem::path> requestedDocument(const SpawnerRequest& request) {
    const std::u16string_view text(request.text);
    // The length test keeps the subtraction below from wrapping around. Only topic and length are
    // checked, not the wrapper's characters. For [open("/a")] the text has 12 units, and 12 - 7 -
    // 3 leaves the 2 of "/a".
    if (request.topic != kSpawnerDocumentTopic || text.size() < kOpenStart.size() + kOpenEnd.size()) return std::nullopt;
    return std::filesystem::path(
        utf16ToPathBytes(text.substr(kOpenStart.size(), text.size() - kOpenStart.size() - kOpenEnd.size())));
}

std::vector<SpawnerRequest> spawnerRequests(const std::vector<std::string>& arguments,
                                            const std::filesystem::path& currentFolder,
                                            std::vector<std::filesystem::path>* refused) {
    std::vector<SpawnerRequest> requests;
    if (arguments.empty()) requests.push_back({kSpawnerCommandTopic, u""});
    for (const auto& argument : arguments) {
        // Command words win over files of the same name: a document called "Activate" has to be
        // given as "./Activate".
        if (isSpawnerCommandWord(argument)) {
            requests.push_back({kSpawnerCommandTopic, fromUtf8(argument)});
            continue;
        }
        const std::filesystem::path given(argument);
        const std::filesystem::path path = given.is_absolute() ? given : currentFolder / given;
        // A name in another encoding than UTF-8 keeps its bytes: the program
        // turns the text back into the same path.
        const std::u16string text = pathBytesToUtf16(path.native());
        // The limit applies to the converted absolute path, in UTF-16 units rather than bytes. A
        // refused path does not stop the arguments after it.
        if (text.size() > longestSpawnerDocumentPath()) {
            if (refused) refused->push_back(path);
            continue;
        }
        requests.push_back({kSpawnerDocumentTopic, std::u16string(kOpenStart) + text + std::u16string(kOpenEnd)});
    }
    return requests;
}

}  // namespace cx
