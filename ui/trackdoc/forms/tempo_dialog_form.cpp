/*
 * Turns the user's choices on the tempo and time signature page into document timing, without
 * touching a display. The constructor fills the view from the document and the new-track flow
 * state, and the user's actions then keep the shown texts and the working values in step. An
 * invalid entry is held as zero in numerator_ or tempo_, and playPreview() and finish() check for
 * that zero before going on. The preview borrows the document's timing for one call and puts it
 * back, while finish() stores the choices and returns nothing when the page must stay open.
 */
#include "ui/trackdoc/forms/tempo_dialog_form.h"

#include <cmath>
#include <cstdlib>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/text_helpers.h"
#include "common/ui_state.h"
#include "playback/playback_state.h"
#include "playback/track_playback.h"
#include "rhythm/time_signature.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/import_range.h"
#include "trackdoc/track_store.h"
#include "trackview/bars_and_tempo.h"

namespace cx {

namespace {

constexpr int kShortestNoteText = 11518;
constexpr int kEnterValidText = 11519;
constexpr int kTempoRangeText = 11520;
constexpr int kCalculatedTempoText = 11521;
constexpr int kStartTimeText = 11570;
constexpr int kRecordText = 304;
constexpr int kCreateText = 301;
constexpr int kOpenText = 307;
// Both ends are accepted by tempoTextChanged(): 30 and 240 pass, 29 and 241 do not.
constexpr int kLowestTempo = 30;
constexpr int kHighestTempo = 240;
// The edits are read as integers of at most this many characters.
constexpr std::size_t kNumberChars = 5;

// The type flag is all that separates 4/4 from common time and 2/2 from cut time, so each
// numerator, denominator and type must stay a unique triple: signatureRadioFor() returns the first
// match.
constexpr SignatureChoice kSignatures[] = {
    {kSignatureTwoTwo, 2, 2, 0, 238},     {kSignatureTwoFour, 2, 4, 0, 233},  {kSignatureThreeFour, 3, 4, 0, 234},
    {kSignatureFourFour, 4, 4, 0, 235},   {kSignatureSixEight, 6, 8, 0, 236}, {kSignatureCommonTime, 4, 4, 1, 237},
    {kSignatureCutTime, 2, 2, 1, 232},
};

// The integer of an edit's text: its first characters, digits after any
// blanks; 0 when there are none.
int editInteger(const std::string& text) {
    // Five characters hold at most 99999, so the sum below cannot overflow. The cut comes before
    // blanks are skipped, so blanks use up places: two blanks followed by 1200 read as 120.
    const std::string head = text.substr(0, kNumberChars);
    std::size_t i = 0;
    while (i < head.size() && head[i] == ' ') ++i;
    bool negative = false;
    if (i < head.size() && (head[i] == '-' || head[i] == '+')) negative = head[i++] == '-';
    // Reading stops at the first character that is not a digit: "120.5" gives 120 and "abc" gives
    // 0.
    int value = 0;
    while (i < head.size() && head[i] >= '0' && head[i] <= '9') value = value * 10 + (head[i++] - '0');
    return negative ? -value : value;
}

bool listedNumerator(int n) { return n == 2 || n == 3 || n == 4 || n == 6 || n == 9; }
bool listedDenominator(int d) { return d == 2 || d == 4 || d == 8; }

// Zero means the control has no fixed tempo; chooseTempo() relies on it to ignore foreign ids.
int tempoOfRadio(int control) {
    switch (control) {
        case kTempoAdagio: return 60;
        case kTempoModerato: return 100;
        case kTempoAllegro: return 120;
        default: return 0;
    }
}

// The inverse of tempoOfRadio(). A tempo without its own radio, such as 90, falls to Custom, which
// also opens the edit for it.
int radioOfTempo(int tempo) {
    switch (tempo) {
        case 60: return kTempoAdagio;
        case 100: return kTempoModerato;
        case 120: return kTempoAllegro;
        default: return kTempoCustom;
    }
}

void stopMidiPlaybackWhenRunning() {
    if (isMidiPlaybackActive(false)) stopMidiPlayback();
}

}  // namespace

// The pointer leads into a static table, so it stays valid and is not to be freed. It is null for
// kSignatureOther, which has no row.
const SignatureChoice* signatureChoice(int control) {
    for (const SignatureChoice& c : kSignatures)
        if (c.control == control) return &c;
    return nullptr;
}

int signatureRadioFor(int numerator, int denominator, int type) {
    // Any nonzero type counts as 1. The flag has to match too: 3/4 with type 1 finds no row and
    // becomes Other.
    for (const SignatureChoice& c : kSignatures)
        if (c.numerator == numerator && c.denominator == denominator && c.type == (type != 0 ? 1 : 0)) return c.control;
    return kSignatureOther;
}

TempoDialogForm::TempoDialogForm() : TempoDialogForm(trackDocument()) {}

TempoDialogForm::TempoDialogForm(TrackDocumentState& document) : document_(&document) {
    const DocumentTiming& timing = document.timing;
    numerator_ = timing.timeSignature.numerator;
    denominator_ = timing.timeSignature.denominator;
    type_ = timing.timeSignatureType != 0 ? 1 : 0;
    tempo_ = timing.metronomeTempo;

    view_.signatureRadio = signatureRadioFor(numerator_, denominator_, type_);
    view_.numeratorText = std::to_string(numerator_);
    view_.denominatorText = std::to_string(denominator_);
    view_.listsEnabled = view_.signatureRadio == kSignatureOther;
    view_.tempoText = std::to_string(timing.metronomeTempo);

    // For a file the tempo is calculated and its controls are locked. The view is set by hand
    // because updateTempoDependents() would hide the preview for a calculated tempo, while here it
    // stays visible but disabled.
    if (openingFile()) {
        document.metronomeState = 1;
        view_.tempoRadio = kTempoCalculated;
        view_.metronomeAfterFirstChecked = true;
        view_.tempoRadiosEnabled = false;
        view_.tempoEditEnabled = false;
        view_.bpmLabelEnabled = false;
        view_.metronomeAfterFirstEnabled = false;
        view_.previewShown = true;
        view_.previewEnabled = false;
        const float start = importRangeState().importRangeStart;
        view_.openFromShown = true;
        view_.openFromEnabled = start >= 0.0f;
        // Rounds to the nearest second: 75.6 becomes 76, shown as 1 and 16. A negative start shows
        // 0 and 0 with the fields disabled.
        const int whole = start >= 0.0f ? static_cast<int>(std::trunc(start + 0.5f)) : 0;
        view_.minutesText = std::to_string(whole / 60);
        view_.secondsText = std::to_string(whole % 60);
        view_.noteText.clear();
        view_.noteEnabled = false;
    } else {
        const bool allowed = newTrackFlowState().tempoFromPerformanceAllowed;
        // State 2 is what finish() stores for a fixed tempo; 1 and 0 stand for a calculated one
        // with and without the metronome box checked. When calculating is not allowed, a fixed
        // radio is chosen whatever the state.
        if (document.metronomeState != 2 && allowed) {
            view_.tempoRadio = kTempoCalculated;
            view_.metronomeAfterFirstChecked = document.metronomeState == 1;
        } else {
            view_.tempoRadio = radioOfTempo(timing.metronomeTempo);
        }
        view_.calculatedEnabled = allowed;
        view_.tempoEditEnabled = view_.tempoRadio == kTempoCustom;
        view_.openFromShown = false;
        view_.openFromEnabled = false;
        if (view_.tempoRadio == kTempoCalculated) view_.noteText = loadResString(kCalculatedTempoText);
        else showShortestNote();
        updateTempoDependents();
    }
    const int kind = newTrackFlowState().newTrackInputKind;
    view_.finishButtonText = loadResString(kind == kNewTrackRecord ? kRecordText
                                           : kind == kNewTrackOpenFile ? kOpenText
                                                                       : kCreateText);
}

bool TempoDialogForm::openingFile() const { return newTrackFlowState().newTrackInputKind == kNewTrackOpenFile; }

// Works from tempo_, so callers must set that first.
void TempoDialogForm::showShortestNote() {
    formatString(view_.noteText, static_cast<std::size_t>(-1), loadResString(kShortestNoteText).c_str(),
                 finestSubdivisionForTempo(tempo_));
}

void TempoDialogForm::updateTempoDependents() {
    const bool calculated = view_.tempoRadio == kTempoCalculated;
    view_.metronomeAfterFirstEnabled = calculated;
    view_.previewShown = !calculated;
    view_.previewEnabled = !calculated;
}

void TempoDialogForm::chooseTempo(int control) {
    if (control == kTempoCalculated) {
        if (openingFile()) return;
        view_.tempoRadio = kTempoCalculated;
        view_.noteText = loadResString(kCalculatedTempoText);
        view_.tempoEditEnabled = false;
        updateTempoDependents();
        return;
    }
    if (control == kTempoCustom) {
        view_.tempoRadio = kTempoCustom;
        view_.tempoEditEnabled = true;
        // Reading the kept text again brings back its tempo and replaces the note that Calculated
        // left behind.
        tempoTextChanged(view_.tempoText);
        return;
    }
    const int tempo = tempoOfRadio(control);
    if (tempo == 0) return;
    view_.tempoRadio = control;
    view_.tempoEditEnabled = false;
    // Writing the edit raises its change notification, which takes the tempo
    // and shows the shortest note at it.
    tempoTextChanged(std::to_string(tempo));
}

void TempoDialogForm::tempoTextChanged(const std::string& text) {
    view_.tempoText = text;
    tempo_ = editInteger(text);
    if (tempo_ < kLowestTempo || tempo_ > kHighestTempo) {
        // The typed text stays as it is; the zero alone marks it invalid. Typing 120 passes
        // through 1 and 12, both refused, before it becomes valid.
        tempo_ = 0;
        view_.noteText = loadResString(kTempoRangeText);
    } else {
        showShortestNote();
    }
    updateTempoDependents();
}

void TempoDialogForm::setMetronomeAfterFirst(bool checked) { view_.metronomeAfterFirstChecked = checked; }

void TempoDialogForm::chooseSignature(int control) {
    if (control == kSignatureOther) {
        view_.signatureRadio = kSignatureOther;
        view_.listsEnabled = true;
        // The lists still hold the last signature, so it carries over, but its type flag drops to
        // 0: common time turns into plain 4/4.
        signatureTextChanged(view_.numeratorText, view_.denominatorText);
        return;
    }
    const SignatureChoice* c = signatureChoice(control);
    if (!c) return;
    view_.signatureRadio = control;
    view_.listsEnabled = false;
    numerator_ = c->numerator;
    denominator_ = c->denominator;
    type_ = c->type;
    view_.numeratorText = std::to_string(numerator_);
    view_.denominatorText = std::to_string(denominator_);
}

void TempoDialogForm::signatureTextChanged(const std::string& numerator, const std::string& denominator) {
    view_.numeratorText = numerator;
    view_.denominatorText = denominator;
    const int n = editInteger(numerator);
    const int d = editInteger(denominator);
    if (listedNumerator(n) && listedDenominator(d)) {
        numerator_ = n;
        denominator_ = d;
        type_ = 0;
    } else {
        // The numerator alone marks the pair invalid; denominator_ and type_ keep their last
        // values.
        numerator_ = 0;
    }
}

void TempoDialogForm::openFromTextChanged(const std::string& minutes, const std::string& seconds) {
    view_.minutesText = minutes;
    view_.secondsText = seconds;
}

void TempoDialogForm::playPreview() {
    if (numerator_ == 0 || tempo_ == 0) {
        showInfoMessage(kEnterValidText);
        return;
    }
    DocumentTiming& timing = document_->timing;
    // The whole struct is copied, so the restore at the end covers every timing field. A return
    // added in between would leave the preview's values in the document.
    const DocumentTiming kept = timing;
    timing.timeSignature = {tempo_, numerator_, denominator_};
    timing.metronomeTempo = tempo_;
    // The preview is the first sound the new-track flow makes: without an
    // output device its clicks are silent, and the run's first play says so.
    tellOnceWhenPlaybackIsSilent();
    showWaitCursor();
    stopMidiPlaybackWhenRunning();
    playNotesAsMidi(0.0f, 2.0f, true, false, true, false, 0.0f);
    showArrowCursor();
    timing = kept;
}

std::optional<TempoDialogResult> TempoDialogForm::finish(bool instrumentPage) {
    const bool calculated = view_.tempoRadio == kTempoCalculated;
    // A calculated tempo needs no number, so a zero tempo_ blocks only the fixed choices.
    if (numerator_ == 0 || (tempo_ == 0 && !calculated)) {
        showInfoMessage(kEnterValidText);
        return std::nullopt;
    }
    setTimeSignature(numerator_, denominator_);
    TrackDocumentState& doc = *document_;
    DocumentTiming& timing = doc.timing;
    timing.timeSignatureType = type_;
    if (calculated) {
        doc.metronomeState = view_.metronomeAfterFirstChecked ? 1 : 0;
    } else {
        // The document's tempo is the one the metronome clicks at and the
        // rhythm analysis starts from.
        timing.metronomeTempo = tempo_;
        timing.timeSignature.tempo = tempo_;
        doc.metronomeState = 2;
    }
    ImportRangeState& range = importRangeState();
    if (openingFile() && range.importRangeStart >= 0.0f) {
        // An empty field counts as 0, so minutes "1" with empty seconds give 60.
        const int start = editInteger(view_.minutesText) * 60 + editInteger(view_.secondsText);
        range.importRangeStart = static_cast<float>(start);
        // The start must lie more than a second before the end. For a song of 180.4 seconds, 179
        // passes and 180 is refused with a message naming 3 and 0. Songs shorter than a second
        // skip the test.
        if (range.songDuration >= 1.0f && static_cast<float>(start) >= range.songDuration - 1.0f) {
            const int whole = static_cast<int>(std::trunc(range.songDuration));
            std::string text;
            formatString(text, kBoxTextCapacity, loadResString(kStartTimeText).c_str(), whole / 60, whole % 60);
            showErrorText(text);
            return std::nullopt;
        }
    }
    stopMidiPlaybackWhenRunning();
    return instrumentPage ? kTempoDialogInstrumentPage : kTempoDialogFinished;
}

TempoDialogResult TempoDialogForm::cancel() {
    stopMidiPlaybackWhenRunning();
    return kTempoDialogCancelled;
}

}  // namespace cx
