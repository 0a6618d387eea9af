/*
 * Resolves free-text instrument names against two kinds of text data. The list files are parsed
 * once into a shared state, while the General MIDI file is opened and scanned anew on each lookup.
 * A lookup first turns the name into its English catalogue form through the lists, then compares
 * it with the quoted names of the definition lines and parses the fields behind the chosen one.
 * The lists therefore have to be loaded beforehand; without them names are matched as given and
 * abbreviations are plain cuts. Short staff names sit in a separate cache that checks itself
 * against the score model on reading.
 */
#include "score/instrument_catalogue.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "score/score_model.h"
#include "score/text_encoding.h"

namespace cx {

namespace {
constexpr const char* kSectionFiles[3] = {"insttypetext", "insttypetextD", "insttypetextI"};
constexpr const char* kInstrumentFiles[3] = {"instrtext", "instrtextD", "instrtextI"};
constexpr const char* kGeneralMidiFile = "General MIDI.txt";
// Passed to getLine as size, so at most 4095 characters of a line are kept.
constexpr std::size_t kLineBufferSize = 4096;
// Item i becomes entry i + 1 of positionMap; entry 0 of the map stays zero because staff positions
// count from 1.
constexpr std::array<std::uint8_t, 31> kDefaultPositionKeys = {45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62,
                                                              64, 65, 67, 69, 71, 72, 74, 76, 77, 79, 81,
                                                              83, 84, 86, 88, 89, 91, 93, 95, 96};

// source is the staff name the short form was made from, so a renamed staff is noticed by
// comparing the two. valid tells a slot that was never filled from one whose staff name is empty.
struct StaffNameCacheEntry {
    std::u16string source;
    std::u16string shortName;
    bool valid = false;
};
// Indexed by staff and grown on demand, so a staff beyond the current size simply has no entry
// yet.
std::vector<StaffNameCacheEntry>& staffNameCache() {
    static std::vector<StaffNameCacheEntry> cache;
    return cache;
}

// Covers ASCII and the Latin-1 capitals, whose small letters lie 32 higher: 0xC4 becomes 0xE4.
// 0xD7 is the multiplication sign in the middle of that range and has no small form.
char16_t lowerChar(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
    return c;
}

// From 0xC0 upwards everything but the multiplication and division signs counts as part of a word,
// so an accented letter does not start a new word inside a name.
bool isAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}

bool equalNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerChar(a[i]) != lowerChar(b[i])) return false;
    return true;
}

