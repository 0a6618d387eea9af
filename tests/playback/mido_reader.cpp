/*
 * Has a Python script parse a MIDI file with mido and turns its printed lines into a MidoFile. The
 * script gathers the tempo changes of all tracks first, because a tempo in one track sets the time
 * of notes in the others, and then prints one tagged line per record. The C++ side runs it through
 * a shell pipe, reads the fields in the order they were printed and sorts the notes. The script's
 * print calls and the reading loop therefore have to change together.
 */
#include "tests/playback/mido_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace cx::test {

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Prints "N track channel note start end velocity" per note, "P track
// channel program" per program change, "T track tick numerator denominator"
// per time signature and one "H format division tracks".
constexpr const char* kScript = R"PY(
import sys
import mido

mid = mido.MidiFile(sys.argv[1])
print("H", mid.type, mid.ticks_per_beat, len(mid.tracks))
tempos = []
for track in mid.tracks:
    tick = 0
    for msg in track:
        tick += msg.time
        if msg.type == "set_tempo":
            tempos.append((tick, msg.tempo))
tempos.sort(key=lambda t: t[0])

def seconds(tick):
    total, last, tempo = 0.0, 0, 500000
    for at, value in tempos:
        if at >= tick:
            break
        total += mido.tick2second(at - last, mid.ticks_per_beat, tempo)
        last, tempo = at, value
    return total + mido.tick2second(tick - last, mid.ticks_per_beat, tempo)

for index, track in enumerate(mid.tracks):
    tick = 0
    sounding = {}
    for msg in track:
        tick += msg.time
        if msg.type == "program_change":
            print("P", index, msg.channel + 1, msg.program)
        elif msg.type == "time_signature":
            print("T", index, tick, msg.numerator, msg.denominator)
        elif msg.type == "note_on" and msg.velocity > 0:
            sounding.setdefault((msg.channel, msg.note), []).append((tick, msg.velocity))
        elif msg.type == "note_off" or (msg.type == "note_on" and msg.velocity == 0):
            started = sounding.get((msg.channel, msg.note))
            if started:
                at, velocity = started.pop(0)
                print("N", index, msg.channel + 1, msg.note, "%.6f" % seconds(at), "%.6f" % seconds(tick), velocity)
)PY";

// Collects the command's standard output up to its end and then sets status: -1 if the pipe cannot
// be opened, otherwise what pclose returns. That is a wait status, not the plain exit code (exit 1
// gives 256), so callers just compare it with 0.
std::string run(const std::string& command, int& status) {
    std::string out;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    status = ::pclose(pipe);
    return out;
}

}  // namespace

bool midoAvailable(std::string* why) {
    int status = 0;
    // Importing the module is the whole test; a missing interpreter and a missing module both give
    // a nonzero status, and the error text is dropped.
    run(std::string(kPython) + " -c 'import mido' 2>/dev/null", status);
    if (status != 0 && why) *why = "/usr/bin/python3 has no mido module (Debian package python3-mido)";
    return status == 0;
}

std::optional<MidoFile> readWithMido(const std::filesystem::path& file) {
    TempDir dir;
    const auto script = dir / "read_midi.py";
    // The temporary stream closes at the end of this statement, so the script is completely on
    // disk before Python opens it.
    std::ofstream(script) << kScript;
    int status = 0;
    const std::string out =
        run(std::string(kPython) + " '" + script.string() + "' '" + file.string() + "' 2>/dev/null", status);
    // An exception in the script ends it with a nonzero status, so lines printed before the
    // failure are discarded and not returned as a partial file.
    if (status != 0) return std::nullopt;
    MidoFile result;
    std::istringstream lines(out);
    std::string tag;
    // Fields are split at whitespace, which works because each record has a fixed number of plain
    // numbers after its tag.
    while (lines >> tag) {
        if (tag == "H") {
            lines >> result.format >> result.ticksPerBeat >> result.trackCount;
        } else if (tag == "P") {
            ProgramChange p;
            lines >> p.track >> p.channel >> p.program;
            result.programs.push_back(p);
        } else if (tag == "T") {
            TimeSignature t;
            lines >> t.track >> t.tick >> t.numerator >> t.denominator;
            result.timeSignatures.push_back(t);
        } else if (tag == "N") {
            // The script pairs a note-off with the oldest sounding note of the same channel and
            // pitch, and prints nothing for a note that is never ended. Times are rounded to the
            // microsecond.
            PlayedNote n;
            lines >> n.track >> n.channel >> n.note >> n.start >> n.end >> n.velocity;
            result.notes.push_back(n);
        } else {
            // An unknown tag means the fields no longer line up, so the whole result is rejected.
            return std::nullopt;
        }
    }
    // Notes are printed when they end: one lasting from 0 to 2 s comes after one from 1 to 1.5 s.
    // Sorting restores the order of their starts, and notes equal in all three keys keep the order
    // in which they ended.
    std::stable_sort(result.notes.begin(), result.notes.end(), [](const PlayedNote& a, const PlayedNote& b) {
        if (a.track != b.track) return a.track < b.track;
        if (a.start != b.start) return a.start < b.start;
        return a.note < b.note;
    });
    return result;
}

}  // namespace cx::test
