// The tempo and time signature page of the new-track flow ("Please choose the
// Tempo and Time Signature"): the time signature, a fixed metronome tempo or
// a tempo calculated from the performance, and for a file being opened the
// start of the part to import. This is the page's logic without a display:
// the form keeps what each control shows and whether it can be used, takes
// the user's actions and, when the page is finished, stores the choices in
// the document (time signature, metronome state and tempo, import start).
// The dialog in ui/trackdoc shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "trackdoc/new_track_dialogs.h"

namespace cx {

struct TrackDocumentState;

// Controls of the page.
enum TempoDialogControl : int {
    kTempoAdagio = 1034,
    kTempoModerato = 1035,
    kTempoAllegro = 1036,
    kTempoCustom = 1037,
    kTempoCalculated = 1038,
    kTempoEdit = 1249,
    kTempoBpmLabel = 1300,
    kTempoMetronomeAfterFirst = 1278,
    kTempoNoteLabel = 1263,
    kSignatureTwoTwo = 1266,
    kSignatureTwoFour = 1267,
    kSignatureThreeFour = 1268,
    kSignatureFourFour = 1269,
    kSignatureSixEight = 1270,
    kSignatureCommonTime = 1271,
    kSignatureCutTime = 1272,
    kSignatureOther = 1273,
    kSignatureNumeratorList = 1274,
    kSignatureDenominatorList = 1275,
    kTempoPreview = 1262,
    kOpenFromLabel = 1277,
    kOpenFromMinutes = 1250,
    kOpenFromMinutesLabel = 1279,
    kOpenFromSeconds = 1251,
    kOpenFromSecondsLabel = 1281,
    kTempoCancel = 1264,
    kTempoInstrumentPage = 1265,
    kTempoFinish = 1276,
};

// The time signature of a signature radio: numerator, denominator, type flag
// (1: 4/4 drawn as common time, 2/2 as cut time) and the icon beside it.
struct SignatureChoice {
    int control;
    int numerator;
    int denominator;
    int type;
    int icon;
};
const SignatureChoice* signatureChoice(int control);
// The radio of a signature and type flag; kSignatureOther for any other.
int signatureRadioFor(int numerator, int denominator, int type);

// What each control of the page shows.
struct TempoDialogView {
    int tempoRadio = 0;  // 1034 .. 1038
    bool tempoRadiosEnabled = true;
    bool calculatedEnabled = true;
    std::string tempoText;
    bool tempoEditEnabled = false;
    bool bpmLabelEnabled = true;
    bool metronomeAfterFirstChecked = false;
    bool metronomeAfterFirstEnabled = false;
    std::string noteText;
    bool noteEnabled = true;
    int signatureRadio = kSignatureFourFour;  // 1266 .. 1273
    std::string numeratorText;
    std::string denominatorText;
    bool listsEnabled = false;
    bool previewShown = true;
    bool previewEnabled = true;
    bool openFromShown = false;
    bool openFromEnabled = false;
    std::string minutesText;
    std::string secondsText;
    std::string finishButtonText;
};

class TempoDialogForm {
public:
    // Reads the document's signature, tempo and metronome state and the new
    // track flow's inputs (for a file being opened the metronome state
    // becomes 1 at once). The form edits the document given, or the
    // program's.
    TempoDialogForm();
    explicit TempoDialogForm(TrackDocumentState& document);

    const TempoDialogView& view() const { return view_; }
    // The working values: numerator 0 when no valid signature is chosen,
    // tempo 0 when no valid tempo is.
    int numerator() const { return numerator_; }
    int denominator() const { return denominator_; }
    int typeFlag() const { return type_; }
    int tempo() const { return tempo_; }

    // A tempo radio (1034 .. 1036, 1037 Custom, 1038 Calculated).
    void chooseTempo(int control);
    // The custom tempo edit's text changed.
    void tempoTextChanged(const std::string& text);
    void setMetronomeAfterFirst(bool checked);
    // A signature radio (1266 .. 1272, 1273 Other).
    void chooseSignature(int control);
    // The texts of the numerator or denominator list changed.
    void signatureTextChanged(const std::string& numerator, const std::string& denominator);
    void openFromTextChanged(const std::string& minutes, const std::string& seconds);

    // "&Play metronome preview": plays two seconds of clicks at the working
    // signature and tempo, then puts the document's values back; without
    // them tells the user what is missing.
    void playPreview();
    // "&Instrument >" (instrumentPage) or the finish button: the result, or
    // nothing while the page has to stay open (the user has been told why).
    std::optional<TempoDialogResult> finish(bool instrumentPage);
    // "&Cancel" or Escape.
    TempoDialogResult cancel();

private:
    bool openingFile() const;
    void showShortestNote();
    void updateTempoDependents();

    TrackDocumentState* document_;
    TempoDialogView view_;
    int numerator_ = 4;
    int denominator_ = 4;
    int type_ = 0;
    int tempo_ = 120;
};

}  // namespace cx
