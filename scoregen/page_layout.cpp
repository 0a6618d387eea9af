/*
 * Turns the note cursors of a layout state into score pages, one page per pass. A pass derives the
 * line width from the room for staff names, tries several line breakings on copies of the state,
 * then builds the page from the untouched state with the chosen spacing factors. Trials and final
 * build share buildSystem, which gets a placement context just in the final build. Finished
 * systems collect in work streams that are appended to the score when the page closes. Geometry
 * sits in the shared conversion state, so a changed margin or name room affects whatever is
 * computed after it.
 */
#include "scoregen/page_layout.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/text_conversion.h"
#include "score/instrument_catalogue.h"
#include "score/page_store.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/group_completion.h"
#include "scoregen/score_generation_state.h"
#include "scoregen/stream_emission.h"
#include "scoregen/system_building.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// Page sizes are held in fifths of a millimetre, hence the divisions by 5 below, while staff
// heights, gaps and margins are in millimetres. One millimetre is about 11.81 dots.
constexpr double kDotsPerMm = 300.0 / 25.4;
constexpr int kBaseStaffNameText = 10256;
constexpr int kFirstPageFileId = 0x1000;

// Page capacity and vertical placement both take the gap from here, so that they agree. With more
// voices than staves it grows by half, for example from 9 mm to 13.5 mm.
double effectiveGap(const ScoreConversionState& c) {
    return c.totalStaves < c.totalVoices ? c.staffGap * 1.5 : c.staffGap;
}

bool singleTrack(const LayoutInputs& in) { return in.tracks.trackCount == 1; }

int mmToDots(double mm) { return static_cast<int>(mm * kDotsPerMm); }

// The tempo text kind of a placed text.
constexpr std::int16_t kTempoTextKind = 8;

// Whether the system's texts hold a tempo mark (one a Rescore carried over).
bool carriesTempoText(const PlacementContext& ctx) {
    return std::any_of(ctx.texts.begin(), ctx.texts.end(), [](const PlacedText& t) { return t.kind == kTempoTextKind; }) ||
           std::any_of(ctx.blocks.begin(), ctx.blocks.end(),
                       [](const PlacedTextBlock& t) { return t.kind == kTempoTextKind; });
}

}  // namespace

void resetConversionGlobals(ScoreConversionState& c, ScoreModel& model, std::optional<PageSizeInches> pageSize,
                            bool portrait) {
    c.resolutionX = c.resolutionY = 300;
    scoreGenerationState().pageRecord = nullptr;
    // Geometry is chosen just while the score has no pages. After that the page size and staff
    // height already in the conversion state stay in force.
    if (model.pageCount == 0) {
        int w = 1050, h = 1485;
        if (pageSize) {
            // An inch is 25.4 * 5 = 127 page units, so a width of 8.5 inches becomes 1079 after
            // truncation. The default of 1050 by 1485 is 210 by 297 mm.
            w = static_cast<int>(pageSize->first * 127.0f);
            h = static_cast<int>(pageSize->second * 127.0f);
        }
        if (!portrait) std::swap(w, h);
        c.pageWidth = w;
        c.pageHeight = h;
        c.staffHeight = 6.0;
        c.staffGap = 9.0;
        // The gap is recomputed from the height in each step so that the whole system shrinks in
        // proportion. A page too small even at the lower limit leaves the loop with no room for a
        // system; layOutPageCandidate then yields an empty list and buildScorePage ends the run.
        while (systemsPerPage(c) == 0 && c.staffHeight > 3.0) {
            c.staffHeight -= 0.1;
            c.staffGap = 1.5 * c.staffHeight;
        }
        model.gStaffHeight = static_cast<int>(c.staffHeight * 5);
        model.gStaffWidth = 4000;
        // Slot 0 belongs to the base staff, so the count is one more than the staves of a system:
        // four staves give 5.
        model.staffCount = static_cast<int>(std::min<std::uint32_t>(c.totalStaves, kLayoutStaffSlots)) + 1;
    }
    // These are 127 / 300 and 25.4 / 300, which is fifths of a millimetre and millimetres per dot
    // at 300 dots per inch. They must change together with the resolution above.
    c.pageScaleA = 0.42333333333333334;
    c.pageScaleB = 0.08466666666666667;
}