// Binary mode matters: the list files hold NUL and control bytes as separators, which must arrive
// unchanged. An empty file is a success with empty out; a file that cannot be opened leaves out as
// it was.
bool readWholeFile(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Turns the language code into an array slot; the codes have a gap, so Italian, 4, is slot 2.
int listIndex(int language) { return language == kLanguageGerman ? 1 : language == kLanguageItalian ? 2 : 0; }

// A case-insensitive comparison of the bytes at pos with word (ASCII).
bool matchWordAt(const std::string& line, std::size_t pos, std::string_view word) {
    if (pos + word.size() > line.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = line[pos + i];
        // Only the character of the line is raised to upper case, so word has to be given in
        // capitals.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c != word[i]) return false;
    }
    return true;
}

// Reads the definition fields after the closing quote at position.
void parseInstrumentFields(int d, const std::string& line, std::size_t position, CatalogueInstrument* out) {
    // position is the index of the closing quote. With fewer than three characters behind it there
    // is not even room for a field such as ":+2", and out keeps its defaults.
    if (!out || position >= line.size() || line.size() - position - 1 < 3) return;
    // A percussion line carries pairs ":a:b" instead of named fields. a - 48 is the staff position
    // and b - 1 the key, so ":49:36" stores 35 in entry 1. A pair out of range is skipped without
    // ending the scan.
    if (d >= 1000) {
        std::size_t p = position + 1;
        if (p >= line.size() || line[p] != ':') return;
        while (p < line.size() && line[p] == ':') {
            char* end = nullptr;
            const long a = std::strtol(line.c_str() + p + 1, &end, 10);
            std::size_t q = static_cast<std::size_t>(end - line.c_str());
            // strtol leaves end at its start when it finds no number, which makes q equal p + 1;
            // such a pair, or one without its second colon, ends the map.
            if (q == p + 1 || q >= line.size() || line[q] != ':') break;
            const long b = std::strtol(line.c_str() + q + 1, &end, 10);
            const std::size_t r = static_cast<std::size_t>(end - line.c_str());
            if (r == q + 1) break;
            if (a - 48 >= 1 && a - 48 <= 31 && b >= 2 && b <= 129)
                out->positionMap[static_cast<std::size_t>(a - 48)] = static_cast<std::uint8_t>(b - 1);
            p = r;
        }
        return;
    }
    std::size_t p = position + 1;
    // The branches below leave p inside or just behind their field and continue; the scan at the
    // top of the loop then finds the next colon. Unknown fields are passed over the same way.
    while (p < line.size()) {
        // Move to the next field; a comma ends the fields for good.
        while (p < line.size() && line[p] != ':' && line[p] != ',') ++p;
        if (p >= line.size() || line[p] == ',') return;
        ++p;  // the colon
        // A sign with one or two digits is the transposition: "-12" gives n = 12 and stores -12. A
        // later field of this form replaces an earlier one.
        if (p < line.size() && (line[p] == '+' || line[p] == '-') && p + 1 < line.size() &&
            line[p + 1] >= '0' && line[p + 1] <= '9') {
            int n = line[p + 1] - '0';
            if (p + 2 < line.size() && line[p + 2] >= '0' && line[p + 2] <= '9') n = 10 * n + (line[p + 2] - '0');
            out->transposition = static_cast<std::int8_t>(line[p] == '-' ? -n : n);
            continue;
        }
        if (matchWordAt(line, p, "POLY_NONE")) {
            out->polyphony = 0;
            continue;
        }
        if (matchWordAt(line, p, "POLY_SOME")) {
            out->polyphony = 1;
            continue;
        }
        if (matchWordAt(line, p, "POLY_MANY")) {
            out->polyphony = 2;
            continue;
        }
        // All four slots are taken. Further clefs are dropped, but the loop goes on because a
        // transposition or polyphony field may still follow.
        if (out->clefCount >= 4) continue;
        int octave = 0;
        // A mark before the word: "8TREBLE" gives octave 2 and "15BASS" gives 4. p moves past the
        // digits so that the clef word is looked up right behind them.
        if (matchWordAt(line, p, "15")) {
            octave = 4;
            p += 2;
        } else if (matchWordAt(line, p, "8")) {
            octave = 2;
            p += 1;
        }
        struct Word {
            std::string_view text;
            int kind;
        };
        // "TREBLE&BASS" has to stand before "TREBLE". Tried the other way round, "TREBLE" would
        // match first, p would stop at "&BASS" and the kind would be 2 instead of 12.
        static constexpr Word kWords[] = {{"TREBLE&BASS", 12}, {"TREBLE", 2}, {"BASS", 8},  {"FRENCHTREBLE", 1},
                                          {"SOPRANO", 3},      {"MEZZOSOPRANO", 4}, {"ALTO", 5}, {"TENOR", 6},
                                          {"BARITONE", 7}};
        int kind = 0;
        for (const Word& w : kWords) {
            if (matchWordAt(line, p, w.text)) {
                kind = w.kind;
                p += w.text.size();
            }
        }
        if (kind == 0) continue;  // not a clef word: the field takes no slot
        // A mark behind the word is read only if none stood before it, so the leading mark wins
        // when both are present. "TREBLE8" ends with octave 1.
        if (octave == 0) {
            if (matchWordAt(line, p, "15")) {
                octave = 3;
                p += 2;
            } else if (matchWordAt(line, p, "8")) {
                octave = 1;
                p += 1;
            }
        }
        out->clefs[out->clefCount] = {static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(octave)};
        ++out->clefCount;
    }
}

// The number at the start of a line: the characters before the first one
// below '!' read as a decimal integer (0 when there is none).
int lineNumber(const std::string& line) {
    // The cast keeps bytes from 0x80 up from comparing as negative. A line that starts with a
    // space or a quote gives 0, and its readers pass over it.
    std::size_t end = 0;
    while (end < line.size() && static_cast<unsigned char>(line[end]) >= '!') ++end;
    const std::string head = line.substr(0, end);
    return std::atoi(head.c_str());
}

bool isCommentLine(const std::string& line) { return line.size() >= 2 && line[0] == '/' && line[1] == '/'; }

// closingQuote is an index into the line. Fields are read from there up to the next comma, so
// names on one line can differ: in 41 "A":TREBLE,"B":BASS the name B gets only the bass clef.
struct QuotedName {
    std::string text;
    std::size_t closingQuote = 0;
};
// A last quote without a partner ends the search, and the text behind it yields no name.
std::vector<QuotedName> quotedNames(const std::string& line) {
    std::vector<QuotedName> names;
    std::size_t p = 0;
    while ((p = line.find('"', p)) != std::string::npos) {
        const std::size_t close = line.find('"', p + 1);
        if (close == std::string::npos) break;
        names.push_back({line.substr(p + 1, close - p - 1), close});
        p = close + 1;
    }
    return names;
}

std::FILE* openGeneralMidiFile() { return fileOpen(makeDataPath(kGeneralMidiFile), kFileRead, false); }
}  // namespace

