/*
 * Checks the program's resource texts through hasResString and loadResString. A sample of ids is
 * compared with literal texts, a sweep over the id range looks for words that belong to another
 * system, and ids without a text must give an empty one. The tests share no state, so their order
 * does not matter.
 */
#include "common/string_table.h"

#include <gtest/gtest.h>

namespace cx {
namespace {

// A sample of the ids quoted across the program's subsystems with their texts.
TEST(StringTable, QuotedIdsGiveTheirTexts) {
    struct Case {
        int id;
        const char* text;
    };
    // Texts are compared in full, so leading and trailing spaces count: "Track " and " - " would
    // fail if trimmed.
    const Case cases[] = {
        {7, "of"},
        {302, "Staff"},
        {10056, "Need"},
        {10182, " - "},
        {10232, "Bytes were not stored properly"},
        {10319, "This file cannot be opened.\n\nPlease check it is not open in another application."},
        {10324, "Message from Quillmark Cantorixon"},
        {10326, "Warning from Quillmark Cantorixon"},
        {10334, "Sorry - this cannot be done whilst recording audio."},
        {10391, "Tip: Hold F5 to temporarily toggle between Transcription and Vivisonic\u2122 modes"},
        {10410, "Message from Quillmark Cantorixon"},
        {10433, "  May Require Manual Adjustment"},
        {10481, "Cantorixon Compositions"},
        {10656, "Track "},
        {10657, "Bar "},
        {10482,
         "There is insufficient disk space on the drive containing the selected folder.\n\nIt is recommended that you "
         "choose a folder on a drive with more than %dMb free space."},
        {11501, "Close Quillmark Cantorixon"},
        {11579, " (%c)"},
        {11907, "<Dotted>"},
        {12016, "B"},
        {12102, "minor (major 7)"},
        {12202, "m(maj7)"},
        {42009, "Rotates the page 180 degrees"},
        {45004, " Devices "},
        {50212, "Open an audio file to transcribe / analyze, or open existing work"},
        {51008, "Voice 4 (Alt+4)"},
        {52003, "Creates a gap in system to mark a CODA section"},
        {54008, "Creates a release pedal symbol"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A missing id loads as an empty text, so this check tells an absent entry apart from a
        // wrong one.
        EXPECT_TRUE(hasResString(c.id));
        EXPECT_EQ(loadResString(c.id), c.text);
    }
}

// Texts that would send the user to a component of another system name
// what is missing on this one instead.
TEST(StringTable, NoTextAsksForAComponentThisSystemDoesNotHave) {
    // The search is case-sensitive and finds a word inside longer ones too.
    const char* foreign[] = {"DirectX", "DirectSound", "DirectMusic", "registry", "Windows"};
    int checked = 0;
    // The range reaches past the highest id sampled above, 54008. Gaps are skipped and not
    // counted.
    for (int id = 0; id < 70000; ++id) {
        if (!hasResString(id)) continue;
        ++checked;
        const std::string text = loadResString(id);
        for (const char* word : foreign) EXPECT_EQ(text.find(word), std::string::npos) << id << ": " << text;
    }
    // Without this the sweep would also pass on an empty table, having compared nothing.
    EXPECT_GT(checked, 500);
    // The capture device's message says where to look.
    const std::string noCapture = loadResString(10361);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(noCapture.rfind("Sorry - ", 0), 0u);
    EXPECT_NE(noCapture.find("PortAudio"), std::string::npos);
    EXPECT_NE(noCapture.find("arecord -l"), std::string::npos);
    EXPECT_NE(noCapture.find("sound card drivers are properly installed."), std::string::npos);
    EXPECT_NE(loadResString(10221).find(".config"), std::string::npos);
}

TEST(StringTable, AMissingIdGivesAnEmptyText) {
    EXPECT_FALSE(hasResString(12200));  // chord type 0 has no suffix
    EXPECT_EQ(loadResString(12200), "");
    EXPECT_EQ(loadResString(-1), "");
}

}  // namespace
}  // namespace cx