unsigned systemsPerPage(const ScoreConversionState& c) {
    const double G = effectiveGap(c);
    const double S = static_cast<double>(c.totalStaves);
    // Each system is charged 1.3 gaps for the space below it, but the last one needs none, so that
    // amount is added to the room. With two staves of 6 mm, a 9 mm gap, 20 mm margins and a 297 mm
    // page, 268.7 / 32.7 gives 8 systems.
    const double room = c.pageHeight / 5.0 - c.marginTop - c.marginBottom + 1.3 * G;
    const double system = 1.3 * G + G * (S - 1) + c.staffHeight * S;
    // Without this test a negative quotient would be converted to unsigned, and a zero system
    // height would divide by zero.
    if (room <= 0 || system <= 0) return 0;
    return static_cast<unsigned>(std::floor(room / system));
}

double layoutLineWidth(const ScoreConversionState& c) {
    // A layout unit scales with the staff: 0.75 mm at a height of 6 mm. A 210 mm page without
    // extra name room has 165 mm of line, or 220 units; at a height of 3 mm the same line holds
    // 440. The 25 and 20 mm must match the staff ends set in placeSystem.
    return (c.pageWidth / 5.0 - 25.0 - c.nameRoom - 20.0) / (c.staffHeight * 0.75 / 6.0);
}

double staffNameRoom(const LayoutState& st, const LayoutInputs& in, int page) {
    // A page is measured at the staff names' left, shifted to the page's
    // fixed margin of 14.5 mm, and its width follows its content with the
    // same margin on the right: the systems, which run from 25 mm to 20 mm
    // before the page's edge, fit the page while the names reach no more
    // than 10.5 + 5.5 mm left of them, less 2 mm for the final barline and
    // the symbols that stand out past a staff's end.
    constexpr double kFixedMargin = 14.5;
    constexpr double kSymbolsPastTheEnd = 2.0;
    // This comes to 10.5 + 5.5 - 2 = 14 mm, the name width that needs no extra room.
    const double allowance = (25.0 - kFixedMargin) + (20.0 - kFixedMargin) - kSymbolsPastTheEnd;
    constexpr int kResolution = 300;
    // The name widths as the page margins measure them, in page dots: a
    // character is a seventeenth of an inch, a name at least 23 dots (the
    // least width at the margins' scale), a brace 30 dots more.
    const unsigned leastWidth = static_cast<unsigned>(20.0 / (2.0 * 127.0 / kResolution));
    double widest = 0.0;
    const std::uint32_t tracks = std::min<std::uint32_t>(in.tracks.trackCount, kLayoutTrackSlots);
    for (std::uint32_t t = 0; t < tracks; ++t) {
        const auto& stored = st.staffName[t];
        // The search is bounded by the array, so a name that fills it without a terminator is
        // still read correctly.
        const std::u16string name(stored.data(), std::find(stored.begin(), stored.end(), u'\0'));
        const int staves = trackStaffCount(in.tracks, t);
        for (int s = 0; s < staves; ++s) {
            // A staff shows its full name on the page where its music
            // begins, its short name after.
            bool begun = false;
            for (int v = 0; v < 4; ++v) {
                const std::size_t slot = static_cast<std::size_t>(voiceSlot(t, s, v));
                // A cursor that has left its start means an earlier page took music from that
                // voice, and one such voice is enough. The state must therefore be the one before
                // this page is laid out.
                begun = begun || st.noteCursor[slot] != in.startCursors[slot];
            }
            const std::u16string shown = page > 1 && begun ? abbreviateInstrumentName(name) : name;
            // A name of 20 characters takes 300 * 20 / 17 = 352 dots, or 382 with a brace. That is
            // 32.3 mm, so after the allowance of 14 mm about 18.3 mm of extra room remain.
            unsigned width = std::max(leastWidth, static_cast<unsigned>(kResolution) *
                                                      static_cast<unsigned>(shown.size()) / 17u);
            if (staves > 1) width += kResolution / 10;
            widest = std::max(widest, width * 25.4 / kResolution);
        }
    }
    return std::max(0.0, widest - allowance);
}

