// A MIDI file of given notes, written with mido, for the tests that open
// a composition in the running program.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cx::test {

// A format-1 file written with mido: 4/4 at 120 quarters a minute, one track
// of notes, each (key, start beat, beats), velocity 90.
inline bool writeMidiNotes(const std::filesystem::path& path, const std::vector<std::array<int, 3>>& notes) {
    // The notes are written out as Python tuples: {60, 0, 2} becomes "(60,0,2),". Python accepts
    // the trailing comma, and no notes at all give an empty list and a track without notes.
    std::string list;
    for (const auto& n : notes)
        list += "(" + std::to_string(n[0]) + "," + std::to_string(n[1]) + "," + std::to_string(n[2]) + "),";
    // The script is put beside the MIDI file under the same stem, song.py for song.mid, and
    // replaces a file of that name. The directory must already exist.
    const std::filesystem::path script = path.parent_path() / (path.stem().string() + ".py");
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python starts. Note (60,0,2) gives an "on" at tick 0 and an "off" at 960.
    // Sorting puts "off" (0) before "on" (1) at the same tick, so a repeated key ends before it
    // sounds again. MIDI wants the time since the previous event, hence tick - now.
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
                             "meta.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))\n"
                             "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(120)))\n"
                             "t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "events = []\n"
                             "for key, start, beats in ["
                          << list
                          << "]:\n"
                             "    events.append((start * 480, 1, key))\n"
                             "    events.append(((start + beats) * 480, 0, key))\n"
                             "events.sort()\n"
                             "now = 0\n"
                             "for tick, on, key in events:\n"
                             "    kind = 'note_on' if on else 'note_off'\n"
                             "    t.append(mido.Message(kind, note=key, velocity=90 if on else 0, time=tick - now))\n"
                             "    now = tick\n"
                             "f.save(sys.argv[1])\n";
    // The single quotes allow spaces in the paths, which must not contain a single quote
    // themselves. Error output is discarded, so a missing Python or mido shows only in the result.
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' 2>/dev/null";
    // Both conditions count: a file left from an earlier run does not hide a script that failed.
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

// A format-1 file of several tracks, each with its General MIDI program
// (0-based, on its own channel) and its notes (key, start beat, beats); 4/4
// at 120 quarters a minute, velocity 90.
struct MidiTrackNotes {
    int program = 0;
    std::vector<std::array<int, 3>> notes;
};
// The position in the vector becomes the channel, so at most 16 tracks are possible: mido refuses
// channels above 15, the script then fails and the result is false.
inline bool writeMidiTracks(const std::filesystem::path& path, const std::vector<MidiTrackNotes>& tracks) {
    std::string list;
    for (const MidiTrackNotes& t : tracks) {
        // Each track becomes a pair of program and note list: program 0 with the note {60, 0, 4}
        // gives "(0,[(60,0,4),]),".
        list += "(" + std::to_string(t.program) + ",[";
        for (const auto& n : t.notes)
            list += "(" + std::to_string(n[0]) + "," + std::to_string(n[1]) + "," + std::to_string(n[2]) + "),";
        list += "]),";
    }
    const std::filesystem::path script = path.parent_path() / (path.stem().string() + ".py");
    // The program change comes first, at time 0, so it applies to the first note already. Events
    // are sorted and "now" starts from 0 separately for each track, because delta times count
    // within a track.
    std::ofstream(script) << "import mido, sys\n"
                             "f = mido.MidiFile(type=1, ticks_per_beat=480)\n"
                             "meta = mido.MidiTrack(); f.tracks.append(meta)\n"
                             "meta.append(mido.MetaMessage('time_signature', numerator=4, denominator=4))\n"
                             "meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(120)))\n"
                             "for channel, (program, notes) in enumerate(["
                          << list
                          << "]):\n"
                             "    t = mido.MidiTrack(); f.tracks.append(t)\n"
                             "    t.append(mido.Message('program_change', channel=channel, program=program, time=0))\n"
                             "    events = []\n"
                             "    for key, start, beats in notes:\n"
                             "        events.append((start * 480, 1, key))\n"
                             "        events.append(((start + beats) * 480, 0, key))\n"
                             "    events.sort()\n"
                             "    now = 0\n"
                             "    for tick, on, key in events:\n"
                             "        kind = 'note_on' if on else 'note_off'\n"
                             "        t.append(mido.Message(kind, channel=channel, note=key, velocity=90 if on else 0,\n"
                             "                              time=tick - now))\n"
                             "        now = tick\n"
                             "f.save(sys.argv[1])\n";
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

}  // namespace cx::test
