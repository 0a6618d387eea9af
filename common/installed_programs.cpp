/*
 * Looks up two programs in the machine scope of the settings store and keeps each answer in a
 * record of its own. The find functions search only while their record is not yet marked as
 * searched. The accessors hand out the same records without searching, so they show default values
 * until the matching find function has run.
 */
#include "common/installed_programs.h"

#include <initializer_list>
#include <string>

#include "platform/registry.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
InstalledProgram engravia, fretlab;

// Opens the first edition key that exists below SOFTWARE\Engravia Software
// and reads its ApplicationPath folder. Demo editions are tried first.
bool findProgram(InstalledProgram& program, std::initializer_list<const char*> demoEditions,
                 std::initializer_list<const char*> fullEditions, const char* executableName) {
    // Set before the first early return, so that a failed search is remembered too and not
    // repeated.
    program.searched = true;
    program.found = false;
    program.demoEdition = false;
    program.majorVersion = 0.0;
    program.executable.clear();

    const RegistryKey root = RegistryKey::root(RegistryScope::Machine);
    RegistryKey software, maker, edition, applicationPath;
    if (root.openSubKey("SOFTWARE", RegistryAccess::Read, software) != kRegistryOk) return false;
    if (software.openSubKey("Engravia Software", RegistryAccess::Read, maker) != kRegistryOk) return false;
    bool opened = false;
    // The first name that opens wins: with "Engravia 5 Demo" and "Engravia 7" both present the
    // demo is taken, and the second loop stops at once.
    for (const char* name : demoEditions) {
        if (maker.openSubKey(name, RegistryAccess::Read, edition) == kRegistryOk) {
            opened = program.demoEdition = true;
            break;
        }
    }
    for (const char* name : fullEditions) {
        if (opened) break;
        opened = maker.openSubKey(name, RegistryAccess::Read, edition) == kRegistryOk;
    }
    if (!opened) return false;
    if (edition.openSubKey("ApplicationPath", RegistryAccess::Read, applicationPath) != kRegistryOk) return false;
    std::string folder;
    if (applicationPath.readString("", folder) != kRegistryOk) return false;
    program.executable = fs::path(folder) / executableName;
    // The executable itself is not looked for; its version is then 0.
    program.majorVersion = getFileVersion(program.executable).major;
    // Set last: a return before this leaves found false, although demoEdition may already be true.
    program.found = true;
    return true;
}
}  // namespace

int findEngraviaProgram() {
    if (!engravia.searched) {
        findProgram(engravia,
                    {"Engravia 7 Demo", "Engravia 6 Demo", "Engravia 5 Demo", "Engravia 4 Demo", "Engravia 3 Demo",
                     "Engravia 2 Demo", "Engravia Demo"},
                    {"Engravia 7", "Engravia 6", "Engravia 5", "Engravia 4", "Engravia 3", "Engravia 2", "Engravia"},
                    "engravia.exe");
    }
    return engravia.found ? 1 : 0;
}

int findFretlabProgram() {
    if (!fretlab.searched) findProgram(fretlab, {"Fretlab Demo"}, {"Fretlab"}, "Fretlab.exe");
    return fretlab.found ? 1 : 0;
}

const InstalledProgram& engraviaProgram() { return engravia; }
const InstalledProgram& fretlabProgram() { return fretlab; }

// Clears the searched marks as well, so the next find call reads the store again. References
// handed out earlier stay valid and show the cleared values.
void resetInstalledPrograms() {
    engravia = InstalledProgram();
    fretlab = InstalledProgram();
}

FileVersion getFileVersion(const fs::path&) { return FileVersion(); }

}  // namespace cx
