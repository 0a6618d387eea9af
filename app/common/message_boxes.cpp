/*
 * Shows message boxes through the user-interface bridge, with captions and numbered texts loaded
 * from the string table; the variants that take a string id load the text and pass it on.
 */
#include "app/common/message_boxes.h"

#include "app/common/string_table.h"
#include "platform/ui_bridge.h"

namespace cx {

namespace {
constexpr int kErrorCaption = 10324;
constexpr int kInfoCaption = 10410;
}  // namespace

int showErrorText(const std::string& text) {
    return uiBridge().messageBox(MessageKind::Error, loadResString(kErrorCaption), text);
}

int showInfoText(const std::string& text) {
    return uiBridge().messageBox(MessageKind::Information, loadResString(kInfoCaption), text);
}

int showInfoMessage(int stringId) { return showInfoText(loadResString(stringId)); }

int askYesNo(const std::string& text) {
    int answer = uiBridge().messageBox(MessageKind::Question, loadResString(kErrorCaption), text);
    // Whatever is not Yes counts as No, so callers have two answers to handle.
    return answer == kAnswerYes ? kAnswerYes : kAnswerNo;
}

int askYesNoString(int stringId) { return askYesNo(loadResString(stringId)); }

}  // namespace cx
