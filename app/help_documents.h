// The help documents of the data folder, opened with the desktop's PDF
// viewer. When the document is missing or nothing could show it, a message
// names the file, so that the user can open it another way.
#pragma once

#include <string_view>

namespace cx {

inline constexpr std::string_view kHelpDocument = "QCX Help.pdf";
inline constexpr std::string_view kQuickStartDocument = "QCX QuickGuide.pdf";

// Opens the named document of the data folder.
void openHelpDocument(std::string_view fileName);

// Opens a web address with the desktop; says so when no browser opened it.
void openWebAddress(const std::string& address);

}  // namespace cx
