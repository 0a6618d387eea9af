// Settings sections in the settings store (platform/registry.h).
//
// A section lives at SOFTWARE\Quillmark\Cantorixon\Full\<section>, in the
// user's scope for the settings sections ("General settings", "Global
// settings") and in the machine's scope for "DataPath". Readers return the
// stored value, or write the default back and return it when the value
// cannot be read, so that after one run every key of a section exists.
// Booleans are stored as the texts "True" and "False". Failed writes are
// ignored. All of this runs on the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace cx {

constexpr const char* kGeneralSettingsSection = "General settings";
constexpr const char* kGlobalSettingsSection = "Global settings";

// Opens the key chain of a section, in the user's scope when userRoot is set,
// else the machine's, and returns the section key (owned here, valid until
// the chain is closed) or null after telling the user why. Only one section
// is open at a time: opening another closes the chain first. A null section
// closes the chain and returns null.
RegistryKey* openSettingsKey(const char* section, bool userRoot);

std::string readSettingString(RegistryKey& key, std::string_view name, std::string_view defaultText);
void writeSettingString(RegistryKey& key, std::string_view name, std::string_view text);
std::int32_t readSettingDword(RegistryKey& key, std::string_view name, std::int32_t defaultValue);
void writeSettingDword(RegistryKey& key, std::string_view name, std::int32_t value);
// Reads a block of exactly size bytes into record; a value that cannot be
// read or has another size gives (and stores) the default record.
void readSettingBinary(RegistryKey& key, std::string_view name, void* record, std::size_t size,
                       const void* defaultRecord);
void writeSettingBinary(RegistryKey& key, std::string_view name, const void* record, std::size_t size);
// True when the stored text is "True" in any letter case.
bool readSettingBool(RegistryKey& key, std::string_view name, bool defaultValue);
void writeSettingBool(RegistryKey& key, std::string_view name, bool value);

// Sets the data folder from the machine setting "ResourcePath" of section
// "DataPath". Called once at start-up while the data folder holds the
// install's data folder, which is written as "ResourcePath" when the section
// is new or the value empty. A stored folder that does not exist leaves the
// install's data folder in use.
void findResourceFolder();

// Tells the user, once each, what the settings store found wrong with its
// files as it read them: a damaged file (where its copy was kept), a file
// that may not be written or cannot be read (changes will not be kept).
// A machine file that may not be written is as an installer leaves it and
// is not told.
void tellSettingsFileNotices();
// The text told for one notice.
std::string settingsFileNoticeText(const RegistryFileNotice& notice);

}  // namespace cx
