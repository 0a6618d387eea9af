// The operating-system mode and its diagnostics switch: the switch read
// from the machine's settings store decides the mode, and "Win9X" says so.
#include "Unicode/Utils/os_mode.h"

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

constexpr const char* kVersionKey = "Software\\Engravia Software\\EngraviaDiagnostics\\Unicode\\Version";

// Sets the switch's default value (text or a number), or removes its key.
void setSwitch(const char* text, bool asNumber = false) {
    RegistryKey root = RegistryKey::root(RegistryScope::Machine);
    // The key goes first in each case, so no value from an earlier one remains; with a null text
    // the helper stops right after this, which is the "no switch" state.
    root.deleteSubKeyTree(kVersionKey);
    if (!text) return;
    RegistryKey key;
    // A failed ASSERT leaves only this helper, so the calling test would still run on.
    ASSERT_EQ(root.createSubKey(kVersionKey, RegistryAccess::ReadWrite, key), kRegistryOk);
    // The number written is 1 whatever the text says; the text then only has to be non-null to get
    // past the return above.
    if (asNumber) ASSERT_EQ(key.writeDword("", 1), kRegistryOk);
    else ASSERT_EQ(key.writeString("", text), kRegistryOk);
}

TEST(OsMode, TheDiagnosticsSwitchDecidesTheMode) {
    test::TempHome home;
    test::RecordingUiBridge ui;
    struct Case {
        const char* name;
        const char* value;  // null: no switch
        bool asNumber;
        int unicode;
        int version;
        bool message;
    };
    const Case cases[] = {
        {"no switch: the system's own, the newest", nullptr, false, 1, 510, false},
        {"Default", "Default", false, 1, 510, false},
        {"WinNT", "WinNT", false, 1, 500, false},
        {"Win9X, said in a message", "Win9X", false, 0, 400, true},
        {"another text (case matters)", "win9x", false, 0, 400, false},
        {"a number is no switch", "1", true, 1, 510, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSwitch(c.value, c.asNumber);
        // Boxes of the earlier case are dropped, so the count below covers this case's reading and
        // detection alone.
        ui.clear();
        const RefString read = readDiagnosticsSwitch(DiagnosticsCategory::Unicode, RefString(u"Version"));
        // A value stored as a number has to read as empty text, the same as no switch, which is
        // why its row expects version 510 again.
        EXPECT_TRUE(read == (c.value && !c.asNumber ? RefString(c.value) : RefString()));
        // Detection is run anew after each change of the switch, because the expectations read its
        // result through osMode().
        detectOsMode();
        EXPECT_EQ(osMode().initialised, 1);
        EXPECT_EQ(osMode().unicode, c.unicode);
        EXPECT_EQ(osMode().versionCode, c.version);
        const auto boxes = ui.boxes();
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(boxes[0].kind, MessageKind::Information);
            EXPECT_EQ(boxes[0].caption, "Message");
            EXPECT_EQ(boxes[0].text, "Running as a Windows 95 (Win9x) Application");
        }
    }
    // Another category's switch of the same name is not this one.
    EXPECT_TRUE(readDiagnosticsSwitch(DiagnosticsCategory::RichEdit, RefString(u"Version")).empty());
    // Removing the switch and detecting once more ends the test in the state of the first row.
    setSwitch(nullptr);
    detectOsMode();
    EXPECT_EQ(osMode().versionCode, 510);
}

TEST(OsMode, ALayerMessageIsCutToFiveHundredCharacters) {
    test::RecordingUiBridge ui;
    // The full text would be 600 + 6 = 606 characters, so the cut at 500 falls inside the x's and
    // " and 7" is lost.
    showLayerMessage("%s and %d", std::string(600, 'x').c_str(), 7);
    showLayerMessage("Code page %d", 1252);
    const auto boxes = ui.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, std::string(500, 'x'));
    EXPECT_EQ(boxes[1].text, "Code page 1252");
}

}  // namespace
}  // namespace cx
