// Message boxes over the main window, through the user-interface bridge.
// Error and question boxes carry caption 10324, information boxes 10410.
#pragma once

#include <string>

namespace cx {

int showErrorText(const std::string& text);
int showInfoText(const std::string& text);
// Information box with the text of a string id.
int showInfoMessage(int stringId);
// Yes / No question: 1 for Yes, 2 for No.
int askYesNo(const std::string& text);
int askYesNoString(int stringId);

}  // namespace cx