InstrumentCatalogueState& instrumentCatalogue() {
    static InstrumentCatalogueState state;
    return state;
}

// The short names were made from the lists, so they are dropped together with them. References
// handed out earlier by instrumentList or cachedInstrumentNameForStaff must not be used for the
// old values afterwards.
void resetInstrumentCatalogue() {
    instrumentCatalogue() = InstrumentCatalogueState{};
    staffNameCache().clear();
}

// Both buffers are runs of NUL-terminated strings. An instrument is its display name, an optional
// short name, the byte 1 with a value, and an optional byte 2 or 3 with a value; an empty display
// name ends the list. "Flute", "Fl.", 1, v, 3, v gives an entry with a short name in section 0 and
// puts the next entry in section 1.
InstrumentList parseInstrumentList(const std::string& sectionBuffer, const std::string& instrumentBuffer) {
    InstrumentList list;
    std::size_t p = 0;
    for (std::size_t s = 0; s < list.sectionNames.size() && p < sectionBuffer.size(); ++s) {
        const std::size_t end = sectionBuffer.find('\0', p);
        // The last section name may lack its NUL; it then takes the rest of the buffer.
        list.sectionNames[s] = sectionBuffer.substr(p, end == std::string::npos ? std::string::npos : end - p);
        p = end == std::string::npos ? sectionBuffer.size() : end + 1;
    }
    const std::string& b = instrumentBuffer;
    p = 0;
    int section = 0;
    while (p < b.size() && b[p] != '\0') {
        CatalogueEntry e;
        e.section = section;
        std::size_t end = b.find('\0', p);
        if (end == std::string::npos) break;
        e.displayName = b.substr(p, end - p);
        p = end + 1;
        // A byte 1 directly behind the display name means the entry has no short form; anything
        // else is read as one.
        if (p < b.size() && b[p] != '\x01') {
            end = b.find('\0', p);
            if (end == std::string::npos) break;
            e.shortName = b.substr(p, end - p);
            e.hasShortName = true;
            p = end + 1;
        }
        // Skip forward to the pair 1, v.
        while (p < b.size() && b[p] != '\x01') ++p;
        // The buffer ends before the value byte. The names are complete at this point, so the
        // entry is kept, unlike one whose string has no closing NUL.
        if (p + 1 >= b.size()) {
            list.entries.push_back(std::move(e));
            break;
        }
        p += 2;
        if (p + 1 < b.size() && (b[p] == '\x02' || b[p] == '\x03')) {
            const bool closesSection = b[p] == '\x03';
            p += 2;
            // e took its section number at the top of the loop, so the entry that closes a section
            // still belongs to it.
            if (closesSection) ++section;
        }
        list.entries.push_back(std::move(e));
    }
    return list;
}

const InstrumentList& instrumentList(int language) {
    return instrumentCatalogue().lists[static_cast<std::size_t>(listIndex(language))];
}

// Stops at the first file that cannot be read. Languages before it are already parsed and stay
// usable, and the lists of that language and later ones are left as they were.
bool loadInstrumentNameTexts() {
    InstrumentCatalogueState& state = instrumentCatalogue();
    for (std::size_t i = 0; i < 3; ++i) {
        if (!readWholeFile(makeDataPath(kSectionFiles[i]), state.sectionBuffers[i])) return false;
        if (!readWholeFile(makeDataPath(kInstrumentFiles[i]), state.instrumentBuffers[i])) return false;
        state.lists[i] = parseInstrumentList(state.sectionBuffers[i], state.instrumentBuffers[i]);
    }
    return true;
}

