/*
 * Checks MusicXML files by handing them to outside programs and turning what those print into
 * values a test can compare. Each check builds a shell command, runs it through runCommand and
 * parses the merged output. The structural checks write one of the embedded Python scripts into a
 * temporary folder first, and scriptLines returns what it printed, line by line. The MuseScore
 * checks convert the file into such a folder and judge the run by the file that appears there, not
 * by the exit status. Ask musicXmlDtdFolder and museScoreAvailable first, since the checks that
 * depend on them do not test for their tools.
 */
#include "tests/exchange/musicxml_checks.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

#include "tests/support/temp_dir.h"

namespace cx::test::mxl {

namespace {
// Single quotes make the path one shell word, spaces and dollar signs included. The path itself
// must not hold a single quote, which would end the quoting early.
std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Prints "N channel pitch start end" for every note, in ticks scaled to 480
// to the quarter note.
constexpr const char* kReadNotes = R"PY(
import sys
import mido

mid = mido.MidiFile(sys.argv[1])
scale = 480.0 / mid.ticks_per_beat
for track in mid.tracks:
    tick = 0
    sounding = {}
    for msg in track:
        tick += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            sounding.setdefault((msg.channel, msg.note), []).append(tick)
        elif msg.type == "note_off" or (msg.type == "note_on" and msg.velocity == 0):
            started = sounding.get((msg.channel, msg.note))
            if started:
                at = started.pop(0)
                print("N", msg.channel + 1, msg.note, int(round(at * scale)), int(round(tick * scale)))
)PY";

// Note lines: "note [grace] [cue] [chord] PITCH [d=duration] [v=voice]
// [t=type] [dots=n] [acc=accidental] [tm=actual/normal] [tie=stop+start]
// [instrument=id]", where PITCH is step, alteration (# b ## bb, or =0 for an
// explicit 0) and octave, "x" + display step and octave for an unpitched
// note, or "rest".
constexpr const char* kDescribe = R"PY(
import sys
import xml.etree.ElementTree as ET

ALTER = {"1": "#", "-1": "b", "2": "##", "-2": "bb", "0": "=0"}
root = ET.parse(sys.argv[1]).getroot()
for part in root.findall("part"):
    for measure in part.findall("measure"):
        print("measure", part.get("id"), measure.get("number"))
        for e in measure:
            if e.tag == "note":
                s = ["note"] + [f for f in ("grace", "cue", "chord") if e.find(f) is not None]
                p, u = e.find("pitch"), e.find("unpitched")
                if p is not None:
                    s.append(p.findtext("step") + ALTER.get(p.findtext("alter"), "?" if p.find("alter") is not None else "") + p.findtext("octave"))
                elif u is not None:
                    s.append("x" + u.findtext("display-step") + u.findtext("display-octave"))
                else:
                    s.append("rest")
                for tag, key in (("duration", "d"), ("voice", "v"), ("type", "t")):
                    if e.find(tag) is not None:
                        s.append(key + "=" + (e.findtext(tag) or ""))
                if e.findall("dot"):
                    s.append("dots=%d" % len(e.findall("dot")))
                if e.find("accidental") is not None:
                    s.append("acc=" + e.findtext("accidental"))
                tm = e.find("time-modification")
                if tm is not None:
                    s.append("tm=%s/%s" % (tm.findtext("actual-notes"), tm.findtext("normal-notes")))
                ties = [t.get("type") for t in e.findall("tie")]
                if ties:
                    s.append("tie=" + "+".join(ties))
                if e.find("instrument") is not None:
                    s.append("instrument=" + e.find("instrument").get("id"))
                print(" ".join(s))
            elif e.tag in ("backup", "forward"):
                print(e.tag, e.findtext("duration"))
            elif e.tag == "barline":
                s = ["barline", e.get("location")]
                if e.find("bar-style") is not None:
                    s.append(e.findtext("bar-style"))
                if e.find("repeat") is not None:
                    s.append(e.find("repeat").get("direction"))
                print(" ".join(s))
            elif e.tag == "direction":
                kinds = [c.tag for t in e.findall("direction-type") for c in t]
                print(" ".join(["direction"] + kinds))
            else:
                print(e.tag)
)PY";
// Prints one line per fault of the voices of the measures.
constexpr const char* kMeasureFaults = R"PY(
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction as F
root = ET.parse(sys.argv[1]).getroot()
for part in root.findall("part"):
    pid = part.get("id")
    divisions = length = None
    first = True
    for measure in part.findall("measure"):
        where = "%s m%s" % (pid, measure.get("number"))
        pickup = first and measure.get("implicit") == "yes"
        pos = longest = F(0)
        spans = {}
        for e in measure:
            if e.tag == "attributes":
                if e.findtext("divisions"):
                    divisions = int(e.findtext("divisions"))
                if e.findtext("time/beats") and e.findtext("time/beat-type"):
                    length = F(4 * int(e.findtext("time/beats")), int(e.findtext("time/beat-type")))
            elif e.tag == "backup":
                pos -= F(int(e.findtext("duration")), divisions)
            elif e.tag == "forward":
                d = F(int(e.findtext("duration")), divisions)
                if e.findtext("voice"):
                    spans.setdefault(e.findtext("voice"), []).append((pos, pos + d))
                pos += d
            elif e.tag == "note":
                voice = e.findtext("voice")
                if voice is None:
                    print("%s: a %s without <voice>" % (where, "rest" if e.find("rest") is not None else "note"))
                    voice = "?"
                if e.find("grace") is not None or e.find("chord") is not None:
                    continue
                d = F(int(e.findtext("duration", "0")), divisions)
                spans.setdefault(voice, []).append((pos, pos + d))
                pos += d
            longest = max(longest, pos)
        if length is None or divisions is None:
            print("%s: no time signature or divisions" % where)
            continue
        if longest > length:
            print("%s: %s quarters in a measure of %s" % (where, longest, length))
        ends = set()
        for voice, s in sorted(spans.items()):
            at = F(0)
            for a, b in sorted(s):
                if a != at:
                    print("%s voice %s: %s at %s" % (where, voice, "gap" if a > at else "overlap", at))
                    break
                at = b
            ends.add(at)
            if at != length and not (pickup and at < length):
                print("%s voice %s: %s of %s quarters" % (where, voice, at, length))
        if pickup and len(ends) > 1:
            print("%s: the pick-up's voices end apart" % where)
        first = False
)PY";

