// Reads a score file (.opt) and exports it, for checking exports by hand:
//
//   export_score in.opt [--musicxml out.xml] [--niff out.nif] [--midi out.mid]
//
// --midi writes the score's notated rhythm through the score MIDI writer, so
// that what another program reads from the MusicXML file can be compared
// with it. Messages the exports would show go to standard error. Exit status
// 0 when every export was written, 1 when one failed, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "exchange/musicxml_export.h"
#include "exchange/niff_export.h"
#include "exchange/score_file.h"
#include "platform/ui_bridge.h"
#include "playback/score_midi_writer.h"

namespace {
int usage() {
    std::fprintf(stderr, "usage: export_score in.opt [--musicxml out.xml] [--niff out.nif] [--midi out.mid]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) return usage();
    std::filesystem::path musicXml, niff, midi;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--musicxml") == 0) musicXml = argv[i + 1];
        else if (std::strcmp(argv[i], "--niff") == 0) niff = argv[i + 1];
        else if (std::strcmp(argv[i], "--midi") == 0) midi = argv[i + 1];
        else return usage();
    }
    const std::filesystem::path input = argv[1];

    cx::ConsoleUiBridge console;
    cx::setUiBridge(&console);
    cx::appState().dataFolder = cx::installedDataFolder();

    if (!cx::readScoreFile(input, false, false)) {
        std::fprintf(stderr, "export_score: %s could not be read as a score\n", input.c_str());
        return 1;
    }
    int status = 0;
    auto report = [&](bool written, const std::filesystem::path& output, const char* what) {
        if (written) {
            std::printf("%s\n", output.c_str());
        } else {
            std::fprintf(stderr, "export_score: the %s of %s was not written\n", what, input.c_str());
            status = 1;
        }
    };
    if (!musicXml.empty()) report(cx::exportMusicXml(cx::scoreModel(), musicXml), musicXml, "MusicXML export");
    if (!niff.empty()) report(cx::exportNiff(cx::scoreModel(), niff), niff, "NIFF export");
    if (!midi.empty()) report(cx::writeScoreMidiFile(cx::scoreModel(), midi, nullptr, nullptr, nullptr, false), midi, "MIDI file");
    return status;
}
