/*
 * Reads and writes named settings in sections below SOFTWARE\Quillmark\Cantorixon\Full, and words
 * the notices about damaged or blocked settings files. openSettingsKey opens the keys down to a
 * section and returns a pointer that the read and write helpers take. That chain of keys is
 * shared, so opening a section closes the one before. A helper that cannot read a value tries to
 * store the default, so reading can change the store. findResourceFolder walks the same path with
 * a chain of its own and may change the program's data folder.
 */
#include "common/settings_store.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

#include "common/app_state.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/text_helpers.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
constexpr int kCannotOpenRegistry = 10221;
constexpr int kCannotAccessRegistry = 10222;
constexpr int kCannotReadRegistry = 10224;
constexpr const char* kDataPathSection = "DataPath";
constexpr const char* kResourcePathValue = "ResourcePath";
// A file every data folder of the program holds.
constexpr const char* kDataFolderMarker = "General MIDI.txt";

// The five keys kept open between opening a section and closing it.
struct SettingsKey {
    RegistryKey software, maker, product, edition, section;

    // Goes from the innermost key outwards, so no key is closed before the ones opened through it.
    void close() {
        section.close();
        edition.close();
        product.close();
        maker.close();
        software.close();
    }
};

// One chain for the whole process, made on first use; the pointer from openSettingsKey points into
// it.
SettingsKey& chain() {
    static SettingsKey c;
    return c;
}

// Adds the status code to the string: a status of 5 ends the text with " - Err 5".
void showRegistryError(int stringId, long status) {
    std::string text;
    formatString(text, 256, "%s - Err %ld", loadResString(stringId).c_str(), status);
    showErrorText(text);
}

// Create or open with read, create and write access; where that is refused,
// open with read access alone.
long createForWriting(const RegistryKey& parent, std::string_view name, RegistryKey& result, bool* created) {
    long status = parent.createSubKey(name, RegistryAccess::ReadWrite, result, created);
    // Success here may mean a key with read access alone, so a caller cannot take it as a promise
    // that later writes will work.
    if (status != kRegistryOk) status = parent.createSubKey(name, RegistryAccess::Read, result, created);
    return status;
}

// Opens the chain down to the edition key ("Full"). The messages differ
// between a section and the resource folder: errors with their code for the
// first two levels of a section, information boxes without codes otherwise.
bool openChainToEdition(SettingsKey& c, RegistryScope scope, bool withCodes) {
    const RegistryKey root = RegistryKey::root(scope);
    // This level is only opened and has to exist already; the levels below it are created when
    // they are absent.
    long status = root.openSubKey("SOFTWARE", RegistryAccess::Read, c.software);
    if (status != kRegistryOk) {
        if (withCodes) showRegistryError(kCannotOpenRegistry, status);
        else showInfoMessage(kCannotOpenRegistry);
        return false;
    }
    status = c.software.createSubKey("Quillmark", RegistryAccess::Read, c.maker);
    if (status != kRegistryOk) {
        if (withCodes) showRegistryError(kCannotAccessRegistry, status);
        else showInfoMessage(kCannotAccessRegistry);
        // Closes what was opened so far, so that a caller gets the chain down to the edition or no
        // open keys at all.
        c.close();
        return false;
    }
    if (c.maker.createSubKey("Cantorixon", RegistryAccess::Read, c.product) != kRegistryOk ||
        createForWriting(c.product, "Full", c.edition, nullptr) != kRegistryOk) {
        showInfoMessage(kCannotAccessRegistry);
        c.close();
        return false;
    }
    return true;
}
}  // namespace