// Every pitched note of the file that is not a grace note, as
// (part, start, sounding pitch, length, element); times in quarters from the
// start of the piece, a pick-up measure as long as its notes.
constexpr const char* kSoundingNotes = R"PY(
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction as F
STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
def sounding_notes(path):
    for index, part in enumerate(ET.parse(path).getroot().findall("part")):
        divisions = length = None
        transpose = 0
        start = F(0)
        first = True
        for measure in part.findall("measure"):
            pos = longest = last = F(0)
            for e in measure:
                if e.tag == "attributes":
                    if e.findtext("divisions"):
                        divisions = int(e.findtext("divisions"))
                    if e.findtext("time/beats") and e.findtext("time/beat-type"):
                        length = F(4 * int(e.findtext("time/beats")), int(e.findtext("time/beat-type")))
                    t = e.find("transpose")
                    if t is not None:
                        transpose = int(t.findtext("chromatic", "0")) + 12 * int(t.findtext("octave-change", "0"))
                elif e.tag == "backup":
                    pos -= F(int(e.findtext("duration")), divisions)
                elif e.tag == "forward":
                    pos += F(int(e.findtext("duration")), divisions)
                elif e.tag == "note" and e.find("grace") is None:
                    chord = e.find("chord") is not None
                    at = last if chord else pos
                    d = F(int(e.findtext("duration", "0")), divisions)
                    p = e.find("pitch")
                    if p is not None:
                        pitch = 12 * (int(p.findtext("octave")) + 1) + STEPS[p.findtext("step")] + int(p.findtext("alter", "0"))
                        yield index, start + at, pitch + transpose, d, e
                    if not chord:
                        last = pos
                        pos += d
                longest = max(longest, pos)
            pickup = first and measure.get("implicit") == "yes"
            start += longest if pickup or length is None else length
            first = False
)PY";