void resetConversionTexts(ScoreModel& model) {
    StaffProperties& p = model.staves;
    p.staffNames[0] = narrowToWide(loadResString(kBaseStaffNameText).c_str());
    p.staffAttrA[0] = 1;
    p.staffTabTypes[0] = 0;
    p.staffTabFlags[0] = 0;
    p.staffAttrB[0] = p.staffAttrC[0] = p.staffAttrD[0] = p.staffAttrE[0] = 0;
}

// Justifies one system in two stages. A build at factor 1 on the line shortened by extra decides
// which music the system holds; bisection then looks for a larger factor that still fits just that
// music on the full line. On return the state and pending byte stand after the system, ready for
// the next one.
std::uint8_t fitSystem(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, double width, double extra,
                       double& factor, double& slack) {
    slack = 1000000.0;
    factor = 1.0;
    // Each trial advances the state and the pending byte, so both are restored from these copies
    // before the next trial.
    const LayoutState s0 = st;
    const std::uint8_t p0 = pending;
    int bars = 0;
    double trialSlack = 0.0;
    const std::uint8_t done = buildSystem(st, in, pending, nullptr, nullptr, width - extra, 1.0, trialSlack, bars);
    const LayoutState reference = st;
    // The lower bound is the last factor that did not lose music, the upper one the last that did,
    // or the end of the search range. Starting at 1, the first try is 13; if that loses music the
    // next is 7, and if 7 holds the same music the next is 10.
    double lower = 1.0, upper = 25.0, limit = 25.0;
    LayoutState best = st;
    std::uint8_t bestPending = pending;
    double bestFactor = 1.0, bestSlack = trialSlack;
    double f = 1.0;
    for (int guard = 0; guard < 2000; ++guard) {
        const int c = layoutStateChanged(in, st, reference);
        if (c == -1) {
            upper = f;
        } else {
            // Just a trial with exactly the reference content may become the result. One that took
            // in more music raises the lower bound but is not kept.
            if (c == 0) {
                best = st;
                bestPending = pending;
                bestFactor = f;
                bestSlack = trialSlack;
            }
            lower = f;
        }
        const double next = (f + (c == -1 ? lower : upper)) / 2.0;
        st = s0;
        pending = p0;
        buildSystem(st, in, pending, nullptr, nullptr, width, next, trialSlack, bars);
        // Once the midpoint equals the current factor, the interval can no longer be halved in
        // floating point.
        if (next == f) break;
        f = next;
        // When no factor loses music, the midpoints creep up until rounding lands on 25 itself.
        // The range is then extended by 25 at a time, and the search gives up once the limit
        // passes 1000.
        if (f == limit) {
            limit += 25.0;
            upper += 25.0;
            if (limit > 1000.0) break;
        }
        if (trialSlack <= 0.1 && layoutStateChanged(in, st, reference) == 0) {
            best = st;
            bestPending = pending;
            bestFactor = f;
            bestSlack = trialSlack;
            break;
        }
    }
    // The last trial may have been a rejected one, so the state is put back to the best. The
    // returned flag comes from the reference build, which holds the same music.
    st = best;
    pending = bestPending;
    factor = bestFactor;
    slack = bestSlack;
    return done;
}

std::uint8_t layOutPageCandidate(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, double width,
                                 double extra, SystemsVector& systems) {
    const unsigned n = systemsPerPage(in.conversion);
    LayoutState before;
    std::uint8_t pendingBefore = pending;
    for (unsigned k = 0; k < n; ++k) {
        // These copies allow the latest system to be taken back after the loop.
        before = st;
        pendingBefore = pending;
        SystemFit fit;
        const std::uint8_t done = fitSystem(st, in, pending, width, extra, fit.factor, fit.slack);
        systems.push_back(fit);
        // When the music ends here the function returns before the removal below, so a last page
        // keeps its systems even for a single track.
        if (done) return 1;
    }
    // A single-staff page keeps one system fewer than fit and spreads the
    // others over the page; a page keeps at least one system.
    if (singleTrack(in) && systems.size() > 1) {
        // Dropping the system must also rewind the state and the pending byte, or its music would
        // be missing from the next page.
        st = before;
        pending = pendingBefore;
        systems.pop_back();
    }
    return 0;
}

