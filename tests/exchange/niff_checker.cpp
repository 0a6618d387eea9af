/*
 * Reads a NIFF file from memory into a tree of lists and chunks, checks its structure and renders
 * it as text lines that tests can compare. Checker first cuts the bytes into Raw nodes, which hold
 * offsets into the input, then judges the order of the sections. Next it reads the chunk-length
 * table and the string table, because rendering needs the first to find where a chunk's tags begin
 * and the second to resolve string offsets. Problems are collected as text in the result, so one
 * run can report several. The finished NiffNode tree is then searched and flattened without the
 * input.
 */
#include "tests/exchange/niff_checker.h"

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "Unicode/Utils/text_codec.h"

namespace cx::test {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Required parts of the chunks in the published NIFF 6b layouts: B byte, b
// signed byte, S signed short, L long, R rational (two shorts), Z string
// offset (long), V the 8-character version field.
const std::map<std::string, std::string>& chunkLayouts() {
    // Keys keep their padding space, as in "tie ", because they are compared with the four
    // characters of the file. An empty layout still means a known chunk, one whose tags start at
    // once.
    static const std::map<std::string, std::string> layouts = {
        {"nnfo", "VBBSS"}, {"part", "SZZSbbb"}, {"pghd", ""},   {"syhd", ""},   {"sthd", ""},  {"tmsl", "BR"},
        {"clef", "Bbb"},   {"keys", "b"},       {"time", "bB"}, {"barl", "BBS"}, {"rept", "SB"}, {"stem", ""},
        {"note", "BbR"},   {"rest", "BbR"},     {"acdl", "B"},  {"augd", ""},   {"artc", "S"}, {"beam", "BB"},
        {"tie ", ""},      {"slur", ""},        {"tupl", ""},   {"hrpn", "B"},  {"text", "Z"}, {"lyrc", "ZB"},
        {"dynm", "B"},     {"chrd", "Z"},       {"gttb", "BB"}, {"gtgr", "BBZ"},
    };
    return layouts;
}

// Data of the tags this program writes: F a four-character id.
const std::map<int, std::string>& tagLayouts() {
    // An empty layout is a tag without data, so its size must be 0. Tag 45 takes 4 + 4 + 1 = 9
    // bytes and is followed by a pad byte in the file.
    static const std::map<int, std::string> layouts = {
        {1, "SS"},  {3, "F"},  {14, "R"}, {16, ""}, {17, "S"}, {18, "S"},  {19, ""},  {22, "BBB"},
        {28, "S"},  {29, "B"}, {32, "S"}, {38, ""}, {44, "B"}, {45, "RRB"}, {47, "S"}, {48, "S"},
    };
    return layouts;
}

// Has to agree with fields(), which moves on by this size after each value; a new letter must be
// added in both. An unknown letter takes no bytes.
int fieldSize(char type) {
    switch (type) {
        case 'B':
        case 'b': return 1;
        case 'S': return 2;
        case 'L':
        case 'Z':
        case 'R':
        case 'F': return 4;
        case 'V': return 8;
        default: return 0;
    }
}

// For example "BbR" takes 1 + 1 + 4 = 6 bytes, which is where the tags of a note begin.
int layoutSize(const std::string& layout) {
    int n = 0;
    for (char c : layout) n += fieldSize(c);
    return n;
}

// Most significant byte first, as a RIFX form stores its numbers. The caller must know that four
// bytes are there. Widening each byte before the shift keeps the top one out of the sign bit of an
// int.
std::uint32_t be32(Bytes b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}
// The cast restores the sign: the bytes FF FE read as -2.
std::int16_t be16(Bytes b, std::size_t at) { return static_cast<std::int16_t>((b[at] << 8) | b[at + 1]); }
std::string fourCc(Bytes b, std::size_t at) { return std::string(reinterpret_cast<const char*>(&b[at]), 4); }
// Used only for the printed lines. Lookups need the id with its spaces, so Raw and NiffNode keep
// it whole.
std::string trimmed(std::string id) {
    while (!id.empty() && id.back() == ' ') id.pop_back();
    return id;
}

// One list or chunk as found in the file. For a list, id is the list's type and not "LIST", so
// isList is needed to tell a list from a chunk of the same name.
struct Raw {
    bool isList = false;
    std::string id;
    std::size_t data = 0;  // offset of the data (after a list's type)
    std::size_t size = 0;  // data bytes (without a list's type)
    std::vector<Raw> children;
};

// Serves one run: the result is moved out at its end. It only views the bytes, which must stay
// alive until run() returns.
class Checker {
public:
    explicit Checker(Bytes bytes) : b_(bytes) {}

