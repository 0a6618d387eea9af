// The NIFF storage lays out the big-endian RIFF form byte by byte; the
// structure checker of the tests rejects files whose lengths, tags, string
// offsets or chunk-length table are wrong.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "exchange/niff_storage.h"
#include "exchange/niff_structure.h"
#include "tests/exchange/niff_checker.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads exactly four characters and leaves out the terminator, so the id needs at least four; a
// short one is filled up with a space, as in "clt ".
Bytes fourCc(const char* id) {
    return {Bytes::value_type(id[0]), Bytes::value_type(id[1]), Bytes::value_type(id[2]), Bytes::value_type(id[3])};
}

// Lengths nest, and each counts what follows it. The chunk efgh takes 8 + 4 = 12 bytes and abcd 8
// + 9 + 1 = 18, so the list holds 4 + 18 + 12 = 34 and the form 4 + 8 + 34 = 46. A chunk's own
// length leaves out its trailing pad byte, while the list around it counts that byte.
TEST(NiffStorage, ListsChunksAndTagsAreLaidOutBigEndianWithPadBytes) {
    NiffStorage s;
    ASSERT_TRUE(s.StartForm("NIFF"));
    ASSERT_TRUE(s.StartList("setp"));
    // A value is a width in bits and a number, so this one fills a single byte.
    const std::array<NiffValue, 1> one{{{8, 1}}};
    ASSERT_TRUE(s.StartChunk("abcd", one));
    const std::array<NiffValue, 1> word{{{16, 0x0102}}};
    ASSERT_TRUE(s.AddTag(5, word));
    const std::array<NiffValue, 1> seven{{{8, 7}}};
    ASSERT_TRUE(s.AddTag(6, seven));
    // A negative number is stored in two's complement: -2 in 32 bits becomes FF FF FF FE.
    const std::array<NiffValue, 1> wide{{{32, -2}}};
    ASSERT_TRUE(s.StartChunk("efgh", wide));
    // There is no call to end a chunk: the next chunk or the end of the list closes it. The first
    // EndList closes setp, the second the form, and only then is the storage complete.
    ASSERT_TRUE(s.EndList());
    ASSERT_TRUE(s.EndList());
    EXPECT_TRUE(s.complete());
    EXPECT_FALSE(s.failed());
    const Bytes expected = {
        'R', 'I', 'F', 'X', 0, 0, 0, 46, 'N', 'I', 'F', 'F',
        'L', 'I', 'S', 'T', 0, 0, 0, 34, 's', 'e', 't', 'p',
        // 1 byte, tag 5 (2 bytes), tag 6 (1 byte and its pad): 9 bytes, then
        // the chunk's pad byte.
        'a', 'b', 'c', 'd', 0, 0, 0, 9, 1, 5, 2, 1, 2, 6, 1, 7, 0, 0,
        'e', 'f', 'g', 'h', 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFE,
    };
    EXPECT_EQ(s.bytes(), expected);
}

TEST(NiffStorage, StringsAreStoredWithTerminatorsAtTheOffsetsTheyReport) {
    NiffStorage s;
    s.StartForm("NIFF");
    s.StartChunk("stbl", {});
    std::vector<NiffStringEntry> strings = {{0, "ab"}, {0, ""}, {0, "c\xE9"}};
    // The call returns the number of strings and fills in the offsets. "ab" with its terminator
    // takes bytes 0 to 2, the empty string only its terminator at 3, and the last string starts at
    // 4, which makes 7 bytes.
    EXPECT_EQ(s.StoreStrings(strings), 3);
    EXPECT_EQ(strings[0].offset, 0);
    EXPECT_EQ(strings[1].offset, 3);
    EXPECT_EQ(strings[2].offset, 4);
    s.EndList();
    const Bytes& b = s.bytes();
    // The table starts at byte 20, after 12 bytes of form header (tag, length, type) and 8 of
    // chunk header. Byte 19 is therefore the low byte of the chunk length.
    const Bytes table(b.begin() + 20, b.begin() + 27);
    EXPECT_EQ(table, (Bytes{'a', 'b', 0, 0, 'c', 0xE9, 0}));
    EXPECT_EQ(b[19], 7);        // odd length
    EXPECT_EQ(b.size(), 28u);   // and its pad byte
}