RegistryKey* openSettingsKey(const char* section, bool userRoot) {
    SettingsKey& c = chain();
    // Runs before the null check, so a call with a null section serves to close the current one. A
    // pointer from an earlier call then refers to a closed key.
    c.close();
    if (!section) return nullptr;
    if (!openChainToEdition(c, userRoot ? RegistryScope::User : RegistryScope::Machine, true)) return nullptr;
    if (createForWriting(c.edition, section, c.section, nullptr) != kRegistryOk) {
        showInfoMessage(kCannotAccessRegistry);
        c.close();
        return nullptr;
    }
    // Usable until the next call of this function, which closes this key or opens another section
    // in its place.
    return &c.section;
}

std::string readSettingString(RegistryKey& key, std::string_view name, std::string_view defaultText) {
    std::string text;
    if (key.readString(name, text) == kRegistryOk) return text;
    // Reached on any failed read, not just for a missing value. The result of the write is
    // ignored: the caller gets the default even when it could not be stored.
    key.writeString(name, defaultText);
    return std::string(defaultText);
}

void writeSettingString(RegistryKey& key, std::string_view name, std::string_view text) { key.writeString(name, text); }

std::int32_t readSettingDword(RegistryKey& key, std::string_view name, std::int32_t defaultValue) {
    std::uint32_t value = 0;
    // The store holds unsigned numbers, and the casts carry the sign through: -1 is written as
    // 4294967295 and comes back as -1.
    if (key.readDword(name, value) == kRegistryOk) return static_cast<std::int32_t>(value);
    key.writeDword(name, static_cast<std::uint32_t>(defaultValue));
    return defaultValue;
}

void writeSettingDword(RegistryKey& key, std::string_view name, std::int32_t value) {
    key.writeDword(name, static_cast<std::uint32_t>(value));
}

void readSettingBinary(RegistryKey& key, std::string_view name, void* record, std::size_t size,
                       const void* defaultRecord) {
    std::vector<std::uint8_t> bytes;
    // A record of another size counts as unreadable and is replaced by the default, so the
    // caller's record is never filled in part or overrun.
    if (key.readBinary(name, bytes) == kRegistryOk && bytes.size() == size) {
        if (size) std::memcpy(record, bytes.data(), size);
        return;
    }
    // Both record and defaultRecord must hold size bytes. The default is copied first, so what is
    // written below is what the caller received.
    if (size) std::memcpy(record, defaultRecord, size);
    key.writeBinary(name, record, size);
}

void writeSettingBinary(RegistryKey& key, std::string_view name, const void* record, std::size_t size) {
    key.writeBinary(name, record, size);
}

bool readSettingBool(RegistryKey& key, std::string_view name, bool defaultValue) {
    // Any stored text other than "True", in whatever case, reads as false, even when the default
    // is true: "1" gives false.
    return compareNoCase(std::string_view(readSettingString(key, name, defaultValue ? "True" : "False")),
                         std::string_view("True")) == 0;
}

void writeSettingBool(RegistryKey& key, std::string_view name, bool value) {
    key.writeString(name, value ? "True" : "False");
}

// Expects app.dataFolder to hold the program's own folder already. That folder is stored when the
// section is new or its value empty; otherwise the stored folder may take its place for this run.
void findResourceFolder() {
    AppCoreState& app = appState();
    const fs::path remembered = app.dataFolder;
    std::string rememberedText = remembered.string();
    // The stored text ends in a slash: "/opt/data" becomes "/opt/data/", while an empty path stays
    // empty.
    if (!rememberedText.empty() && rememberedText.back() != '/') rememberedText.push_back('/');

    // A local chain, so that a section opened through openSettingsKey stays open.
    SettingsKey c;
    if (!openChainToEdition(c, RegistryScope::Machine, false)) return;
    bool created = false;
    if (createForWriting(c.edition, kDataPathSection, c.section, &created) != kRegistryOk) {
        showInfoMessage(kCannotAccessRegistry);
        c.close();
        return;
    }
    if (created) {
        c.section.writeString(kResourcePathValue, rememberedText);
    } else {
        std::string stored;
        // When the section exists but the value cannot be read, the user is told and both the
        // store and app.dataFolder stay as they are.
        if (c.section.readString(kResourcePathValue, stored) != kRegistryOk) {
            showInfoMessage(kCannotReadRegistry);
        } else if (stored.empty()) {
            c.section.writeString(kResourcePathValue, rememberedText);
        } else {
            // The folder named there (remembered by a first start, perhaps of
            // another copy of the program) serves only a program whose own
            // folder lacks its data: an installed program reads its own.
            std::error_code ec;
            // With the error code passed in, a folder that cannot be examined gives false instead
            // of throwing.
            const bool ownData = fs::is_regular_file(remembered / kDataFolderMarker, ec);
            if (!ownData && fs::is_directory(stored, ec)) app.dataFolder = stored;
        }
    }
    c.close();
}