// True can come with text in line, when the last line has no line end, so a caller has to handle
// line before it acts on the result. A file that does end in a line break yields one more, empty
// line.
bool getLine(std::string& line, std::FILE* file, std::size_t size) {
    line.clear();
    for (;;) {
        const int c = std::fgetc(file);
        if (c == EOF) return true;
        // The character after a CR has to be read to recognise CR LF as one line end; if it is not
        // LF it belongs to the next line and goes back.
        if (c == '\r') {
            const int next = std::fgetc(file);
            if (next == EOF) return true;
            if (next != '\n') std::ungetc(next, file);
            return false;
        }
        if (c == '\n') return false;
        // Line ends are tested before this, so with size 4096 a line of exactly 4095 characters
        // still fits and only one more character causes the report.
        if (line.size() + 1 >= size) {
            std::ungetc(c, file);
            showErrorText("getLine() - Could not fit whole line into buffer.");
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
}

std::size_t lowercaseText(std::u16string& text) {
    for (char16_t& c : text) c = lowerChar(c);
    return text.size();
}

// The start of text is tried first, then the start of each later word. Only the start has to fall
// on a word: "Bass" is found in "Acoustic Bass" at 9 and also in "Bassoon", but not in
// "Contrabass". position is written only on success.
bool occursAtWordStart(std::u16string_view text, std::u16string_view key, std::size_t* position) {
    if (key.empty() || key.size() > text.size()) return false;
    // The size check above keeps this subtraction from wrapping around.
    const std::size_t last = text.size() - key.size();
    std::size_t k = 0;
    while (k <= last) {
        if (equalNoCase(text.substr(k, key.size()), key)) {
            if (position) *position = k;
            return true;
        }
        // The next word start: past the rest of this word, then past the
        // non-alphanumeric run.
        while (k < text.size() && isAlnum(text[k])) ++k;
        while (k < text.size() && !isAlnum(text[k])) ++k;
    }
    return false;
}

int catalogueEntryNamed(std::u16string_view name) {
    const InstrumentCatalogueState& state = instrumentCatalogue();
    std::size_t best = 0;
    int bestEntry = -1;
    for (std::size_t lang = 0; lang < 3; ++lang) {
        if (state.instrumentBuffers[lang].empty()) continue;
        const auto& entries = state.lists[lang].entries;
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const std::u16string display = ansiToWide(entries[n].displayName);
            // Names no longer than the best so far are not searched for, so on equal length the
            // earlier one stays, with the English list going first.
            if (display.size() <= best) continue;
            if (occursAtWordStart(name, display)) {
                best = display.size();
                bestEntry = static_cast<int>(n);
            }
        }
    }
    return bestEntry;
}

bool normaliseInstrumentName(std::u16string& name) {
    const InstrumentCatalogueState& state = instrumentCatalogue();
    const int entry = catalogueEntryNamed(name);
    if (entry < 0) return false;
    const auto& english = state.lists[0].entries;
    // The index may come from another language's list, so it is checked against the English one
    // before use. On false the name is unchanged.
    if (state.instrumentBuffers[0].empty() || static_cast<std::size_t>(entry) >= english.size()) return false;
    name = ansiToWide(english[static_cast<std::size_t>(entry)].displayName);
    return true;
}

// General MIDI counted from 1: 1 is the acoustic grand piano, 26 the steel-string guitar and 33
// the acoustic bass. A tablature staff of type 4 gets the bass, other tablature the guitar.
int defaultProgramForStaff(int staff) {
    if (staff < 0 || staff >= kStaffSlots) return 1;
    const StaffProperties& p = scoreModel().staves;
    if (p.staffTabFlags[static_cast<std::size_t>(staff)] == 0) return 1;
    return p.staffTabTypes[static_cast<std::size_t>(staff)] == 4 ? 33 : 26;
}

int readingTransposition(const CatalogueInstrument& instrument) {
    // With no clef there is no octave mark to take off. Otherwise only the first clef counts:
    // transposition -12 with mark 1 gives -12 - (-12) = 0, and with mark 0 it stays -12.
    if (instrument.clefCount == 0) return instrument.transposition;
    // The semitones an octave mark moves the reading: 1 "8" after the clef
    // word (an octave below), 2 "8" before (above), 3 and 4 two octaves.
    static constexpr int kMarkSemitones[5] = {0, -12, 12, -24, 24};
    const int mark = instrument.clefs[0].octave;
    return instrument.transposition - (mark <= 4 ? kMarkSemitones[mark] : 0);
}

// A quoted name equal to the given name wins at once. Failing that, a name known to the lists
// needs a quoted name equal to its English form, and an unknown one takes the longest quoted name
// found at a word start. out is reset first, so it never carries fields of an earlier lookup, and
// it may be null.
int findInstrumentDefinition(std::u16string_view name, int staff, CatalogueInstrument* out) {
    if (out) {
        *out = CatalogueInstrument{};
        for (std::size_t i = 0; i < kDefaultPositionKeys.size(); ++i) out->positionMap[i + 1] = kDefaultPositionKeys[i];
    }
    // A staff beyond the slots is treated as no staff: no percussion line is filtered out and the
    // default program is 1.
    if (staff >= kStaffSlots) staff = -1;
    std::u16string copy(name);
    const bool exact = normaliseInstrumentName(copy);
    std::FILE* f = openGeneralMidiFile();
    if (!f) return defaultProgramForStaff(staff);
    const int staffLines = staff >= 0 ? scoreModel().staves.staffTabTypes[static_cast<std::size_t>(staff)] : 0;

    int exactProgram = 0;
    std::string exactLine;
    std::size_t exactPosition = 0;
    std::size_t bestLength = 0;
    int bestProgram = 0;
    std::string bestLine;
    std::size_t bestPosition = 0;
    std::string line;
    bool eof = false;
    while (!eof) {
        eof = getLine(line, f, kLineBufferSize);
        if (isCommentLine(line)) continue;
        const int d = lineNumber(line);
        if (d == 0) continue;
        if (staff >= 0 && d >= 1000 && d != 1000 + staffLines) continue;
        for (const QuotedName& q : quotedNames(line)) {
            const std::u16string qw = ansiToWide(q.text);
            // A name that is a definition's own name is that instrument,
            // whatever shorter catalogue name it also holds ("Acoustic
            // Bass" is not the voice "Bass").
            if (equalNoCase(qw, name)) {
                fileClose(f);
                parseInstrumentFields(d, line, q.closingQuote, out);
                if (out) out->defined = true;
                return d;
            }
            if (exact) {
                // The first match is kept, yet the scan goes on, because a later line may hold the
                // given name itself and that takes precedence.
                if (exactProgram == 0 && equalNoCase(qw, copy)) {
                    exactProgram = d;
                    // line is overwritten by the next read, so the text needed for the fields is
                    // copied.
                    exactLine = line;
                    exactPosition = q.closingQuote;
                }
            } else if (qw.size() > bestLength && occursAtWordStart(copy, qw)) {
                bestLength = qw.size();
                bestProgram = d;
                bestLine = line;
                bestPosition = q.closingQuote;
            }
        }
    }
    fileClose(f);
    if (exactProgram != 0) {
        parseInstrumentFields(exactProgram, exactLine, exactPosition, out);
        if (out) out->defined = true;
        return exactProgram;
    }
    if (!exact && bestLength > 0) {
        parseInstrumentFields(bestProgram, bestLine, bestPosition, out);
        if (out) out->defined = true;
        return bestProgram;
    }
    // Also reached when the lists know the name but no quoted name equals its English form; out
    // then has defined false.
    return defaultProgramForStaff(staff);
}

bool playsOneNoteAtATime(std::u16string_view name) {
    CatalogueInstrument instrument;
    const int program = findInstrumentDefinition(name, -1, &instrument);
    // An unknown name comes back with a default program, so defined has to be tested too.
    // Percussion definitions give 1000 or more and fail the range.
    if (!instrument.defined || program < 1 || program > 128) return false;
    // 0 is also what stays when a definition has no polyphony field, so such an instrument counts
    // as playing single notes.
    if (instrument.polyphony == 0) return true;
    // Violin, viola, cello, double bass; the fiddle.
    return (program >= 41 && program <= 44) || program == 111;
}

std::u16string getMidiProgramName(int program) {
    const std::u16string unknown = u"Unknown";
    // Only the low byte counts: 289 reads as 33, and a percussion number such as 1005 becomes 237
    // and is refused.
    program &= 0xFF;
    if (program < 1 || program > 128) return unknown;
    std::FILE* f = openGeneralMidiFile();
    if (!f) return unknown;
    std::string line;
    bool eof = false;
    while (!eof) {
        eof = getLine(line, f, kLineBufferSize);
        if (isCommentLine(line) || lineNumber(line) != program) continue;
        fileClose(f);
        const auto names = quotedNames(line);
        // The first line with this number decides, and its first quoted name is the one returned.
        return names.empty() ? unknown : ansiToWide(names.front().text);
    }
    fileClose(f);
    return unknown;
}

std::u16string abbreviateInstrumentName(std::u16string_view name) {
    const InstrumentCatalogueState& state = instrumentCatalogue();
    std::size_t bestLength = 0, bestPosition = 0;
    std::u16string counterpart;
    for (std::size_t lang = 0; lang < 3; ++lang) {
        for (const CatalogueEntry& e : state.lists[lang].entries) {
            // Entries without a short form do not compete, so a shorter name that has one can win
            // over a longer name that has none.
            if (!e.hasShortName) continue;
            const std::u16string display = ansiToWide(e.displayName);
            if (display.size() <= bestLength) continue;
            std::size_t pos = 0;
            if (occursAtWordStart(name, display, &pos)) {
                bestLength = display.size();
                bestPosition = pos;
                counterpart = ansiToWide(e.shortName);
            }
        }
    }
    if (bestLength > 0) {
        std::u16string result(name);
        // Matching needs equal lengths, so bestLength also measures the matched part of name. The
        // rest is kept: with "Fl." for "Flute", "Flute 2" becomes "Fl. 2".
        result.replace(bestPosition, bestLength, counterpart);
        return result;
    }
    std::u16string result;
    int inWord = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c == u' ' || c == u'-') {
            result.push_back(c);
            inWord = 0;
            continue;
        }
        if (inWord < 3) {
            result.push_back(c);
            ++inWord;
            // The full stop marks a cut and is left out when the word ends at its third letter:
            // "Oboe 2" becomes "Obo. 2", while "Sax 1" stays as it is.
            if (inWord == 3 && i + 1 < name.size() && name[i + 1] != u' ') result.push_back(u'.');
        }
    }
    return result;
}