std::uint8_t evaluateLayoutCandidates(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, double width,
                                      SystemsVector& systems, int pass) {
    const ScoreConversionState& c = in.conversion;
    const LayoutState input = st;
    const std::uint8_t inputPending = pending;
    LayoutState bestState = st;
    std::uint8_t bestPending = pending, bestDone = 0;
    SystemsVector bestSystems;
    int bestJ = 0;
    double bestSigma = 0.0;
    bool multiTaken = false;
    // Each candidate shortens the line by a further 10 units when music is assigned to systems,
    // which moves music to later systems. For a 210 mm page the bound is 52.5, so six candidates
    // run, from 0 to 50.
    for (int i = 0; i < 20 && 10.0 * i <= (c.pageWidth / 5.0) * 0.25; ++i) {
        LayoutState trial = input;
        std::uint8_t trialPending = inputPending;
        SystemsVector trialSystems;
        const std::uint8_t done = layOutPageCandidate(trial, in, trialPending, width, 10.0 * i, trialSystems);
        const int n = static_cast<int>(trialSystems.size());
        int j = 0;
        double sum = 0, squares = 0;
        for (const SystemFit& f : trialSystems) {
            // A system that still has more than 0.1 units free at its end counts as not justified.
            if (f.slack > 0.1) ++j;
            sum += f.factor;
            squares += f.factor * f.factor;
        }
        double sigma = 0.0;
        if (n > 0) {
            const double mean = sum / n;
            // This is the spread of the spacing factors, low when the systems look evenly dense.
            // Factors 1.0 and 1.4 have mean 1.2 and give sqrt((2.96 - 2.88) / 2) = 0.2. The clamp
            // keeps a rounding error from producing the root of a negative number.
            sigma = std::sqrt(std::max(0.0, (squares - n * mean * mean) / n));
        }
        // The first candidate is taken unconditionally, which also gives bestJ and bestSigma their
        // first real values. Later ones win with fewer unjustified systems, or with an equal
        // number and less spread. From the second pass value on, a single track also accepts its
        // first page of two or more systems with moderate spread.
        const bool take = i == 0 || (singleTrack(in) && !multiTaken && n >= 2 && sigma < 3.759 && pass != 0) ||
                          j < bestJ || (j == bestJ && sigma < bestSigma);
        if (!take) continue;
        if (n >= 2) multiTaken = true;
        bestState = trial;
        bestPending = trialPending;
        bestDone = done;
        bestSystems = trialSystems;
        // A page this even is good enough, and the remaining candidates are not tried.
        if (j == 0 && sigma < 0.25 && n >= 2) break;
        bestJ = j;
        bestSigma = sigma;
    }
    st = bestState;
    pending = bestPending;
    systems = bestSystems;
    return bestDone;
}

std::uint8_t runLayoutPass(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, int pass) {
    // The name room must be known before the width is computed, as layoutLineWidth reads it. It is
    // measured for the page about to be added, hence the count plus one.
    in.conversion.nameRoom = staffNameRoom(st, in, in.model.pageCount + 1);
    const double width = layoutLineWidth(in.conversion);
    // The search runs on copies because buildScorePage must start from the same state to place the
    // same music again. Just the list of factors is carried over.
    LayoutState trial = st;
    std::uint8_t trialPending = pending;
    SystemsVector systems;
    evaluateLayoutCandidates(trial, in, trialPending, width, systems, pass);
    resetConversionTexts(in.model);
    workStaffStreams().freeAll();
    return buildScorePage(st, in, pending, width, systems);
}