    NiffCheck run() {
        // Twelve bytes hold the id, the length and the form type. With fewer, the reads below
        // would leave the input.
        if (b_.size() < 12 || fourCc(b_, 0) != "RIFX") {
            error("not a RIFX form");
            return std::move(out_);
        }
        const std::size_t size = be32(b_, 4);
        // The stored length leaves out the 8 header bytes and the pad byte. A length of 13
        // therefore needs a file of 8 + 13 + 1 = 22 bytes.
        const std::size_t expected = 8 + size + (size % 2);
        if (expected != b_.size())
            error("form length " + std::to_string(size) + " does not match the file of " + std::to_string(b_.size()) +
                  " bytes");
        if (fourCc(b_, 8) != "NIFF") error("form type is not NIFF");
        Raw form;
        form.isList = true;
        form.id = "NIFF";
        form.data = 12;
        // The length counts the 4 bytes of the form type. The guard keeps the unsigned subtraction
        // from wrapping when it is smaller.
        form.size = size >= 4 ? size - 4 : 0;
        // A mere mismatch with the file's size was reported above and parsing goes on. Here the
        // form would reach outside the input, so nothing further can be read.
        if (size < 4 || 8 + size > b_.size()) {
            error("form length runs past the file");
            return std::move(out_);
        }
        parseContainer(12, 8 + size, form.children, "form");
        checkOrder(form);
        // This and the string table must be read before render(), which looks up both.
        readChunkLengths(form);
        readStrings(form);
        out_.form = render(form);
        // out_ is a member, so without the move it would be copied.
        return std::move(out_);
    }

private:
    void error(const std::string& text) { out_.errors.push_back(text); }

    // Cuts the range from begin to end into nodes and calls itself for lists. A node's length is
    // checked against its container before it is used, so nested ranges stay inside the outer one.
    void parseContainer(std::size_t begin, std::size_t end, std::vector<Raw>& into, const std::string& where) {
        std::size_t pos = begin;
        while (pos < end) {
            // Fewer than 8 bytes cannot hold an id and a length.
            if (end - pos < 8) {
                error(where + ": " + std::to_string(end - pos) + " stray bytes at " + std::to_string(pos));
                return;
            }
            Raw node;
            node.id = fourCc(b_, pos);
            const std::size_t size = be32(b_, pos + 4);
            // Written as a subtraction because at least 8 bytes are known to remain, so it cannot
            // wrap, while adding a huge length to the position might.
            if (size > end - pos - 8) {
                error(where + ": '" + node.id + "' at " + std::to_string(pos) + " has length " + std::to_string(size) +
                      " past its list");
                // With a wrong length the next sibling cannot be found. The rest of this container
                // is dropped, but the nodes before it are kept and the outer level goes on.
                return;
            }
            if (node.id == "RIFX" || node.id == "RIFF") error(where + ": a nested form");
            if (node.id == "LIST") {
                if (size < 4) {
                    error(where + ": a list without a type at " + std::to_string(pos));
                    return;
                }
                node.isList = true;
                // The list's type takes the place of "LIST", and its 4 bytes are taken off the
                // size below, as they belong to the list's length.
                node.id = fourCc(b_, pos + 8);
                node.data = pos + 12;
                node.size = size - 4;
                // The path grows with the depth, such as form/data/page, and tells in an error
                // which list is meant.
                parseContainer(pos + 12, pos + 8 + size, node.children, where + "/" + node.id);
            } else {
                node.data = pos + 8;
                node.size = size;
            }
            pos += 8 + size;
            // The pad byte is not part of the length: a chunk of 5 bytes takes 8 + 5 + 1. Missing
            // that step would shift every later sibling by one.
            if (size % 2 != 0) {
                // At the container's end there is no pad byte to look at. The increment below then
                // passes the end and the loop stops, with the node still kept.
                if (pos >= end) {
                    error(where + ": '" + node.id + "' misses its pad byte");
                } else if (b_[pos] != 0) {
                    error(where + ": '" + node.id + "' has a non-zero pad byte");
                }
                ++pos;
            }
            into.push_back(std::move(node));
        }
    }

    // ---- Order of the sections.

    static std::string kindOf(const Raw& n) { return (n.isList ? "LIST " : "") + n.id; }

    // Demands exactly these children, in this order and number. The error lists what was found,
    // which shows a swap, a gap or a surplus alike.
    void expectSequence(const Raw& list, const std::vector<std::string>& kinds) {
        std::vector<std::string> got;
        for (const Raw& c : list.children) got.push_back(kindOf(c));
        if (got != kinds) {
            std::string text;
            for (const std::string& g : got) text += " [" + g + "]";
            error("list " + list.id + " holds" + text);
        }
    }