// The reference points into the cache, and a call for a higher staff can enlarge the vector and
// move its entries, so copy the text to keep it.
const std::u16string& cachedInstrumentNameForStaff(int staff) {
    static const std::u16string empty;
    if (staff < 0 || staff >= kStaffSlots) return empty;
    auto& cache = staffNameCache();
    if (cache.size() <= static_cast<std::size_t>(staff)) cache.resize(static_cast<std::size_t>(staff) + 1);
    StaffNameCacheEntry& e = cache[static_cast<std::size_t>(staff)];
    const std::u16string& name = scoreModel().staves.staffNames[static_cast<std::size_t>(staff)];
    if (!e.valid || e.source != name) {
        e.source = name;
        e.shortName = abbreviateInstrumentName(name);
        e.valid = true;
    }
    return e.shortName;
}

// The given short form holds only while name equals the staff's name in the score model; once they
// differ, the next read replaces it with a computed one.
void setStaffNameCacheEntry(int staff, const std::u16string& name, const std::u16string& shortName) {
    if (staff < 0 || staff >= kStaffSlots) return;
    auto& cache = staffNameCache();
    if (cache.size() <= static_cast<std::size_t>(staff)) cache.resize(static_cast<std::size_t>(staff) + 1);
    cache[static_cast<std::size_t>(staff)] = {name, shortName, true};
}

// An empty entry has valid false, so the next read computes it again. The cache is not enlarged
// for this.
void clearStaffNameCacheEntry(int staff) {
    auto& cache = staffNameCache();
    if (staff >= 0 && static_cast<std::size_t>(staff) < cache.size()) cache[static_cast<std::size_t>(staff)] = {};
}

// last is included, and staves outside the cache are passed over.
void clearStaffNameCacheRange(int first, int last) {
    for (int s = first; s <= last; ++s) clearStaffNameCacheEntry(s);
}

}  // namespace cx