std::uint8_t placeSystem(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, PlacementContext& ctx,
                         int k, double width, int y, int gap, double factor) {
    const ScoreConversionState& c = in.conversion;
    ScoreModel& model = in.model;
    const int S = static_cast<int>(c.totalStaves);
    // The staves of a page share 64 geometry rows, system after system. With 8 staves the systems
    // 0 to 7 fit and system 8 is refused before any music is consumed.
    if (S <= 0 || S * (k + 1) > 64) return 1;
    const double h = c.staffHeight;
    for (int i = 0; i < S; ++i) {
        const std::uint32_t t = c.staffToTrack[static_cast<std::size_t>(i)];
        const int lines = st.lineCount[t];
        const bool tab = st.tabFlag[t] != 0;
        StaffGeometry& g = ctx.systemStaves[static_cast<std::size_t>(k * S + i)];
        g = StaffGeometry{};
        g.xLeft = static_cast<std::int16_t>(mmToDots(25.0 + c.nameRoom));
        g.xRight = static_cast<std::int16_t>(mmToDots(c.pageWidth / 5.0 - 20.0));
        g.yTopLeft = static_cast<std::int16_t>(static_cast<int>((gap + h) * i * kDotsPerMm + y));
        g.yBottomLeft = static_cast<std::int16_t>(static_cast<int>(h * kDotsPerMm + g.yTopLeft));
        g.lineCount = static_cast<std::int16_t>(lines);
        g.lineThickness = 1;
        g.reserved = 0;
        g.systemNumber = static_cast<std::int16_t>(k);
        g.staffNumber = static_cast<std::int16_t>(i + 1);
        g.xMiddle = static_cast<std::int16_t>((g.xLeft + g.xRight) / 2);
        g.yMiddle = g.yTopRight = g.yTopLeft;
        g.staffKind = static_cast<std::int16_t>(tab ? 1 : (lines <= 3 ? 2 : 0));
        // A staff of five lines has four spaces, so a 6 mm staff gives 1.5 mm or about 17.7 dots.
        // A tablature staff uses a third of the height instead, whatever its line count.
        g.measuredSpacing = (tab ? h / 3.0 : h * 0.25) * kDotsPerMm;
        const std::size_t staff = static_cast<std::size_t>(i + 1);
        model.staves.staffTabTypes[staff] = lines;
        model.staves.staffAttrB[staff] = st.attrB[t];
        model.staves.staffTabFlags[staff] = st.tabFlag[t];
        model.staves.staffAttrA[staff] = model.staves.staffAttrC[staff] = model.staves.staffAttrD[staff] =
            model.staves.staffAttrE[staff] = 0;
    }
    ctx.systemStaffCount = k * S + S;
    for (std::uint32_t t = 0; t < std::min<std::uint32_t>(in.tracks.trackCount, kLayoutTrackSlots); ++t) {
        const auto& name = st.staffName[t];
        const std::u16string text(name.data(), std::find(name.begin(), name.end(), u'\0'));
        for (int s = 0; s < trackStaffCount(in.tracks, t); ++s) {
            // Staff numbers in the model start at 1 because 0 is the base staff, and the staves of
            // one track share its name.
            const int staff = c.firstStaff[t] + s + 1;
            if (staff >= 1 && staff < kStaffSlots) model.staves.staffNames[static_cast<std::size_t>(staff)] = text;
        }
    }
    double slack = 0.0;
    int bars = 0;
    const std::uint8_t done = buildSystem(st, in, pending, &ctx, &ctx.systemStaves[static_cast<std::size_t>(k * S)],
                                          width, factor, slack, bars);

    // The tempo mark above the first note of the piece, unless a Rescore
    // carried the old score's own mark into this system.
    if (model.currentPage == 1 && k == 0 && c.songTempoMark && !carriesTempoText(ctx) && !ctx.notes.empty() &&
        ctx.texts.size() < kMaxPlacedTexts) {
        // The mark takes its horizontal place from the leftmost note, but its height from the
        // highest note of the top staff, so that it stands clear above that staff. If the top
        // staff has no notes, the leftmost note serves for both.
        std::size_t leftmost = 0, topmost = 0;
        bool haveTop = false;
        for (std::size_t i = 0; i < ctx.notes.size(); ++i) {
            if (ctx.notes[i].leftX < ctx.notes[leftmost].leftX) leftmost = i;
            if (ctx.notes[i].staff == 0 && (!haveTop || ctx.notes[i].topY < ctx.notes[topmost].topY)) {
                topmost = i;
                haveTop = true;
            }
        }
        PlacedText text;
        std::u16string t = u"\x04 = ";
        for (char ch : std::to_string(c.songTempo)) t.push_back(static_cast<char16_t>(ch));
        // The cut to 15 characters leaves the last place for a terminator. A tempo of 120 needs 7.
        t.resize(std::min<std::size_t>(t.size(), 15));
        std::copy(t.begin(), t.end(), text.text.begin());
        text.kind = kTempoTextKind;
        PlacedNote& head = ctx.notes[leftmost];
        const PlacedNote& top = ctx.notes[haveTop ? topmost : leftmost];
        text.left = head.leftX;
        text.right = head.rightX;
        text.top = text.referenceY = static_cast<std::int16_t>(top.topY - mmToDots(10.0));
        text.bottom = static_cast<std::int16_t>(top.bottomY - mmToDots(8.0));
        ctx.texts.push_back(text);
        if (head.attachmentCount < kMaxAttachments) {
            // The attachment stores the text's index, so the text must have been added first. The
            // index holds for this system alone, as the list is cleared after emission.
            head.attachments[static_cast<std::size_t>(head.attachmentCount++)] =
                Attachment{head.leftX, head.rightX, head.topY, head.bottomY, 22,
                           static_cast<std::int32_t>(ctx.texts.size() - 1)};
        }
    }

    // Rests have to be moved before emission, which writes the symbols into the streams.
    displaceOverlappingRests(ctx);
    emitStaffStreams(ctx, model, k * S, k * S + S);
    // The lists are per system and are emptied for the next one. The staff geometry stays, because
    // buildScorePage reads the rows of the whole page at the end.
    ctx.symbols.clear();
    ctx.notes.clear();
    ctx.slurs.clear();
    ctx.hairpins.clear();
    ctx.texts.clear();
    ctx.blocks.clear();
    ctx.diagrams.clear();
    return done;
}