    // A header chunk, then only lists of one type (or only chunks).
    void expectHeaderThen(const Raw& list, const std::string& header, const std::string& childList) {
        if (list.children.empty() || list.children.front().isList || list.children.front().id != header) {
            error("list " + list.id + " does not start with '" + header + "'");
            return;
        }
        for (std::size_t i = 1; i < list.children.size(); ++i) {
            const Raw& c = list.children[i];
            // An empty childList means that no list may follow the header, as in a staff.
            // Otherwise each further child has to be a list of that type.
            if (childList.empty() ? c.isList : (!c.isList || c.id != childList))
                error("list " + list.id + " holds " + kindOf(c) + " after its header");
        }
    }

    // The contents are found by section id and not by position, so they are checked even when the
    // sections themselves are out of order.
    void checkOrder(const Raw& form) {
        expectSequence(form, {"LIST setp", "LIST data"});
        for (const Raw& section : form.children) {
            if (section.isList && section.id == "setp") {
                expectSequence(section, {"clt ", "nnfo", "LIST prts", "stbl"});
                for (const Raw& c : section.children)
                    if (c.isList && c.id == "prts")
                        for (const Raw& p : c.children)
                            if (p.isList || p.id != "part") error("parts list holds " + kindOf(p));
            }
            if (section.isList && section.id == "data") {
                for (const Raw& page : section.children) {
                    if (!page.isList || page.id != "page") {
                        error("data section holds " + kindOf(page));
                        continue;
                    }
                    expectHeaderThen(page, "pghd", "syst");
                    for (const Raw& system : page.children) {
                        // Skips the page header. Any other chunk here has already been reported by
                        // the check of the page.
                        if (!system.isList) continue;
                        expectHeaderThen(system, "syhd", "staf");
                        for (const Raw& staff : system.children)
                            if (staff.isList) expectHeaderThen(staff, "sthd", "");
                    }
                }
            }
        }
    }

    // ---- Chunk-length table.

    static const Raw* findChunk(const Raw& list, const std::string& id) {
        // Goes depth first, so the first match in file order wins. The pointer leads into the
        // tree, which must not change while it is in use.
        for (const Raw& c : list.children) {
            if (!c.isList && c.id == id) return &c;
            if (c.isList)
                if (const Raw* r = findChunk(c, id)) return r;
        }
        return nullptr;
    }

    // An entry is 8 bytes: a chunk id and the signed offset at which that kind of chunk begins its
    // tags, counted from its data.
    void readChunkLengths(const Raw& form) {
        const Raw* clt = findChunk(form, "clt ");
        if (!clt) {
            error("no chunk-length table");
            return;
        }
        if (clt->size % 8 != 0) error("chunk-length table of " + std::to_string(clt->size) + " bytes");
        std::string previous;
        // A last entry cut short is not read; the odd size has been reported just above.
        for (std::size_t at = clt->data; at + 8 <= clt->data + clt->size; at += 8) {
            const std::string id = fourCc(b_, at);
            // Signed, since the bytes FF FF FF FF stand for -1, a chunk without room for tags.
            const auto offset = static_cast<std::int32_t>(be32(b_, at + 4));
            // The order must be strictly rising, so an id given twice is an error as well. For
            // such an id the later offset is the one kept.
            if (!previous.empty() && !(previous < id)) error("chunk-length table out of order at '" + id + "'");
            previous = id;
            lengths_[id] = offset;
            const auto layout = chunkLayouts().find(id);
            // Ids without a known layout pass with any offset; there is nothing to compare them
            // with.
            if (layout != chunkLayouts().end() && offset != layoutSize(layout->second))
                error("chunk-length table gives '" + id + "' " + std::to_string(offset) + ", its layout takes " +
                      std::to_string(layoutSize(layout->second)));
            if ((id == "clt " || id == "stbl") && offset != -1) error("'" + id + "' is given room for tags");
        }
    }

    // Splits the table at its zero bytes and notes where each string starts, relative to the
    // table. "A", 0, "Bc", 0 gives the starts 0 and 2. An empty string counts as one too.
    void readStrings(const Raw& form) {
        const Raw* stbl = findChunk(form, "stbl");
        if (!stbl) return;
        // Points into the tree held by run(), which outlives the rendering that uses it.
        table_ = stbl;
        // Text after the last zero byte is reported here and gets no start, so an offset to it is
        // refused later.
        if (stbl->size > 0 && b_[stbl->data + stbl->size - 1] != 0) error("the last string has no terminator");
        std::size_t start = 0;
        for (std::size_t i = 0; i < stbl->size; ++i) {
            if (b_[stbl->data + i] != 0) continue;
            starts_.insert(start);
            const std::string narrow(reinterpret_cast<const char*>(&b_[stbl->data + start]), i - start);
            out_.strings.push_back(utf16ToUtf8(windows1252ToUtf16(narrow)));
            start = i + 1;
        }
    }