std::string settingsFileNoticeText(const RegistryFileNotice& notice) {
    const std::string file = notice.file.string();
    switch (notice.kind) {
        case RegistryFileNotice::Kind::Damaged: {
            std::string what;
            if (notice.skippedLines > 0)
                what = std::to_string(notice.skippedLines) + (notice.skippedLines == 1 ? " line" : " lines") +
                       " of it could not be read";
            // Two skipped lines and a cut give "2 lines of it could not be read, and it ends
            // before its end"; a cut alone gives "it ends before its end".
            if (notice.cutShort) what += std::string(what.empty() ? "it" : ", and it") + " ends before its end";
            std::string text = "The settings file " + file + " is damaged: " + what +
                               ". The settings that could be read are used; the others are back at their defaults.";
            if (notice.copy.empty())
                text += "\n\nNo copy of the damaged file could be kept beside it, so it is left as it is and "
                        "changes to the settings will not be kept.";
            else
                text += "\n\nA copy of the damaged file was kept as " + notice.copy.string() + ".";
            return text;
        }
        case RegistryFileNotice::Kind::ReadOnly: {
            // The file, or the folder that would take its new copy.
            const bool folder = !notice.causePath.empty() && notice.causePath != notice.file;
            std::string text = folder ? "The settings folder " + notice.causePath.string() : "The settings file " + file;
            text += " may not be written";
            if (!notice.cause.empty()) text += " (" + notice.cause + ")";
            return text + ". Changes to the settings will not be kept.";
        }
        case RegistryFileNotice::Kind::Unreadable: {
            const std::string after = " The settings are back at their defaults, and changes to them will not be kept.";
            if (notice.cause.empty()) return "The settings file " + file + " cannot be read." + after;
            // The file itself is at fault here, or no other path is known, so the file is named
            // with the cause.
            if (notice.causePath.empty() || notice.causePath == notice.file)
                return "The settings file " + file + " cannot be read: " + notice.cause + "." + after;
            // Something above the file is in the way: both scopes' files are
            // behind it, and the folder is named once for them.
            const fs::path folder = notice.file.parent_path();
            std::string text = "The settings cannot be read from the folder " + folder.string() + ": ";
            // The path in the way is added only when it differs from the folder just named, for
            // instance a folder further up.
            if (notice.causePath != folder) text += notice.causePath.string() + ": ";
            return text + notice.cause + "." + after;
        }
    }
    return {};
}

// Shows the pending notices in order, each distinct text once.
void tellSettingsFileNotices() {
    std::vector<std::string> told;
    for (const RegistryFileNotice& notice : takeRegistryFileNotices()) {
        // A machine-scope file that is merely read-only is passed over; a damaged or unreadable
        // one is still told.
        if (notice.kind == RegistryFileNotice::Kind::ReadOnly && notice.scope == RegistryScope::Machine) continue;
        std::string text = settingsFileNoticeText(notice);
        // Compares the finished texts, so two scopes blocked by the same folder, whose texts name
        // no file, lead to a single box.
        if (std::find(told.begin(), told.end(), text) != told.end()) continue;
        showInfoText(text);
        told.push_back(std::move(text));
    }
}

}  // namespace cx