void placeTitleTexts(PlacementContext& ctx, const ScoreModel& model, const FirstPageInfo& first,
                     const ScoreConversionState& c) {
    const int version = model.scoreFileVersion;
    const std::span<const std::uint8_t> stream(first.staffZeroStream);
    const int header = textHeaderOffset(version);
    // Walks the records of the old staff 0 up to the first page break. A length that is not
    // positive or runs past the stream ends the walk, which also guarantees progress.
    for (std::size_t offset = 0; offset < stream.size();) {
        const int len = recordLengthAt(stream, offset, version);
        if (len <= 0 || offset + static_cast<std::size_t>(len) > stream.size()) break;
        const std::uint8_t* r = stream.data() + offset;
        offset += static_cast<std::size_t>(len);
        if (isPageBreakByte(r[0])) break;
        if (recordKind(r) != SymbolKind::Text || len < header + 4) continue;
        // Pairs of first record byte and placed text kind. A text with another first byte is
        // skipped.
        static constexpr std::pair<int, int> kKinds[] = {{47, 1}, {55, 2}, {63, 3}, {71, 4}, {143, 18}, {207, 17}};
        int kind = 0;
        for (const auto& [b0, k] : kKinds)
            if (r[0] == b0) kind = k;
        if (kind == 0) continue;
        // Coordinates are signed 16-bit values, low byte first. The length test above guarantees
        // that these four bytes exist.
        const int rawX = static_cast<std::int16_t>(r[header] | (r[header + 1] << 8));
        const int rawY = static_cast<std::int16_t>(r[header + 2] | (r[header + 3] << 8));
        const double sx = first.pageWidth > 0 ? static_cast<double>(c.pageWidth) / first.pageWidth : 1.0;
        const double sy = first.pageHeight > 0 ? static_cast<double>(c.pageHeight) / first.pageHeight : 1.0;
        // Positions are scaled by the ratio of new to old page size, then converted from fifths of
        // a millimetre to dots. On a page of equal size 525 is 105 mm, or 1240 dots.
        const int x = static_cast<int>(rawX * sx * kDotsPerMm / 5.0);
        const int y = static_cast<int>(rawY * sy * kDotsPerMm / 5.0);
        std::u16string text;
        const int from = header + 4;
        // Before version 3 a character is one byte, later two bytes with the low one first. Either
        // form ends at a zero or at the end of the record.
        if (version < 3) {
            for (int i = from; i < len && r[i] != 0; ++i) text.push_back(static_cast<char16_t>(r[i]));
        } else {
            for (int i = from; i + 1 < len; i += 2) {
                const char16_t ch = static_cast<char16_t>(r[i] | (r[i + 1] << 8));
                if (ch == 0) break;
                text.push_back(ch);
            }
        }
        auto fill = [&](auto& t, std::size_t capacity) {
            // One place is kept for the terminator, so longer texts are cut.
            const std::size_t n = std::min(text.size(), capacity - 1);
            std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), t.text.begin());
            t.kind = static_cast<std::int16_t>(kind);
            t.left = static_cast<std::int16_t>(x);
            t.right = static_cast<std::int16_t>(x + mmToDots(static_cast<double>(text.size())));
            t.top = static_cast<std::int16_t>(y - mmToDots(2.0));
            t.bottom = t.referenceY = static_cast<std::int16_t>(y);
        };
        // Texts of up to 15 characters go to the short list while it has room, and otherwise to
        // the blocks. Once the blocks are full too, the text is dropped.
        if (text.size() <= 15 && ctx.texts.size() < kMaxPlacedTexts - 1) {
            PlacedText t;
            fill(t, t.text.size());
            ctx.texts.push_back(t);
        } else if (ctx.blocks.size() < kMaxPlacedTextBlocks) {
            PlacedTextBlock t;
            fill(t, t.text.size());
            ctx.blocks.push_back(t);
        }
    }
}