// Prints "start pitch" for every note that is not tied from the one before.
constexpr const char* kNoteStarts = R"PY(
starts = []
for part, at, pitch, d, e in sounding_notes(sys.argv[1]):
    if not any(t.get("type") == "stop" for t in e.findall("tie")):
        starts.append((int(at * 480), pitch))
for tick, pitch in sorted(starts):
    print(tick, pitch)
)PY";

// Prints "start pitch length voice [actual:normal]" for every note, the
// pieces of a tied note joined (its length theirs together, its tuplet mark
// the first one met).
constexpr const char* kWrittenNotes = R"PY(
notes = []
tied = {}
for part, at, pitch, d, e in sounding_notes(sys.argv[1]):
    voice = e.findtext("voice", "?")
    ties = [t.get("type") for t in e.findall("tie")]
    tm = e.find("time-modification")
    mark = "%s:%s" % (tm.findtext("actual-notes"), tm.findtext("normal-notes")) if tm is not None else ""
    note = tied.pop((part, voice, pitch), None) if "stop" in ties else None
    if note is None:
        note = [at, pitch, F(0), voice, ""]
        notes.append(note)
    note[2] += d
    note[4] = note[4] or mark
    if "start" in ties:
        tied[(part, voice, pitch)] = note
for at, pitch, d, voice, mark in sorted(notes, key=lambda n: (n[0], n[1])):
    print(" ".join(x for x in (str(int(at * 480)), str(pitch), str(int(d * 480)), voice, mark) if x))
)PY";

// The lines a check script prints for the file, headed by `failed` (and the
// script's exit status when `withStatus`) when it did not run to its end.
std::vector<std::string> scriptLines(const std::string& script, const std::string& name,
                                     const std::filesystem::path& musicXml, const std::string& failed,
                                     bool withStatus) {
    // Declared before the run so that the folder outlives the command that reads the script from
    // it.
    TempDir dir;
    const auto path = dir / name;
    // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
    // and closed before Python opens it.
    std::ofstream(path) << script;
    const CommandResult r = runCommand("/usr/bin/python3 " + quoted(path) + " " + quoted(musicXml));
    std::vector<std::string> lines;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // The heading goes in front and whatever the script printed stays behind it, Python's
    // traceback included, because runCommand merges standard error. An empty result therefore
    // means that the script ran to its end and had nothing to print.
    if (r.status != 0)
        lines.insert(lines.begin(), withStatus ? failed + ": status " + std::to_string(r.status) : failed);
    return lines;
}

}  // namespace

// The script walks each measure with a position in quarters that notes and forwards advance and
// backups take back, and collects a (start, end) span per voice. Grace and chord notes need a
// voice but add no time; a forward without a voice moves the position and fills nothing. In 3/4
// the length is 4*3/4 = 3 quarters. A voice with spans 0-1 and 2-3 gives two lines, "gap at 1" and
// "1 of 3 quarters", because the walk along its spans stops at the first break.
std::vector<std::string> measureVoiceFaults(const std::filesystem::path& musicXml) {
    return scriptLines(kMeasureFaults, "measure_faults.py", musicXml, "the check did not run", true);
}

// kSoundingNotes goes first because it holds the imports and the generator sounding_notes, which
// the second script calls. A chord note takes the start of the note before it. The pitch is
// 12*(octave+1) plus step and alteration, then the transposition: C4 is 12*5+0 = 60, and 58 in a
// part with chromatic -2. A start one and a half quarters in prints as tick 720.
std::vector<std::string> noteStarts(const std::filesystem::path& musicXml) {
    return scriptLines(std::string(kSoundingNotes) + kNoteStarts, "note_starts.py", musicXml, "the check did not run", true);
}

// Open ties are looked up by part, voice and sounding pitch, so pieces join only within one voice.
// A half note tied to a quarter, C4 in voice 1 at the start, gives "0 60 1440 1". A piece with
// both stop and start is taken out and put back, which lets a chain of three or more join. A stop
// with no open start begins a note of its own.
std::vector<std::string> writtenNotes(const std::filesystem::path& musicXml) {
    return scriptLines(std::string(kSoundingNotes) + kWrittenNotes, "written_notes.py", musicXml, "the check did not run", true);
}

