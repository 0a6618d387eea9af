// Reads a score file (.opt) and exports it, for checking exports by hand:
//
//   export_score in.opt --musicxml out.xml
//
// Messages the export would show go to standard error. Exit status 0 when
// the export was written, 1 when it failed, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/common/app_state.h"
#include "app/common/data_folders.h"
#include "exchange/musicxml_export.h"
#include "exchange/score_file.h"
#include "platform/ui_bridge.h"

namespace {
int usage() {
    std::fprintf(stderr, "usage: export_score in.opt --musicxml out.xml\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[2], "--musicxml") != 0) return usage();
    const std::filesystem::path input = argv[1];
    const std::filesystem::path output = argv[3];

    cx::ConsoleUiBridge console;
    cx::setUiBridge(&console);
    cx::appState().dataFolder = cx::installedDataFolder();

    if (!cx::readScoreFile(input, false, false)) {
        std::fprintf(stderr, "export_score: %s could not be read as a score\n", input.c_str());
        return 1;
    }
    if (!cx::exportMusicXml(output)) {
        std::fprintf(stderr, "export_score: the MusicXML export of %s failed\n", input.c_str());
        return 1;
    }
    std::printf("%s\n", output.c_str());
    return 0;
}
