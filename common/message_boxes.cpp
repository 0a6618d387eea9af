/*
 * Sends the boxes through one function, which runs the installed preparation, loads the caption
 * and passes the box to the user-interface bridge. The public functions differ in the kind, the
 * caption and how the text is put together.
 */
#include "common/message_boxes.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/ui_bridge.h"

namespace cx {

namespace {
std::mutex prepareMutex;
std::function<void()> preparation;

void prepareForBox() {
    std::function<void()> prepare;
    {
        // Only the copy is made under the lock; the call comes after its release, so a preparation
        // may install another one without deadlock.
        std::lock_guard<std::mutex> lock(prepareMutex);
        prepare = preparation;
    }
    if (prepare) prepare();
}

std::string limited(std::string text) {
    // Cut at a character boundary so that the text stays valid UTF-8.
    if (text.size() >= kBoxTextCapacity) {
        // Byte 511 is the first one dropped. If it continues a character, the cut moves back to
        // that character's first byte: a two-byte character at 510 and 511 gives a text of 510
        // bytes.
        std::size_t end = kBoxTextCapacity - 1;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text.resize(end);
    }
    return text;
}

int show(MessageKind kind, int captionId, const std::string& text) {
    prepareForBox();
    return uiBridge().messageBox(kind, loadResString(captionId), text);
}
}  // namespace

void setMessageBoxPreparation(std::function<void()> prepare) {
    std::lock_guard<std::mutex> lock(prepareMutex);
    preparation = std::move(prepare);
}

int showErrorText(const std::string& text) { return show(MessageKind::Error, kErrorCaptionId, text); }

int showInfoText(const std::string& text) { return show(MessageKind::Information, kInfoCaptionId, text); }

namespace detail {
int showLimitedInfoText(std::string text) { return showInfoText(limited(std::move(text))); }
}  // namespace detail

int showInfoMessage(int stringId) { return showInfoText(loadResString(stringId)); }

int showSystemError(int stringId) {
    const int error = errno;  // before anything else can change it
    std::string text = stringId != 0 ? loadResString(stringId) : std::string();
    if (error != 0) {
        char buffer[256];
        // This form of strerror_r returns the message, which need not lie in buffer, so the
        // returned pointer is used.
        const char* message = strerror_r(error, buffer, sizeof buffer);
        if (message && *message) text += std::string("\n\n(") + message + ")";
    }
    return showErrorText(limited(std::move(text)));
}

int askYesNo(const std::string& text) {
    const int answer = show(MessageKind::Question, kErrorCaptionId, text);
    return answer == kAnswerYes ? kAnswerYes : kAnswerNo;
}

int askYesNoString(int stringId) { return askYesNo(loadResString(stringId)); }

}  // namespace cx