TEST(NiffStorage, ACallThatCannotBeDoneFailsTheStorageForGood) {
    // Twelve bits do not make whole bytes. The array is captured by reference below, so it has to
    // live as long as the list of misuses.
    const std::array<NiffValue, 1> odd{{{12, 1}}};
    const std::vector<std::pair<const char*, std::function<bool(NiffStorage&)>>> misuses = {
        {"a chunk before the form", [](NiffStorage& s) { return s.StartChunk("note", {}); }},
        {"a second form", [](NiffStorage& s) { return s.StartForm("NIFF") && s.StartForm("NIFF"); }},
        {"a tag without a chunk", [](NiffStorage& s) { return s.StartForm("NIFF") && s.AddTag(1, {}); }},
        {"a tag after a list start",
         [](NiffStorage& s) {
             // Starting the list closes the header chunk, so the tag has no open chunk to go into.
             return s.StartForm("NIFF") && s.StartChunk("pghd", {}) && s.StartList("syst") && s.AddTag(1, {});
         }},
        {"an id of three characters", [](NiffStorage& s) { return s.StartForm("NIFF") && s.StartList("abc"); }},
        {"a value of twelve bits", [&odd](NiffStorage& s) { return s.StartForm("NIFF") && s.StartChunk("note", odd); }},
        {"ending more lists than were started",
         [](NiffStorage& s) { return s.StartForm("NIFF") && s.EndList() && s.EndList(); }},
        {"a tag id above 255",
         [](NiffStorage& s) { return s.StartForm("NIFF") && s.StartChunk("note", {}) && s.AddTag(256, {}); }},
    };
    // Each misuse gets a fresh storage, because a failure cannot be undone. The last expectation
    // tries a call with a well-formed id, to show that the earlier failure alone is enough to
    // refuse it.
    for (const auto& [name, misuse] : misuses) {
        NiffStorage s;
        EXPECT_FALSE(misuse(s)) << name;
        EXPECT_TRUE(s.failed()) << name;
        EXPECT_FALSE(s.StartList("page")) << name;
    }
}

TEST(NiffStorage, AFailedCallShowsItsTextOnceAndLaterCallsStayQuiet) {
    test::RecordingUiBridge bridge;
    NiffStorage s;
    // No page is open, so this call fails and shows its text. The next two calls find the storage
    // already failed and add no text, so the user sees only the first cause.
    niffEndPage(s);
    niffStartPage(s);
    niffStartSystem(s);
    EXPECT_EQ(bridge.texts(), std::vector<std::string>{"NIFFIOEndPage() failed"});
    EXPECT_TRUE(s.failed());
}

// A small valid file: setup section with one part and its strings, one
// page with one staff holding a note.
Bytes validFile() {
    // The writers must run in this order, since each one adds to the list or chunk that is open at
    // that moment.
    NiffStorage s;
    niffStartFile(s);
    // String offsets are given before the strings are stored, so they have to be worked out from
    // the table below: "Piano" is at 0, "Pno." at 6 and "Song" at 5 + 1 + 4 + 1 = 11, the offset
    // the text chunk uses. Changing a string moves those after it.
    niffWritePart(s, 0, 0, 6, 0);
    std::vector<NiffStringEntry> strings = {{0, "Piano"}, {0, "Pno."}, {0, "Song"}};
    niffEndParts(s, strings);
    niffStartPage(s);
    niffTagSize(s, 2100, 2970);
    niffStartSystem(s);
    niffStartStaff(s, 0, 5, false);
    niffWriteEventTimeSlice(s, CBeatCounter());
    niffWriteNote(s, 4, -2, CBeatCounter(1, 4));
    niffTagVoice(s, 0);
    niffWriteText(s, 11);
    niffTagAnchor(s, "pghd");
    // These two calls close the staff and then the system; the page has its own closing call.
    niffEndList(s);
    niffEndList(s);
    niffEndPage(s);
    niffFinishFile(s);
    EXPECT_TRUE(s.complete() && !s.failed());
    return s.bytes();
}

