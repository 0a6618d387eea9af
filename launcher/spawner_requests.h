// What the launcher asks of the running program, made from its arguments.
//
// A command word ("ImmediateExit", "MIDIDriver", "VSTPlugin", "Application",
// "Activate", in any letter case) goes unchanged as an execute text on the
// topic "Activate". Any other argument is a document: its absolute path goes
// as [open("<path>")] on the topic "System", a byte of a name that is not
// UTF-8 escaped as the program's own sends escape it (pathBytesToUtf16). Without arguments one empty text
// goes on "Activate". A document whose request would be longer than the
// program's server takes makes no request: it is listed among the refused.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

constexpr const char* kSpawnerService = "Cantorixon";
constexpr const char* kSpawnerCommandTopic = "Activate";
constexpr const char* kSpawnerDocumentTopic = "System";

struct SpawnerRequest {
    std::string topic;
    std::u16string text;
    bool operator==(const SpawnerRequest&) const = default;
};

bool isSpawnerCommandWord(std::string_view argument);
// True when the whole command line is "ImmediateExit" (any letter case): the
// one request that never starts the program.
bool isImmediateExitOnly(const std::vector<std::string>& arguments);

// The longest document path that fits an open request, in UTF-16 units.
std::size_t longestSpawnerDocumentPath();

// The document an open request names, by its own bytes; nothing for a
// command word.
std::optional<std::filesystem::path> requestedDocument(const SpawnerRequest& request);

std::vector<SpawnerRequest> spawnerRequests(const std::vector<std::string>& arguments,
                                            const std::filesystem::path& currentFolder,
                                            std::vector<std::filesystem::path>* refused = nullptr);

}  // namespace cx
