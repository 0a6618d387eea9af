/*
 * Regroups the notes of each measure by voice, working on the exported text itself. The part is
 * split into lines, and the lines of each measure are parsed into items that remember their line
 * range, voice and duration. Where voices alternate, every item is given its time in the measure,
 * the items are sorted into voices, and the lines are written out again with new backups and
 * forwards worked out from those times. There is no XML parser behind this: it relies on one
 * element a line and on tab indents to tell the nesting.
 */
#include "exchange/musicxml_voice_order.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

#include "exchange/musicxml_text_lines.h"

namespace cx {

namespace {

using namespace musicxml_text;

std::size_t indentOf(std::string_view line) {
    const std::size_t first = line.find_first_not_of('\t');
    return first == std::string_view::npos ? line.size() : first;
}

enum class Kind { Note, Backup, Forward, Other };

// One element of a measure, with the lines it spans and where it stands.
struct Item {
    // Indexes into the measure's lines; the text itself is not copied.
    std::size_t first = 0;
    std::size_t last = 0;  // inclusive
    Kind kind = Kind::Other;
    bool chord = false;
    bool grace = false;
    bool barline = false;
    int duration = 0;
    // Stays 1 for a note that has no voice element.
    int voice = 1;
    // A forward that names its voice: time of that voice without a note.
    bool voiceForward = false;
    // In divisions from the start of the measure; filled in by appendMeasure, not by itemsOf.
    int time = 0;
};

// A note, or a forward that belongs to a voice.
bool inVoice(const Item& item) { return item.kind == Kind::Note || item.voiceForward; }

std::vector<Item> itemsOf(const Lines& measure) {
    std::vector<Item> items;
    // Elements directly inside the measure stand one tab deeper than its opening tag. The loop
    // leaves out the first and last lines, which are the measure's own tags.
    const std::size_t depth = indentOf(measure.front()) + 1;
    for (std::size_t i = 1; i + 1 < measure.size(); ++i) {
        const std::string_view t = trimmed(measure[i]);
        Item item;
        item.first = item.last = i;
        const bool single = t.size() >= 2 && (t.substr(t.size() - 2) == "/>" || t.find("</") != std::string_view::npos);
        if (!single) {
            // Extends the item until the next line is a closing tag at the item's own depth, then
            // takes that line in too. The bounds keep the measure's closing tag out of the item.
            while (item.last + 2 < measure.size() &&
                   !(indentOf(measure[item.last + 1]) == depth && startsWith(trimmed(measure[item.last + 1]), "</")))
                ++item.last;
            if (item.last + 2 < measure.size()) ++item.last;
        }
        if (startsWith(t, "<note")) item.kind = Kind::Note;
        else if (t == "<backup>") item.kind = Kind::Backup;
        else if (t == "<forward>") item.kind = Kind::Forward;
        // Barlines and print elements share this flag: they are written where they come, without a
        // move to their time.
        item.barline = startsWith(t, "<barline") || startsWith(t, "<print");
        for (std::size_t k = item.first + 1; k < item.last; ++k) {
            const std::string_view inner = trimmed(measure[k]);
            // Only direct children count, so a tag nested deeper in the note cannot overwrite its
            // values.
            if (indentOf(measure[k]) != depth + 1) continue;
            if (inner == "<chord/>") item.chord = true;
            else if (startsWith(inner, "<grace")) item.grace = true;
            else if (startsWith(inner, "<duration>")) item.duration = lineValue(inner);
            else if (startsWith(inner, "<voice>")) {
                item.voice = lineValue(inner);
                item.voiceForward = item.kind == Kind::Forward;
            }
        }
        items.push_back(item);
        i = item.last;
    }
    return items;
}

// Whether some voice's notes are parted by another voice's.
bool voicesAlternate(const std::vector<Item>& items) {
    // Holds each voice once, in order of appearance. Voices 1, 1, 2 are grouped already; 1, 2, 1
    // are not, as 1 comes back after its run ended.
    std::vector<int> runs;
    for (const Item& item : items) {
        if (!inVoice(item)) continue;
        if (runs.empty() || runs.back() != item.voice) {
            if (std::find(runs.begin(), runs.end(), item.voice) != runs.end()) return true;
            runs.push_back(item.voice);
        }
    }
    return false;
}

void appendMove(std::string& out, const std::string& indent, int distance) {
    if (distance == 0) return;
    const char* element = distance < 0 ? "backup" : "forward";
    out += indent + "<" + element + ">" + std::string(kLineEnd);
    out += indent + "\t<duration>" + std::to_string(std::abs(distance)) + "</duration>" + std::string(kLineEnd);
    out += indent + "</" + element + ">" + std::string(kLineEnd);
}

void appendMeasure(const Lines& measure, std::string& out) {
    std::vector<Item> items = itemsOf(measure);
    if (!voicesAlternate(items)) {
        for (const std::string& line : measure) out += line + std::string(kLineEnd);
        return;
    }
    // The time of every element.
    int position = 0, lastOnset = 0, end = 0;
    for (Item& item : items) {
        // A chord note shares the onset of the note before it, and a grace note takes no time.
        // After a note of 4 at time 0, its chord note is also at 0 and the position is 4; a backup
        // of 4 returns to 0.
        item.time = position;
        switch (item.kind) {
            case Kind::Note:
                if (item.chord) {
                    item.time = lastOnset;
                } else {
                    lastOnset = position;
                    if (!item.grace) position += item.duration;
                }
                break;
            case Kind::Backup: position -= item.duration; break;
            case Kind::Forward: position += item.duration; break;
            case Kind::Other: break;
        }
        end = std::max(end, position);
    }
    // Each voice's elements in their order; what comes before the first note
    // at the measure's start, and what follows the last note, apart.
    std::vector<const Item*> opening, closing, pending;
    // The map's ascending keys give the order in which the voices are written. The lists point
    // into items, which must not change size from here on.
    std::map<int, std::vector<const Item*>> voices;
    bool noteSeen = false;
    for (const Item& item : items) {
        // The old moves are dropped, having served to work out the times; emit makes new ones.
        if (item.kind == Kind::Backup || (item.kind == Kind::Forward && !item.voiceForward)) continue;
        if (item.kind == Kind::Other) {
            (noteSeen || item.time != 0 ? pending : opening).push_back(&item);
            continue;
        }
        noteSeen = true;
        std::vector<const Item*>& voice = voices[item.voice];
        // Waiting directions and attributes join the voice of the note that follows them, ahead of
        // that note.
        voice.insert(voice.end(), pending.begin(), pending.end());
        pending.clear();
        voice.push_back(&item);
    }
    closing = pending;

    const std::string indent(indentOf(measure.front()) + 1, '\t');
    out += measure.front() + std::string(kLineEnd);
    int cursor = 0;
    // The cursor is the time at which the output now stands. If voice 1 ends at 16 and voice 2
    // starts at 0, the first item of voice 2 is preceded by a backup of 16. A chord note gets no
    // move, since it must directly follow the note it belongs to, whose length has already moved
    // the cursor.
    const auto emit = [&](const Item& item) {
        if (!item.barline && !item.chord) {
            appendMove(out, indent, item.time - cursor);
            cursor = item.time;
        }
        for (std::size_t k = item.first; k <= item.last; ++k) out += measure[k] + std::string(kLineEnd);
        if (inVoice(item) && !item.chord && !item.grace) cursor += item.duration;
    };
    for (const Item* item : opening) emit(*item);
    for (const auto& [number, voice] : voices)
        for (const Item* item : voice) emit(*item);
    // The measure ends where it ended before.
    int reached = 0;
    // If voice 1 reaches 12 and voice 2 reaches 8 in a measure that ran to 16, the cursor stands
    // at 8 and a forward of 8 is added.
    for (const auto& [number, voice] : voices)
        for (const Item* item : voice)
            if (inVoice(*item) && !item->grace) reached = std::max(reached, item->time + item->duration);
    if (reached < end) {
        appendMove(out, indent, end - cursor);
        cursor = end;
    }
    for (const Item* item : closing) emit(*item);
    out += measure.back() + std::string(kLineEnd);
}

}  // namespace

std::string groupMeasureVoices(const std::string& part) {
    const Lines lines = splitLines(part);
    std::string out;
    out.reserve(part.size() + part.size() / 8);
    Lines measure;
    for (const std::string& line : lines) {
        const std::string_view t = trimmed(line);
        // Lines outside a measure pass straight through. From the opening tag on, lines are held
        // back until the closing tag, as the regrouping needs the whole measure.
        if (measure.empty() && !startsWith(t, "<measure")) {
            out += line + std::string(kLineEnd);
            continue;
        }
        measure.push_back(line);
        if (t == "</measure>") {
            appendMeasure(measure, out);
            measure.clear();
        }
    }
    // A measure left open (never the export's own) stays as it was.
    for (const std::string& line : measure) out += line + std::string(kLineEnd);
    return out;
}

}  // namespace cx