// Compares plain bytes and knows nothing of the structure, so an id is also found inside a table
// or list header. Without a match the result is b.size(), which must not be used as an index.
std::size_t find(const Bytes& b, const char* id, std::size_t from = 0) {
    const Bytes needle = fourCc(id);
    return static_cast<std::size_t>(std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), needle.begin(),
                                                needle.end()) -
                                    b.begin());
}

// A chunk of the file, not its entry in the chunk-length table.
std::size_t findChunk(const Bytes& b, const char* id) {
    // The chunk-length table repeats the ids of chunks, so a plain search could stop at an entry.
    // The big-endian length at +4 to +7 gives the table's end, and the search starts there; the id
    // must occur after it.
    const std::size_t table = find(b, "clt ");
    const std::size_t size = (std::size_t{b[table + 4]} << 24) | (std::size_t{b[table + 5]} << 16) |
                             (std::size_t{b[table + 6]} << 8) | b[table + 7];
    return find(b, id, table + 8 + size);
}

TEST(NiffChecker, AcceptsAValidFileAndRendersIt) {
    const test::NiffCheck check = test::checkNiff(validFile());
    EXPECT_TRUE(check.ok()) << check.report();
    // The checker resolves offsets to text, so offset 11 appears as "Song". A wrong offset in
    // validFile() would show here.
    EXPECT_EQ(check.form.list("staf")->flatten(),
              (std::vector<std::string>{"sthd", "tag 32 0", "tag 29 5", "tmsl 2 0/1", "note 4 -2 1/4", "tag 47 0",
                                        "text \"Song\"", "tag 3 pghd"}));
    EXPECT_EQ(check.form.list("prts")->flatten(), (std::vector<std::string>{"part 0 \"Piano\" \"Pno.\" 1 -1 -1 0"}));
}

// Positions count from a chunk's id: its length is at +4 to +7, with the low byte last, and its
// data starts at +8. In the text chunk +11 is the low byte of the string offset, and changing it
// from 11 to 1 points into the middle of "Piano". Damage to the table itself uses find(), since
// findChunk() skips the table.
TEST(NiffChecker, RejectsEveryKindOfDamage) {
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> damages = {
        {"form length", [](Bytes& b) { b[7] += 2; }},
        {"chunk length past its list", [](Bytes& b) { b[findChunk(b, "nnfo") + 7] += 40; }},
        {"odd chunk length", [](Bytes& b) { b[findChunk(b, "note") + 7] += 1; }},
        {"string offset inside a string", [](Bytes& b) { b[findChunk(b, "text") + 11] = 1; }},
        {"string offset past the table", [](Bytes& b) { b[findChunk(b, "part") + 13] = 200; }},
        {"tag size", [](Bytes& b) { b[findChunk(b, "note") + 15] = 3; }},
        {"no table entry", [](Bytes& b) { b[findChunk(b, "tmsl")] = 'x'; }},
        {"table out of order", [](Bytes& b) { b[find(b, "acdl")] = 'z'; }},
        {"table entry length", [](Bytes& b) { b[find(b, "clt ") + 8 + 7] = 9; }},
        {"header chunk missing", [](Bytes& b) { b[findChunk(b, "sthd") + 1] = 'x'; }},
        {"data before setup", [](Bytes& b) {
             const std::size_t setp = find(b, "setp");
             const std::size_t data = find(b, "data");
             std::swap(b[setp], b[data]);
             std::swap(b[setp + 1], b[data + 1]);
         }},
        {"truncated file", [](Bytes& b) { b.resize(b.size() - 4); }},
    };
    for (const auto& [name, damage] : damages) {
        // Each damage starts from an intact file, so a rejection comes from that damage alone.
        Bytes b = validFile();
        damage(b);
        EXPECT_FALSE(test::checkNiff(b).ok()) << name;
    }
}

}  // namespace
}  // namespace cx