    // Returns the string in quotes, or "?" after an error so that the line is still rendered.
    std::string stringAt(std::int32_t offset, const std::string& where) {
        if (!table_) {
            error(where + ": a string offset without a string table");
            return "?";
        }
        const auto at = static_cast<std::size_t>(offset);
        // Being inside the table is not enough: with the starts 0 and 2, offset 3 would show the
        // tail of a string and is refused.
        if (offset < 0 || at >= table_->size || !starts_.count(at)) {
            error(where + ": string offset " + std::to_string(offset) + " is not the start of a string");
            return "?";
        }
        // The search for the end needs no limit, since a start is recorded only once its
        // terminator has been found.
        std::size_t end = table_->data + static_cast<std::size_t>(offset);
        while (b_[end] != 0) ++end;
        const std::string narrow(reinterpret_cast<const char*>(&b_[table_->data + static_cast<std::size_t>(offset)]),
                                 end - table_->data - static_cast<std::size_t>(offset));
        return "\"" + utf16ToUtf8(windows1252ToUtf16(narrow)) + "\"";
    }

    // ---- Rendering.

    std::string fields(const std::string& layout, std::size_t at, const std::string& where) {
        std::ostringstream out;
        for (char c : layout) {
            // The space goes before each value, so the text can be put straight after the chunk's
            // name, as in "tmsl 1 7/4".
            out << ' ';
            switch (c) {
                // Without the conversion to int the stream would print the byte as a character.
                case 'B': out << int{b_[at]}; break;
                case 'b': out << int{static_cast<std::int8_t>(b_[at])}; break;
                case 'S': out << be16(b_, at); break;
                case 'L': out << static_cast<std::int32_t>(be32(b_, at)); break;
                case 'R': out << be16(b_, at) << '/' << be16(b_, at + 2); break;
                case 'F': out << fourCc(b_, at); break;
                case 'Z': out << stringAt(static_cast<std::int32_t>(be32(b_, at)), where); break;
                case 'V': {
                    std::string v;
                    // A version shorter than its 8 characters ends at the first zero byte.
                    for (std::size_t i = 0; i < 8 && b_[at + i] != 0; ++i) v.push_back(static_cast<char>(b_[at + i]));
                    out << v;
                    break;
                }
                default: break;
            }
            at += static_cast<std::size_t>(fieldSize(c));
        }
        return out.str();
    }

    // Writes one line for the chunk and one for each tag. After an error it still leaves a line
    // where it can, so the output keeps its place for the chunk.
    void renderChunk(const Raw& raw, NiffNode& node) {
        const std::string where = "'" + raw.id + "' at " + std::to_string(raw.data - 8);
        const auto length = lengths_.find(raw.id);
        // Without an entry there is no telling where the tags begin, so only the size is shown.
        if (length == lengths_.end()) {
            error(where + ": no entry in the chunk-length table");
            node.lines.push_back(trimmed(raw.id) + " (" + std::to_string(raw.size) + " bytes)");
            return;
        }
        // Their contents were read before rendering and they hold no tags.
        if (raw.id == "clt " || raw.id == "stbl") {
            node.lines.push_back(trimmed(raw.id));
            return;
        }
        const auto layout = chunkLayouts().find(raw.id);
        // The offset comes from the file's own table, as a reader of the file would take it. For a
        // note it is 6, so the tags start 6 bytes into the data.
        const std::int32_t tagStart = length->second;
        if (tagStart < 0 || static_cast<std::size_t>(tagStart) > raw.size) {
            error(where + ": " + std::to_string(raw.size) + " bytes, shorter than its required " +
                  std::to_string(tagStart));
            node.lines.push_back(trimmed(raw.id) + " (short)");
            return;
        }
        node.lines.push_back(trimmed(raw.id) +
                             (layout != chunkLayouts().end() ? fields(layout->second, raw.data, where) : ""));
        std::size_t at = raw.data + static_cast<std::size_t>(tagStart);
        const std::size_t end = raw.data + raw.size;
        while (at < end) {
            if (end - at < 2) {
                error(where + ": a tag header cut by the chunk's end");
                return;
            }
            const int id = b_[at];
            const std::size_t size = b_[at + 1];
            // A tag's size byte leaves out the padding: a tag of 9 bytes moves on by 2 + 10 = 12.
            const std::size_t padded = size + (size % 2);
            // At least 2 bytes are known to remain, so the subtraction cannot wrap.
            if (padded > end - at - 2) {
                error(where + ": tag " + std::to_string(id) + " runs past the chunk");
                return;
            }
            if (size % 2 != 0 && b_[at + 2 + size] != 0) error(where + ": tag " + std::to_string(id) + " pad byte");
            const auto tagLayout = tagLayouts().find(id);
            // An unknown tag still has a usable size, so it is marked and stepped over and the
            // tags after it are read.
            if (tagLayout == tagLayouts().end()) {
                error(where + ": unknown tag " + std::to_string(id));
                node.lines.push_back("tag " + std::to_string(id) + " ?");
            } else if (static_cast<int>(size) != layoutSize(tagLayout->second)) {
                error(where + ": tag " + std::to_string(id) + " of " + std::to_string(size) + " bytes");
                node.lines.push_back("tag " + std::to_string(id) + " ?");
            } else {
                node.lines.push_back("tag " + std::to_string(id) + fields(tagLayout->second, at + 2, where));
            }
            at += 2 + padded;
        }
    }

