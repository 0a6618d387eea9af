// Message boxes over the main window, through the user-interface bridge.
// Error boxes and Yes/No questions carry the caption of string 10324,
// information boxes that of string 10410 (both "Message from Quillmark
// Cantorixon"); warnings that ask to save use string 10326 ("Warning from
// Quillmark Cantorixon").
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "common/string_table.h"
#include "common/text_helpers.h"

namespace cx {

constexpr int kErrorCaptionId = 10324;
constexpr int kInfoCaptionId = 10410;
constexpr int kWarningCaptionId = 10326;
// Texts of boxes are limited to this many characters.
constexpr std::size_t kBoxTextCapacity = 512;

int showErrorText(const std::string& text);
int showInfoText(const std::string& text);
// Information box with the text of a string id, as the table has it.
int showInfoMessage(int stringId);
// Information box whose text is the string id's text used as a printf-style
// format with the arguments (std::string arguments pass as their text).
template <typename... Args>
    requires(sizeof...(Args) > 0)
int showInfoMessage(int stringId, const Args&... args);
// Error box: the string id's text (none for 0), a blank line and the system's
// message for the calling thread's last error (errno) in parentheses; the
// string alone when there is no error to describe.
int showSystemError(int stringId);
// Yes / No question: 1 for Yes, 2 for No (also when the box is closed).
int askYesNo(const std::string& text);
int askYesNoString(int stringId);

// Run before every box is shown: the user interface installs what cancels a
// press-and-hold drag and releases the mouse capture, so that a box never
// leaves a drag half done. An empty function removes it.
void setMessageBoxPreparation(std::function<void()> prepare);

namespace detail {
// Shows an information box with the text cut to kBoxTextCapacity - 1 bytes
// at a character boundary.
int showLimitedInfoText(std::string text);

template <typename T>
decltype(auto) formatArgument(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) return value.c_str();
    else return value;
}
}  // namespace detail

template <typename... Args>
    requires(sizeof...(Args) > 0)
int showInfoMessage(int stringId, const Args&... args) {
    const std::string format = loadResString(stringId);
    std::string text;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    formatString(text, static_cast<std::size_t>(-1), format.c_str(), detail::formatArgument(args)...);
#pragma GCC diagnostic pop
    return detail::showLimitedInfoText(std::move(text));
}

}  // namespace cx
