/*
 * Turns a score's staves into list rows, applies clicks and moves to those rows, and hands the
 * result on as entries. buildRescoreRows makes the rows once from the model; clickRescoreRow and
 * swapRescoreRows then change them in place, and rescoreEntries reads them in whatever order the
 * swaps left. The paper choice and the current staff live apart from the rows, in function-local
 * statics that last between calls.
 */
#include "scoreedit/rescore_list.h"

#include <algorithm>

#include "Unicode/Utils/text_codec.h"
#include "common/string_table.h"
#include "score/note_groups.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr std::size_t kMaxRowName = 48;

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool sameName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return lower(x) == lower(y);
           });
}

}  // namespace

const std::array<PaperSize, 18> kPaperSizes = {{
    {u"Letter", 8.5f, 11.0f},
    {u"Tabloid (11 x 17 in.)", 11.0f, 17.0f},
    {u"A5", 5.83f, 8.27f},
    {u"B5", 7.17f, 10.12f},
    {u"A4", 8.27f, 11.69f},
    {u"B4", 10.12f, 14.33f},
    {u"A3", 11.69f, 16.54f},
    {u"Band (5 x 7 in.)", 5.0f, 7.0f},
    {u"Statement (5.5 x 8.5 in.)", 5.5f, 8.5f},
    {u"Hymn (5.75 x 8.25 in.)", 5.75f, 8.25f},
    {u"Octavo (6.75 x 10.5 in.)", 6.75f, 10.5f},
    {u"Executive (7.25 x 10.5 in.)", 7.25f, 10.5f},
    {u"Quarto", 9.0f, 11.0f},
    {u"Concert (9 x 12 in.)", 9.0f, 12.0f},
    {u"Folio (8.5 x 13 in.)", 8.5f, 13.0f},
    {u"Legal (8.5 x 14 in.)", 8.5f, 14.0f},
    {u"Part (9.5 x 12.5 in.)", 9.5f, 12.5f},
    {u"Part (10 x 13 in.)", 10.0f, 13.0f},
}};

RescoreMemory& rescoreMemory() {
    static RescoreMemory memory;
    return memory;
}

void resetRescoreMemory() { rescoreMemory() = {}; }

// For example 8 becomes 15, 4 becomes 7 and 2 becomes 3; 0 still yields 1, so the result is never
// empty.
std::uint8_t widenVoiceMask(int mask) {
    mask &= 0x0F;
    if (mask & 8) mask |= 7;
    if (mask & 4) mask |= 3;
    return std::uint8_t(mask | 1);
}

std::vector<RescoreRow> buildRescoreRows(const ScoreModel& model) {
    std::vector<RescoreRow> rows;
    const int last = std::min(model.staffCount, kStaffSlots) - 1;
    // All names are gathered before any row is built, since a row's suffix depends on later staves
    // too; staff s sits at index s - 1.
    std::vector<std::u16string> names;
    for (int s = 1; s <= last; ++s) {
        const std::u16string& own = model.staves.staffNames[std::size_t(s)];
        names.push_back(own.empty() ? utf8ToUtf16(loadResString(302) + " " + std::to_string(s)) : own);
    }
    for (int s = 1; s <= last; ++s) {
        RescoreRow row;
        row.staff = s;
        row.available = row.chosen = widenVoiceMask(staffVoiceMask(model, s));
        const std::u16string& name = names[std::size_t(s - 1)];
        int earlier = 0;
        bool shared = false;
        for (int o = 1; o <= last; ++o) {
            if (o == s || !sameName(names[std::size_t(o - 1)], name)) continue;
            shared = true;
            if (o < s) ++earlier;
        }
        row.name = name;
        if (shared) {
            // Three staves named Violin get (a), (b) and (c) in staff order; the letter stays at z
            // from the 26th on.
            const std::string suffix = " (" + std::string(1, char('a' + std::min(earlier, 25))) + ")";
            row.name += utf8ToUtf16(suffix);
        }
        if (row.name.size() > kMaxRowName) row.name.resize(kMaxRowName);
        rows.push_back(row);
    }
    return rows;
}

void clickRescoreRow(RescoreRow& row, bool selectedAfter, int x) {
    if (selectedAfter) {
        row.chosen = row.available;
        row.selected = true;
        return;
    }
    row.selected = false;
    if (x < kRescoreVoiceColumnsX - 4) {
        row.chosen = 0;
        return;
    }
    // x = 150 gives (150 - 128) / 16 = 1, voice 2; the four pixels left of the columns divide to 0
    // and so count as voice 1, and anything past the last column counts as voice 4.
    const int voice = std::clamp((x - kRescoreVoiceColumnsX) / kRescoreVoiceColumnWidth, 0, 3);
    const std::uint8_t bit = std::uint8_t(1 << voice);
    if (row.available & bit) row.chosen ^= bit;
    // The list has just switched the row off, so it goes back on while a voice remains; after a
    // click a row is thus unselected exactly when its chosen mask is 0.
    if (row.chosen != 0) row.selected = true;
}

// The single steps are not bounded here: UpOne from row 0 gives -1, which swapRescoreRows ignores
// and rescoreMoveEnabled rules out beforehand.
int rescoreMoveTarget(RescoreMove move, int a, int rowCount) {
    const int last = rowCount - 1;
    switch (move) {
        case RescoreMove::Top: return 0;
        case RescoreMove::UpFour: return std::max(a - 4, 0);
        case RescoreMove::UpOne: return a - 1;
        case RescoreMove::DownOne: return a + 1;
        case RescoreMove::DownFour: return std::min(a + 4, last);
        case RescoreMove::Bottom: return last;
    }
    return a;
}

bool rescoreMoveEnabled(RescoreMove move, int current, int rowCount) {
    if (current < 0 || current >= rowCount) return false;
    const bool upward = move == RescoreMove::Top || move == RescoreMove::UpFour || move == RescoreMove::UpOne;
    return upward ? current > 0 : current < rowCount - 1;
}

void swapRescoreRows(std::vector<RescoreRow>& rows, int a, int b) {
    if (a < 0 || b < 0 || a >= int(rows.size()) || b >= int(rows.size())) return;
    std::swap(rows[std::size_t(a)], rows[std::size_t(b)]);
}

int& rescoreCurrentStaff() {
    static int staff = 0;
    return staff;
}

bool isCurrentRescoreStaff(int staff) { return staff > 0 && staff == rescoreCurrentStaff(); }

std::vector<RescoreEntry> rescoreEntries(const std::vector<RescoreRow>& rows) {
    std::vector<RescoreEntry> entries;
    // Unselected rows produce entries too, with the empty mask a deselecting click left them.
    for (const RescoreRow& r : rows) {
        RescoreEntry e;
        e.staff = r.staff;
        e.voiceMask = r.chosen;
        e.initialVoiceMask = r.available;
        e.name = r.name;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace cx
