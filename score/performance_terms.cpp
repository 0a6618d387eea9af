/*
 * Recognises playing instructions in score text and extracts that text from stored records. One
 * path walks a text word by word and looks up a fixed table of terms; a second finds a note-value
 * word and the last number of a metronome mark. The record readers first limit the stored length
 * to the readable bytes, then decode narrow or two-byte characters depending on the version.
 * Readers and parsers do not call each other, but they meet in the note-value words: the expanding
 * reader inserts the same string-table words that the metronome parser searches for.
 */
#include "score/performance_terms.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

#include "common/string_table.h"
#include "common/text_helpers.h"
#include "score/text_encoding.h"

namespace cx {

namespace {

constexpr bool W = true;   // whole phrase
constexpr bool P = false;  // prefix

// Keep the number of rows equal to kPerformanceTermCount: surplus rows do not compile, and missing
// ones would leave null names that the search then reads. Più and Piu have separate rows so that
// text typed without the accent matches too.
constexpr std::array<PerformanceTerm, kPerformanceTermCount> kTerms = {{
    {u"Adagio", W, 5, 60},          {u"Allarg", P, 6, 80},         {u"Allegretto", W, 5, 100},
    {u"Allegro", W, 5, 120},        {u"Andante", W, 5, 80},        {u"Con brio", W, 5, 120},
    {u"Con moto", W, 5, 120},       {u"Grave", W, 5, 50},          {u"Largo", W, 5, 50},
    {u"Lento", W, 5, 60},           {u"Maestoso", W, 5, 70},       {u"Meno mosso", W, 6, 90},
    {u"Moderato", W, 5, 100},       {u"Molto allarg", P, 6, 70},   {u"Più allegro", W, 6, 110},
    {u"Piu allegro", W, 6, 110},    {u"Più lento", W, 6, 90},      {u"Piu lento", W, 6, 90},
    {u"Più mosso", W, 6, 110},      {u"Piu mosso", W, 6, 110},     {u"Poco allarg", P, 6, 110},
    {u"Prestissimo", W, 5, 180},    {u"Presto", W, 5, 160},        {u"Stringendo", W, 6, 110},
    {u"Stretto", W, 6, 120},        {u"Vivace", W, 5, 120},        {u"Vivo", W, 5, 120},
    {u"Dotted eighths", W, 8, 5},   {u"Fast", W, 5, 120},          {u"Faster", W, 6, 110},
    {u"Quickly", W, 5, 120},        {u"Heavy swing", W, 8, 3},     {u"Light swing", W, 8, 1},
    {u"Lively", W, 5, 120},         {u"Moderate", P, 5, 100},      {u"Notes inégales", W, 8, 4},
    {u"Slow", W, 5, 60},            {u"Slowly", W, 5, 60},         {u"Slower", W, 6, 90},
    {u"Straight", W, 8, 0},         {u"Swing", W, 8, 2},           {u"Swung", W, 8, 2},
    {u"Very fast", W, 5, 160},      {u"Very slow", W, 5, 40},      {u"With movement", W, 5, 120},
    {u"En pressant", W, 6, 110},    {u"En retenant", W, 6, 90},    {u"Lent", P, 5, 60},
    {u"Vif", W, 5, 120},            {u"Vite", W, 5, 120},          {u"Vivement", W, 5, 160},
    {u"Bewegt", W, 5, 100},         {u"Langsam", W, 5, 60},        {u"Lebhaft", W, 5, 120},
    {u"Mässig", W, 5, 100},         {u"Schnell", W, 5, 160},       {u"Schneller", W, 5, 180},
    {u"ppp", P, 1, 34},             {u"pp", W, 1, 40},             {u"p", W, 1, 48},
    {u"mp", W, 1, 56},              {u"mf", W, 1, 66},             {u"f", W, 1, 77},
    {u"ff", W, 1, 89},              {u"fff", P, 1, 100},           {u"loud", P, 1, 77},
    {u"fort", P, 1, 77},            {u"dehors", W, 1, 77},         {u"soft", P, 1, 38},
    {u"quiet", P, 1, 48},           {u"stacc", P, 4, 50},          {u"legato", W, 4, 100},
    {u"non legato", P, 4, 90},      {u"decres", P, 2, -10},        {u"cres", P, 2, 10},
    {u"augment", P, 2, 10},         {u"dim", P, 2, -10},           {u"marcato", P, 2, 15},
    {u"senza sord", P, 7, -1},      {u"sans sourd", P, 7, -1},     {u"sord", P, 2, -15},
    {u"sourd", P, 2, -15},          {u"una corda", W, 2, -15},     {u"tre cord", P, 2, -15},
    {u"solo", P, 2, 15},            {u"sf", P, 3, 15},             {u"rf", P, 3, 15},
    {u"pizz", P, 7, 45},            {u"arco", P, 7, -1},           {u"Alto Sax", P, 7, 65},
    {u"Baritone Sax", P, 7, 67},    {u"Cel", W, 7, 8},             {u"Celest", P, 7, 8},
    {u"Cl", W, 7, 71},              {u"Clar", P, 7, 71},           {u"Cor A", P, 7, 69},
    {u"Eng H", P, 7, 69},           {u"English H", P, 7, 69},      {u"fp", P, 3, 15},
    {u"Fl", W, 7, 73},              {u"Flute", P, 7, 73},          {u"Glock", P, 7, 9},
    {u"Mar", W, 7, 12},             {u"Marim", P, 7, 12},          {u"meno f", P, 1, 71},
    {u"meno p", P, 1, 52},          {u"nat", W, 7, -1},            {u"naturale", W, 7, -1},
    {u"non leg", P, 4, 90},         {u"Ob", W, 7, 68},             {u"Oboe", P, 7, 68},
    {u"ord", W, 7, -1},             {u"Picc", P, 7, 72},           {u"più f", P, 1, 83},
    {u"piu f", P, 1, 83},           {u"più p", P, 1, 44},          {u"piu p", P, 1, 44},
    {u"Sax", P, 7, 66},             {u"silent", P, 1, 0},          {u"snap pizz", P, 7, 45},
    {u"Soprano Sax", P, 7, 64},     {u"tacet", W, 1, 0},           {u"Tenor Sax", P, 7, 66},
    {u"tenuto", W, 4, 100},         {u"tre corde", W, 2, 15},      {u"tutti", W, 7, -1},
    {u"Xyl", P, 7, 13},
}};

// Character classes from the built-in UTF-8 locale, independent of the
// user's locale.
locale_t characterLocale() {
    // Created once, on first use, and kept for the rest of the run. If C.UTF-8 is not installed,
    // the plain C locale takes its place.
    static const locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return loc;
}

bool isLetter(char16_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Half of a surrogate pair is not a character by itself, so it cannot begin a word.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return iswalpha_l(static_cast<wint_t>(c), characterLocale()) != 0;
}

bool isPunctuation(char16_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return iswpunct_l(static_cast<wint_t>(c), characterLocale()) != 0;
}

// A white-space character that separates words: tabs and line breaks (below
// 32) and the C1 controls do not.
bool isSeparatingSpace(char16_t c) {
    if (c < 32 || (c >= 127 && c <= 159)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return iswspace_l(static_cast<wint_t>(c), characterLocale()) != 0;
}

// Counted in source characters from the start of the phrase, including punctuation that is dropped
// from the copy.
constexpr std::size_t kPhraseScanLimit = 255;

// Copies the text from start without punctuation until its end, the scan
// limit or the words-th separating space; stop receives where it stopped.
std::u16string buildPhrase(std::u16string_view text, std::size_t start, int words, std::size_t& stop) {
    std::u16string phrase;
    int spaces = 0;
    std::size_t i = start;
    for (; i < text.size() && i - start < kPhraseScanLimit; ++i) {
        const char16_t c = text[i];
        // The space that ends the phrase is not copied, but an earlier one is: with words = 2,
        // "Più mosso, ma" gives "Più mosso" and stop is the index of the space before "ma".
        if (isSeparatingSpace(c) && ++spaces >= words) break;
        if (!isPunctuation(c)) phrase.push_back(c);
    }
    stop = i;
    return phrase;
}

// Leaves kind and value untouched when no row matches.
bool matchTerm(std::u16string_view phrase, std::u16string_view fromWordStart, int& kind, int& value) {
    for (const PerformanceTerm& t : kTerms) {
        const std::u16string_view name(t.name);
        // Whole-word rows are compared with the phrase, which has lost its punctuation; prefix
        // rows are compared with the raw text, where "cresc." matches "cres". The size test keeps
        // the prefix comparison within the view.
        const bool hit = t.wholeWord ? compareNoCase(phrase, name) == 0
                                     : fromWordStart.size() >= name.size() &&
                                           compareNoCaseN(fromWordStart, name, name.size()) == 0;
        if (hit) {
            kind = t.kind;
            value = t.value;
            return true;
        }
    }
    return false;
}

std::u16string noteValueWord(int code) {
    std::u16string w = utf8ToWide(loadResString(11900 + code));
    // Limits how much one code can add to an expanded text.
    if (w.size() > 64) w.resize(64);
    return w;
}

constexpr std::size_t kMaxTextCharacters = 255;

// The record's length, limited to the bytes available (0 when even the
// length field is missing).
std::size_t boundedRecordLength(const std::uint8_t* record, std::size_t available, int version) {
    // A nonzero result therefore also tells the callers that the first two bytes can be read.
    if (available < (version < 3 ? 2u : 3u)) return 0;
    // The stored length does not count the leading byte or the length field itself, hence the 2 or
    // 3 added. From version 3 on it is a little-endian 16-bit number: bytes 0x10 0x01 give 272 + 3
    // = 275.
    const std::size_t length = version < 3 ? record[1] + 2u : record[1] + 256u * record[2] + 3u;
    return std::min(length, available);
}

// count characters of one (narrow) or two (wide) bytes from start, limited
// to the record.
std::u16string recordCharacters(const std::uint8_t* record, std::size_t length, std::size_t start, long count,
                                bool wide) {
    // Callers subtract header sizes without checking, so count can be negative for a short record;
    // it must be rejected before the cast to an unsigned type. The start test likewise keeps
    // length - start from wrapping.
    if (count <= 0 || start >= length) return {};
    const std::size_t unit = wide ? 2 : 1;
    // The division drops an odd trailing byte: 5 bytes left hold 2 wide characters.
    const std::size_t fit = (length - start) / unit;
    const std::size_t n = std::min(static_cast<std::size_t>(count), fit);
    if (!wide) return ansiToWide(std::string_view(reinterpret_cast<const char*>(record + start), n));
    std::u16string out;
    out.reserve(n);
    // Assembles the characters low byte first, whatever the byte order of the machine.
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<char16_t>(record[start + 2 * i] | (record[start + 2 * i + 1] << 8)));
    return out;
}

}  // namespace

const std::array<PerformanceTerm, kPerformanceTermCount>& performanceTermTable() { return kTerms; }

// The earliest word that starts a term decides, so "Molto allargando" gives 70 from its own row,
// not the 80 of "Allarg". On failure kind and value keep their old contents.
bool parseTempoWord(std::u16string_view text, int& kind, int& value) {
    std::size_t start = 0;
    while (start < text.size() && !isLetter(text[start])) ++start;
    while (start < text.size()) {
        std::size_t stop = 0;
        // Two words are tried before one so that "Più mosso" is found as a unit. Prefix rows see
        // the same raw text in both tries, so "Lento assai" already matches "Lent" here, before
        // "Lento" is tried alone.
        const std::u16string two = buildPhrase(text, start, 2, stop);
        if (matchTerm(two, text.substr(start), kind, value)) return true;
        const std::u16string one = buildPhrase(text, start, 1, stop);
        if (matchTerm(one, text.substr(start), kind, value)) return true;
        // stop comes from the one-word phrase, so the second word gets its own turn as a start.
        start = std::max(stop, start + 1);
        while (start < text.size() && !isLetter(text[start])) ++start;
    }
    return false;
}

bool parseMetronomeMark(std::u16string_view text, int& value, int* noteValueState) {
    // Takes the full string id; noteValueWord adds the 11900 back.
    auto has = [&](int id) { return findText(text, noteValueWord(id - 11900), false, false); };
    const bool eighth = has(11903), quarter = has(11904), half = has(11905), whole = has(11906), dotted = has(11907);
    int state = 1;
    // The dotted forms are tested first, since a dotted quarter also contains the plain quarter
    // word. With no note-value word the state stays 1, so a bare number counts quarter notes.
    if (quarter && dotted)
        state = 5;
    else if (half && dotted)
        state = 4;
    else if (whole && dotted)
        state = 3;
    else if (eighth)
        state = 2;
    else if (quarter)
        state = 1;
    else if (half)
        state = 0;
    // Quarter notes per written note, indexed by state; the order must follow the state numbers.
    static constexpr double kFactor[] = {2.0, 1.0, 0.5, 6.0, 3.0, 1.5};

    // Searches backwards, so the last number counts: "60-66" reads as 66.
    std::size_t end = text.size();
    while (end > 0 && !(text[end - 1] >= u'0' && text[end - 1] <= u'9')) --end;
    if (end == 0) return false;
    std::size_t begin = end;
    while (begin > 0 && text[begin - 1] >= u'0' && text[begin - 1] <= u'9') --begin;
    long n = 0;
    for (std::size_t i = begin; i < end; ++i) {
        n = n * 10 + (text[i] - u'0');
        // Checked after each digit, so a long run of digits cannot overflow n.
        if (n > 999) return false;
    }
    if (n < 10) return false;
    if (noteValueState) {
        *noteValueState = state;
        value = static_cast<int>(n);
    } else {
        // Rounds halves up: an eighth at 125 gives 62.5 and becomes 63. The limits 10 to 999 apply
        // to the written number, so the result can lie outside them.
        value = static_cast<int>(static_cast<double>(n) * kFactor[state] + 0.5);
    }
    return true;
}

std::u16string readTextRecordExpanded(const std::uint8_t* record, std::size_t available, int version) {
    const std::size_t length = boundedRecordLength(record, available, version);
    if (length == 0) return {};
    // The text starts one byte later when the upper five bits of the first byte are 01100, that is
    // for 0x60 to 0x67.
    const long header = (record[0] & 0xF8) == 0x60 ? 5 : 4;
    // From version 3 on the length field is one byte longer, which moves the text by one. A
    // 25-byte record with header 5 has its text at byte 6 and (25 - 5 - 1) / 2 = 9 characters.
    const std::u16string raw =
        version < 3 ? recordCharacters(record, length, static_cast<std::size_t>(header),
                                       static_cast<long>(length) - header, false)
                    : recordCharacters(record, length, static_cast<std::size_t>(header + 1),
                                       (static_cast<long>(length) - header - 1) / 2, true);
    std::u16string out;
    for (char16_t c : raw) {
        if (out.size() >= kMaxTextCharacters) break;
        if (c >= 1 && c <= 7)
            out += noteValueWord(c);
        else
            out.push_back(c);
    }
    // The last word added may overshoot: 254 characters plus a word of 64 make 318, cut back to
    // 255.
    if (out.size() > kMaxTextCharacters) out.resize(kMaxTextCharacters);
    return out;
}

// Codes 1 to 7 stay in the text as they are, and the 255-character limit is not applied.
std::u16string readTextRecordPlain(const std::uint8_t* record, std::size_t available, int version) {
    const std::size_t length = boundedRecordLength(record, available, version);
    if (length == 0) return {};
    // record[1] + 2 is the full size, so record[1] - 4 is what follows the first 6 bytes: a stored
    // 20 gives 16 characters. If fewer bytes are available, recordCharacters shortens the count.
    if (version < 3) return recordCharacters(record, length, 6, static_cast<long>(record[1]) - 4, false);
    return recordCharacters(record, length, 7, (static_cast<long>(length) - 7) / 2, true);
}

}  // namespace cx