    // Mirrors the Raw tree. A list gets children and no lines, a chunk gets lines and no children.
    NiffNode render(const Raw& raw) {
        NiffNode node;
        node.isList = raw.isList;
        node.id = raw.id;
        if (raw.isList) {
            for (const Raw& c : raw.children) node.children.push_back(render(c));
        } else {
            renderChunk(raw, node);
        }
        return node;
    }

    Bytes b_;
    NiffCheck out_;
    // Offset of the first tag by chunk id, -1 where no tags are allowed.
    std::map<std::string, std::int32_t> lengths_;
    const Raw* table_ = nullptr;
    // Offsets within the string table, the only values a string field may have.
    std::set<std::size_t> starts_;
};

// Lists come out in file order, an outer one before those inside it, and the search goes on below
// a match.
void collectLists(const NiffNode& node, const std::string& type, std::vector<const NiffNode*>& out) {
    for (const NiffNode& c : node.children) {
        if (!c.isList) continue;
        if (c.id == type) out.push_back(&c);
        collectLists(c, type, out);
    }
}

// The node's own name is not written, only what it holds. The END lines keep the nesting visible,
// so moving a chunk to another list changes the text.
void flattenInto(const NiffNode& node, std::vector<std::string>& out) {
    for (const NiffNode& c : node.children) {
        if (c.isList) {
            out.push_back("LIST " + c.id);
            flattenInto(c, out);
            out.push_back("END " + c.id);
        } else {
            out.insert(out.end(), c.lines.begin(), c.lines.end());
        }
    }
}

}  // namespace

// The index counts through the whole subtree, so staff 1 may stand on a later page than staff 0. A
// negative or too large index gives null.
const NiffNode* NiffNode::list(const std::string& type, int index) const {
    const std::vector<const NiffNode*> all = lists(type);
    return index >= 0 && static_cast<std::size_t>(index) < all.size() ? all[static_cast<std::size_t>(index)] : nullptr;
}

// The pointers lead into this tree and are valid only as long as it is.
std::vector<const NiffNode*> NiffNode::lists(const std::string& type) const {
    std::vector<const NiffNode*> out;
    collectLists(*this, type, out);
    return out;
}

std::vector<std::string> NiffNode::flatten() const {
    std::vector<std::string> out;
    flattenInto(*this, out);
    return out;
}

// Looks at direct children only, and the ids keep their padding, as in "tie ".
std::vector<std::string> NiffNode::chunkIds() const {
    std::vector<std::string> out;
    for (const NiffNode& c : children)
        if (!c.isList) out.push_back(c.id);
    return out;
}

// Empty when there are no errors, so a test can compare it with an empty string and see the errors
// on failure.
std::string NiffCheck::report() const {
    std::string text;
    for (const std::string& e : errors) text += e + "\n";
    return text;
}

NiffCheck checkNiff(std::span<const std::uint8_t> bytes) { return Checker(bytes).run(); }

NiffCheck checkNiffFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // The iterators read from the buffer and leave the stream's flags alone, so this catches a
    // file that did not open. An empty file gets past here and is reported as not being a RIFX
    // form.
    if (!in.good() && !in.eof()) {
        NiffCheck c;
        c.errors.push_back("cannot read " + path.string());
        return c;
    }
    return checkNiff(bytes);
}

}  // namespace cx::test
