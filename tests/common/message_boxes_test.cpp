/*
 * Checks the message box helpers and the UI state functions without a real window. In the box
 * tests a recording bridge is declared first and collects what would have been shown, so kind,
 * text and caption can be compared afterwards. Replies to questions are queued in the bridge
 * before they are asked. The last test installs its own provider and removes it again, because the
 * installed pointer would outlive the test's local object.
 */
#include "common/message_boxes.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "common/ui_state.h"
#include "tests/support/recording_ui_bridge.h"

namespace cx {
namespace {

TEST(MessageBoxes, KindsAndCaptions) {
    test::RecordingUiBridge bridge;
    showErrorText("e");
    showInfoText("i");
    showInfoMessage(10419);
    askYesNo("q");
    const auto boxes = bridge.boxes();
    // Stops the test here if a box is missing, since the indexes below would otherwise run past
    // the end.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(boxes[1].kind, MessageKind::Information);
    EXPECT_EQ(boxes[2].text, "COM could not be initialized - This program will now exit");
    EXPECT_EQ(boxes[3].kind, MessageKind::Question);
    for (const auto& b : boxes) EXPECT_EQ(b.caption, "Message from Quillmark Cantorixon");
    EXPECT_EQ(loadResString(kWarningCaptionId), "Warning from Quillmark Cantorixon");
}

TEST(MessageBoxes, QuestionsAnswerYesOrNo) {
    test::RecordingUiBridge bridge;
    // Three answers are queued for four questions: the last one asked finds the queue used up and
    // is still expected to give 2.
    bridge.queueAnswers({kAnswerYes, kAnswerNo, 7});
    EXPECT_EQ(askYesNo("a"), 1);
    EXPECT_EQ(askYesNo("b"), 2);
    EXPECT_EQ(askYesNo("c"), 2);  // a box closed any other way counts as No
    EXPECT_EQ(askYesNoString(10081), 2);
    EXPECT_EQ(bridge.boxes().back().text, loadResString(10081));
}

TEST(MessageBoxes, SystemErrorAddsTheSystemsMessageInParentheses) {
    test::RecordingUiBridge bridge;
    // The error is taken from errno, so it is set right before each call; a library call in
    // between could change it.
    errno = ENOMEM;
    showSystemError(10401);
    errno = 0;
    showSystemError(10401);
    errno = EACCES;
    // String id 0 adds no text of its own, so the box starts with the two line breaks.
    showSystemError(0);
    const auto boxes = bridge.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].kind, MessageKind::Error);
    EXPECT_EQ(boxes[0].text, loadResString(10401) + "\n\n(Cannot allocate memory)");
    EXPECT_EQ(boxes[1].text, loadResString(10401));  // no error to describe: the string alone
    EXPECT_EQ(boxes[2].text, "\n\n(Permission denied)");
}

TEST(MessageBoxes, InformationFormattedFromTheStringTable) {
    test::RecordingUiBridge bridge;
    showInfoMessage(10482, 250);
    showInfoMessage(11570, 3, 7);
    showInfoMessage(11587, 12);
    const auto boxes = bridge.boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[0].text.find("more than 250Mb free space."), std::string::npos);
    EXPECT_NE(boxes[1].text.find("(3min 7sec)"), std::string::npos);
    EXPECT_EQ(boxes[2].text, "Search complete. 12 replacements were made.");
    EXPECT_EQ(boxes[2].kind, MessageKind::Information);
}

TEST(MessageBoxes, APreparationRunsBeforeEveryBox) {
    test::RecordingUiBridge bridge;
    std::vector<std::size_t> boxesSeen;
    // Notes how many boxes exist when the preparation runs. Running before each box gives 0 and 1;
    // running after it would give 1 and 2.
    setMessageBoxPreparation([&] { boxesSeen.push_back(bridge.boxes().size()); });
    showErrorText("a");
    askYesNo("b");
    // The lambda holds references to locals, so it must be removed before they go. The third box
    // then adds no entry.
    setMessageBoxPreparation(nullptr);
    showInfoText("c");
    EXPECT_EQ(boxesSeen, (std::vector<std::size_t>{0, 1}));
}

// Escape always reads as down here, the opposite of the answer without a provider, so the test can
// tell who answered.
struct FakeUiState : UiStateProvider {
    bool isKeyDown(int key) override { return key == kKeyShift; }
    bool isEscapePressed() override { return true; }
    void setCursor(CursorShape shape) override { cursor = shape; }
    void beep() override { ++beeps; }
    void setStatusBarText(const std::string& text) override { status = text; }
    CursorShape cursor = CursorShape::Arrow;
    int beeps = 0;
    std::string status;
};

TEST(UiState, AnswersThroughTheInstalledProviderAndKeepsTheStatusText) {
    EXPECT_FALSE(isEscapePressed());  // nothing installed: keys read as up
    setStatusText(10380);
    EXPECT_EQ(statusText(), "Quantizing pitch");
    FakeUiState fake;
    setUiStateProvider(&fake);
    EXPECT_TRUE(isKeyDown(kKeyShift));
    EXPECT_FALSE(isKeyDown(kKeyControl));
    EXPECT_TRUE(isEscapePressed());
    showWaitCursor();
    EXPECT_EQ(fake.cursor, CursorShape::Wait);
    showArrowCursor();
    EXPECT_EQ(fake.cursor, CursorShape::Arrow);
    beep();
    EXPECT_EQ(fake.beeps, 1);
    setStatusText(10381);
    EXPECT_EQ(fake.status, "Adjusting volume");
    // Id 0 clears the text both in the provider and in the kept copy.
    setStatusText(0);
    EXPECT_EQ(fake.status, "");
    EXPECT_EQ(statusText(), "");
    setUiStateProvider(nullptr);
}

}  // namespace
}  // namespace cx