// On failure the first line is the bare word "error", without the exit status, so it reads the
// same whatever the cause.
std::vector<std::string> describeMeasures(const std::filesystem::path& musicXml) {
    return scriptLines(kDescribe, "describe.py", musicXml, "error", false);
}

// Filters the lines of describeMeasures by remembering whether the last measure line belonged to
// the part. Lines ahead of the first measure line are dropped, the "error" heading among them, so
// a file that cannot be parsed gives an empty list, just as an unknown part does.
std::vector<std::string> describePart(const std::filesystem::path& musicXml, const std::string& part) {
    std::vector<std::string> lines;
    bool inPart = false;
    for (const std::string& line : describeMeasures(musicXml)) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test.
        if (line.rfind("measure ", 0) == 0) {
            // The space after the part keeps "P1" from matching the measures of "P10".
            inPart = line.rfind("measure " + part + " ", 0) == 0;
            // One bar mark opens each measure of the part, so a test can tell where its lines
            // divide, and a measure without elements still shows.
            if (inPart) lines.push_back("|");
            continue;
        }
        if (inPart) lines.push_back(line);
    }
    return lines;
}

std::optional<std::filesystem::path> musicXmlDtdFolder() {
    const std::filesystem::path folder = CX_MUSICXML_DTD_DIR;
    // Looks for the DTD itself and not just its folder, so a folder that exists but is empty
    // counts as missing.
    if (std::filesystem::exists(folder / "partwise.dtd")) return folder;
    return std::nullopt;
}

std::string musicXmlDtdMissingReason() {
    return std::string("the MusicXML DTD is not in ") + CX_MUSICXML_DTD_DIR +
           " (scripts/fetch-musicxml-dtd fetches it with npm at build time; npm or the registry was unavailable)";
}

// The shell parses the command, so callers quote their paths and may use redirections and variable
// assignments. A command the shell cannot find is no special case: it ends with the shell's status
// 127 and its message in the output.
CommandResult runCommand(const std::string& command) {
    CommandResult result;
    // The redirection is appended to the end, so in a pipeline or a list of commands it covers
    // only the last one.
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    // The result still has its default status of -1 and no output, so callers that test for 0 see
    // a failure.
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    // Comes after the output has been read to its end. pclose waits for the command, and a command
    // still writing into a full pipe would never finish.
    const int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code, hence the macros. When the shell did not
    // exit normally, for instance because a signal ended it, the status is -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// With --noout the document is not echoed, so the output holds only messages, and --nonet keeps
// xmllint from fetching anything over the network. Status 0 means the file is valid.
CommandResult validateAgainstDtd(const std::filesystem::path& file, const std::filesystem::path& dtdFolder) {
    return runCommand("xmllint --noout --nonet --dtdvalid " + quoted(dtdFolder / "partwise.dtd") + " " + quoted(file));
}

// Feeds xmllint's shell one query per expression and pairs the answers with the expressions by
// order alone. Each expression must therefore fit on one line and yield a string. For
// count(//note) the query is "xpath string(count(//note))", and the answer "Object is a string :
// 12" stores "12". Expressions left without an answer are absent from the map, and an expression
// given twice has one entry.
std::map<std::string, std::string> xpathValues(const std::filesystem::path& file,
                                               const std::vector<std::string>& expressions) {
    TempDir dir;
    const auto commands = dir / "queries";
    {
        // The inner block closes the stream, so the queries are on disk before xmllint reads them
        // as its standard input.
        std::ofstream out(commands);
        for (const std::string& e : expressions) out << "xpath string(" << e << ")\n";
    }
    const CommandResult r = runCommand("xmllint --shell --nonet " + quoted(file) + " < " + quoted(commands));
    std::map<std::string, std::string> values;
    std::istringstream lines(r.output);
    std::size_t next = 0;
    for (std::string line; std::getline(lines, line) && next < expressions.size();) {
        static constexpr std::string_view kValue = "Object is a string : ";
        // Looked for anywhere in the line, because the shell's prompt can stand in front of the
        // answer. Lines without it, such as messages, use up no expression.
        const std::size_t at = line.find(kValue);
        if (at == std::string::npos) continue;
        values[expressions[next++]] = line.substr(at + kValue.size());
    }
    return values;
}

// Stops at the first thing missing, so the reason names one package at a time. The reason is
// optional and stays untouched when everything is there.
bool museScoreAvailable(std::string* why) {
    if (runCommand("command -v mscore3").status != 0) {
        if (why) *why = "mscore3 is not installed (Debian package musescore3)";
        return false;
    }
    // Asks the same interpreter that later runs the scripts; another python3 on the path could
    // have different modules.
    if (runCommand("/usr/bin/python3 -c 'import mido'").status != 0) {
        if (why) *why = "/usr/bin/python3 has no mido module (Debian package python3-mido)";
        return false;
    }
    return true;
}

std::vector<std::string> museScoreMessages(const std::filesystem::path& musicXml) {
    TempDir dir;
    const auto target = dir / "read.mscx";
    const CommandResult r =
        runCommand("QT_QPA_PLATFORM=offscreen HOME=" + quoted(dir.path()) + " XDG_CONFIG_HOME=" + quoted(dir.path()) +
                   " XDG_DATA_HOME=" + quoted(dir.path()) + " XDG_RUNTIME_DIR=" + quoted(dir.path()) + " mscore3 -o " +
                   quoted(target) + " " + quoted(musicXml));
    std::vector<std::string> messages;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);) {
        // Blank lines are skipped and indentation is cut off, so that the prefix tests below also
        // match indented progress lines.
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const std::string text = line.substr(first);
        if (text.rfind("convert <", 0) == 0 || text.rfind("to <", 0) == 0 || text.rfind("... success!", 0) == 0)
            continue;
        messages.push_back(text);
    }
    // The missing file is reported as a message of its own, so an empty list means both that a
    // score was written and that nothing notable was said.
    if (!std::filesystem::exists(target)) messages.push_back("no score written");
    return messages;
}

