// An independent reader of NIFF files for the tests: it walks the RIFX form,
// checks every list and chunk length against the file and the chunk-length
// table, every tag against its chunk, every string offset against the
// string table, and the order of the setup and data sections; and it
// renders the content as lines for comparison with hand-written sequences.
//
// Chunks render as their id and their required fields in the published
// NIFF 6b layouts ("note 4 -2 1/4", string offsets as the quoted string:
// text "Title"); tags as "tag" and their id and fields ("tag 47 0"); lists as
// "LIST page" ... "END page".
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace cx::test {

struct NiffNode {
    bool isList = false;
    // Chunk id, or list type.
    std::string id;
    // The chunk's rendering, then one line per tag.
    std::vector<std::string> lines;
    std::vector<NiffNode> children;

    // The first child list of the type, or null.
    const NiffNode* list(const std::string& type, int index = 0) const;
    // Every list of the type, in file order, at any depth.
    std::vector<const NiffNode*> lists(const std::string& type) const;
    // The lines of the node's chunks (and the lists' markers) in file order.
    std::vector<std::string> flatten() const;
    // The ids of the chunks directly in this list.
    std::vector<std::string> chunkIds() const;
};

struct NiffCheck {
    std::vector<std::string> errors;
    NiffNode form;
    // The string table's strings (Windows-1252 decoded to UTF-8), in order.
    std::vector<std::string> strings;

    bool ok() const { return errors.empty(); }
    std::string report() const;
};

NiffCheck checkNiff(std::span<const std::uint8_t> bytes);
NiffCheck checkNiffFile(const std::filesystem::path& path);

}  // namespace cx::test
