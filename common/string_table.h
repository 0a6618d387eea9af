// The string table: user texts by numeric id.
#pragma once

#include <string>
#include <string_view>

namespace cx {

// The text of a string id (UTF-8); an empty text for an id that is missing.
std::string_view stringTableText(int id);
std::string loadResString(int id);
// Whether the id exists in the table.
bool hasResString(int id);

}  // namespace cx