std::uint8_t buildScorePage(LayoutState& st, const LayoutInputs& in, std::uint8_t& pending, double width,
                            const SystemsVector& systems) {
    ScoreConversionState& c = in.conversion;
    ScoreModel& model = in.model;
    if (model.pageCount >= kMaxPages) return 1;
    PlacementContext ctx;
    ctx.symbols.reserve(kMaxPlacedSymbols + 16);
    ctx.notes.reserve(kMaxPlacedNotes + 16);

    const int page = model.pageCount + 1;
    // The page is counted before the streams are opened, and both counters are taken back if that
    // fails.
    model.pageCount = page;
    model.currentPage = page;
    if (page == 1) {
        model.scorePageWidth = c.pageWidth;
        model.scorePageHeight = c.pageHeight;
    } else {
        model.scorePageWidth = std::max(model.scorePageWidth, c.pageWidth);
        model.scorePageHeight = std::max(model.scorePageHeight, c.pageHeight);
    }
    model.gPageWidth = c.pageWidth;
    model.gPageHeight = c.pageHeight;
    scoreGenerationState().symbolBoxes.clear();
    if (!beginPageInStreams(model)) {
        model.pageCount = page - 1;
        model.currentPage = std::max(page - 1, 0);
        return 1;
    }

    // Margins.
    c.marginTop = c.marginBottom = 20.0;
    // Just the first page of a Rescore takes over old margins, scaled to the new page and never
    // under 20 mm. They must be set before systemsPerPage is called below.
    const bool rescoreFirstPage = page == 1 && c.keepRhythmFlag && in.firstPage != nullptr;
    if (rescoreFirstPage && in.firstPage->pageWidth > 0 && in.firstPage->pageHeight > 0) {
        c.marginTop = std::max(20.0, (in.firstPage->marginTop / 5.0) * c.pageWidth / in.firstPage->pageWidth);
        c.marginBottom =
            std::max(20.0, c.pageHeight * (in.firstPage->marginBottom / 5.0) / in.firstPage->pageHeight);
    }

    // Vertical placement.
    const double h = c.staffHeight;
    const double S = static_cast<double>(c.totalStaves);
    double G = effectiveGap(c);
    // Spreading uses N - 1 systems with N - 2 spaces of 1.3 gaps between them. With 6 mm staves,
    // 257 mm of height and N = 15 the gap becomes (257 - 84) / 16.9, about 10.2 mm. It depends on
    // N and not on the systems present, so a short last page is spaced like a full one.
    const unsigned N = systemsPerPage(c);
    // Spread a single staff's systems over the page; with two systems or
    // fewer the formula has no room to work with and the gap stays.
    if (c.totalStaves == 1 && systems.size() < N && N > 2)
        G = (c.pageHeight / 5.0 - c.marginTop - c.marginBottom - (N - 1) * h) / ((N - 1) * 1.3 - 1.3);
    int y = static_cast<int>(300.0 * c.marginTop / 25.4);
    // A page without systems reports the end of the run, as no music was consumed.
    std::uint8_t done = systems.empty() ? 1 : 0;
    for (std::size_t k = 0; k < systems.size(); ++k) {
        done = placeSystem(st, in, pending, ctx, static_cast<int>(k), width, y, static_cast<int>(G),
                           systems[k].factor);
        // The step has the same parts as the system height in systemsPerPage, and the two must
        // stay in line. Two 6 mm staves with a 9 mm gap advance by 32.7 mm, or 386 dots.
        y += static_cast<int>(((S - 1) * G + S * h + 1.3 * G) * kDotsPerMm);
    }
    // Titles come after the systems because placeSystem clears the text lists when it ends.
    if (rescoreFirstPage) {
        placeTitleTexts(ctx, model, *in.firstPage, c);
        writePageTexts(ctx, model);
        ctx.texts.clear();
        ctx.blocks.clear();
    }
    repairStaffRhythms(model);

    // The page's layout for the page store.
    PageLayout layout;
    const SymbolBoxTable& boxes = scoreGenerationState().symbolBoxes;
    for (int i = 0; i < boxes.count(); ++i) {
        const SymbolBox& b = boxes.box(i);
        layout.boxes.push_back(DrawnSymbolBox{b.left, b.top, b.right, b.bottom});
        layout.symbolValues.push_back(boxes.weight(i));
    }
    for (int i = 0; i < ctx.systemStaffCount && i < kMaxLayoutRows; ++i) {
        const StaffGeometry& g = ctx.systemStaves[static_cast<std::size_t>(i)];
        StaffRowLayout row;
        row.values = {g.xLeft, g.xRight, g.yTopLeft, g.yBottomLeft, g.lineThickness, g.reserved,
                      g.lineCount, g.systemNumber, g.staffNumber, g.xMiddle, g.yMiddle, g.staffKind};
        row.rowValue = g.measuredSpacing;
        layout.rows.push_back(row);
    }
    layout.pageWidth = c.pageWidth;
    layout.pageHeight = c.pageHeight;

    // Close the page in the work streams and move it into the score.
    StaffStreamSet& work = workStaffStreams();
    // Each staff slot gets the page break, used or not, so that the streams stay aligned page by
    // page.
    for (int s = 0; s < kStaffSlots; ++s) {
        if (!growWorkStaffStream(s, 32)) break;
        const std::uint8_t pageBreak = kPageBreak;
        work.append(s, std::span<const std::uint8_t>(&pageBreak, 1));
    }
    for (int s = 0; s < kStaffSlots; ++s) {
        const std::span<const std::uint8_t> bytes = work.bytes(s);
        // The growth covers the page's bytes and leaves spare room for the end mark. The work
        // stream is freed even when the growth fails.
        if (growStaffStream(model, s, static_cast<int>(bytes.size()) + 128)) {
            model.staffStreams.append(s, bytes);
            const std::uint8_t end = kEndOfScore;
            model.staffStreams.append(s, std::span<const std::uint8_t>(&end, 1));
        }
        work.free(s);
    }

    // The page's entry in the page store.
    int fileId = kFirstPageFileId;
    // Sweeps are repeated until one finds no match, since ids need not be in order. With 0x1001 on
    // page 1 and 0x1000 on page 2, the first sweep moves to 0x1001, the second to 0x1002, and the
    // third ends the search.
    for (bool used = true; used;) {
        used = false;
        for (int p = 1; p < page; ++p)
            if (model.pageEntries[static_cast<std::size_t>(p)].fileId == fileId) {
                used = true;
                ++fileId;
            }
    }
    model.pageEntries[static_cast<std::size_t>(page)] =
        ScorePageEntry{static_cast<std::int16_t>(fileId), 300, newUniquePageId(model)};
    model.pageIds[static_cast<std::size_t>(page)] = -1;
    model.pageAuxValues[static_cast<std::size_t>(page)] = -1;
    // Storing comes last, when the page's entry, ids and layout are filled in.
    storeCurrentPageData(model, true, true, &layout);
    return done;
}

}  // namespace cx
