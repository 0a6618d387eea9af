// Whether the notation program Engravia and the guitar-tab program Fretlab
// are installed, found once per process from the machine scope of the
// settings store (SOFTWARE\Engravia Software\<edition>\ApplicationPath).
// Where no such keys exist, neither is installed.
#pragma once

#include <filesystem>

namespace cx {

// Detection result of one program, kept for the life of the process.
struct InstalledProgram {
    bool searched = false;
    bool found = false;
    bool demoEdition = false;  // the installed program is a demo edition
    double majorVersion = 0.0;  // of the installed executable; 0 until found
    std::filesystem::path executable;
};

// 1 when installed, else 0; the answer of the first call holds afterwards.
int findEngraviaProgram();
int findFretlabProgram();
const InstalledProgram& engraviaProgram();
const InstalledProgram& fretlabProgram();
// Forgets both answers (tests).
void resetInstalledPrograms();

struct FileVersion {
    int major = 0, minor = 0, build = 0, revision = 0;
};
// The version record of an executable. Linux executables carry none, so all
// four numbers are 0.
FileVersion getFileVersion(const std::filesystem::path& executable);

}  // namespace cx