std::optional<std::vector<PlayedNote>> notesPlayedByMuseScore(const std::filesystem::path& musicXml,
                                                              std::string* log) {
    TempDir dir;
    const auto midi = dir / "played.mid";
    const auto script = dir / "read_notes.py";
    std::ofstream(script) << kReadNotes;
    // MuseScore's exit code says nothing (it returns 0 for files it could not
    // read): only the MIDI file it writes counts.
    const CommandResult converted =
        runCommand("QT_QPA_PLATFORM=offscreen HOME=" + quoted(dir.path()) + " XDG_CONFIG_HOME=" +
                   quoted(dir.path()) + " XDG_DATA_HOME=" + quoted(dir.path()) + " mscore3 -o " + quoted(midi) +
                   " " + quoted(musicXml));
    // Set before the first return, so the caller has MuseScore's output when the conversion failed
    // too.
    if (log) *log = converted.output;
    if (!std::filesystem::exists(midi) || std::filesystem::file_size(midi) == 0) return std::nullopt;
    // The script pairs each note-off with the oldest open note of the same channel and pitch, and
    // scales the ticks: in a file with 960 to the quarter, tick 1920 becomes 960.
    const CommandResult read = runCommand("/usr/bin/python3 " + quoted(script) + " " + quoted(midi));
    if (read.status != 0) return std::nullopt;
    std::vector<PlayedNote> notes;
    std::istringstream lines(read.output);
    std::string tag;
    while (lines >> tag) {
        // Standard error is merged in, so a stray warning from Python lands here and voids the
        // whole result instead of being read as a note. A MIDI file without notes gives an empty
        // list, not nothing.
        if (tag != "N") return std::nullopt;
        PlayedNote n;
        int stop = 0;
        lines >> n.channel >> n.pitch >> n.start >> stop;
        // The script prints an end, not a length: "N 1 60 480 960" becomes start 480 and length
        // 480.
        n.length = stop - n.start;
        notes.push_back(n);
    }
    // Notes with equal start and pitch, on two channels for example, end up in no particular
    // order, since std::sort is not stable.
    std::sort(notes.begin(), notes.end(), [](const PlayedNote& a, const PlayedNote& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
    return notes;
}

}  // namespace cx::test::mxl
