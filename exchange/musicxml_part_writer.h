// One part of the MusicXML export: the measures and notes of one music
// staff, written by walking its symbol stream record by record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "exchange/bar_timing.h"
#include "exchange/beat_counter.h"

namespace cx {

class MusicXmlWriter;
class CNVReaderIndexer;
struct ScoreModel;

// The numerator of a length rewritten over 4 x divisions (a whole note is
// 4 x divisions); the unscaled numerator when it cannot be rewritten.
std::int32_t durationInDivisions(const CBeatCounter& value, int divisions);

// What the parts of one export share.
struct MusicXmlExportRun {
    int totalBars = 0;
    int firstMeasureNumber = 1;
    // The time signature whole-bar rests are measured by: beats of the
    // note-value code (5 a quarter note); changed by every time signature
    // taken, in any part.
    int barRestBeats = 4;
    int barRestCode = 5;
};

// The clef signs as written.
extern const char* const kClefSignG;
extern const char* const kClefSignF;
extern const char* const kClefSignC;
extern const char* const kClefSignTab;
extern const char* const kClefSignPercussion;

struct ClefSignLine {
    const char* sign = "";
    int line = 0;
};
// Sign and line of a clef type 0..15.
ClefSignLine clefSignAndLine(int type);
// The octaves a clef's octave code (0 none, 1 an octave below, 2 above, 3
// and 4 two octaves) moves the reading, as MusicXML counts them.
int clefOctaveChange(int octaveCode);

struct NotePitch {
    char16_t step = u' ';
    int octave = 0;
};
// The pitch of a staff position (0..31; on a tablature staff the position
// of the tablature pitch) under the clef in force. False outside the range
// the rule covers (the caller then keeps the previous pitch).
bool pitchOfStaffPosition(int position, bool tablature, const char* clefSign, int clefLine, int lineCount,
                          NotePitch& pitch);

class MusicXmlPartWriter {
public:
    MusicXmlPartWriter(MusicXmlWriter& writer, const CNVReaderIndexer& index, MusicXmlExportRun& run);

    // Writes the part element of a music staff (1 .. staffCount - 1), in the
    // divisions of a quarter note given (0: the smallest that times every
    // event of the staff exactly).
    void WritePart(int staff, int divisions = 0);

private:
    struct Head {
        int position = 0;  // 0..31, or the tablature pitch position
        int accidental = 0;
        int string = 0;
        int fret = 0;
    };

    void Validate();
    bool StartsWithPickup() const;
    void Walk();
    void OnBarline(const std::uint8_t* record);
    void OnSystemBreak();
    void OnClef(const std::uint8_t* record);
    void OnKeySignature(const std::uint8_t* record);
    void OnTimeSignature(const std::uint8_t* record);
    void OnChord(const std::uint8_t* record);
    void OnRest(const std::uint8_t* record);
    void OnGroup(const std::uint8_t* record);
    void OnText(const std::uint8_t* record);
    void WriteMeasureBreak(int code);
    void CloseLastMeasure();
    // Completes the voice's unfinished tuplet group with rests in the group.
    void CompleteTuplet(int voice);
    // Before a chord or rest of the written length (1024ths): a tuplet group
    // it would run past is completed first (or, when none of its notes came
    // yet, dropped).
    void EndTupletBefore(int voice, std::int32_t writtenLength);
    // Fills each voice that had notes or rests in the bar up to the bar's end.
    void PadVoicesToBarEnd();
    // Moves the output to where the voice's next note or rest starts;
    // withPrevious: the record stands in the column of the record before it.
    void MoveToVoice(int voice, bool withPrevious);
    // Writes rests of the voice over the length from where the output stands.
    void FillVoice(int voice, const CBeatCounter& length);
    // After a note or rest of the voice: it is under way in the bar, and
    // stands where the note or rest ends.
    void NoteVoiceEnd(int voice);
    // Whether the voice had a note or rest in the bar.
    bool VoiceUnderWay(int voice) const { return (voicesInBar_ & (1u << (voice & 3))) != 0; }

    MusicXmlWriter& w_;
    const ScoreModel& model_;
    const CNVReaderIndexer& index_;
    MusicXmlExportRun& run_;

    // Walk state of the part.
    int staff_ = 0;
    bool tab_ = false;
    int lineCount_ = 5;
    std::size_t offset_ = 0;
    BarTimingState timing_;
    // Bars are counted from 1; a pick-up bar is written as measure 0, so
    // the written numbers are one less.
    int measureNumber_ = 1;
    int numberOffset_ = 0;
    int barsBeforeSystem_ = 1;
    int system_ = 0;
    int divisions_ = 1;
    bool clefKnown_ = false;
    const char* clefSign_ = "";
    int clefLine_ = 0;
    int clefOctaves_ = 0;
    // Per voice: the beams of the last stem of the beam group still open.
    std::array<int, 4> beamLevels_{};
    NotePitch lastPitch_;
    bool noteSeen_ = false;
    bool contentSeen_ = false;
    bool timeTaken_ = false;
    // A time signature has been written in the part.
    bool timeWritten_ = false;
    bool barOverflow_ = false;
    // Bit v: voice v had a note or rest in the bar.
    std::uint8_t voicesInBar_ = 0;
    // Per voice that had one: where its last note or rest in the bar ends.
    std::array<CBeatCounter, 4> voiceEnds_{};
    bool endOfScore_ = false;
    bool measureOpen_ = false;
    bool drum_ = false;
    std::array<std::uint8_t, 32> drumUsed_{};
    std::array<std::int32_t, 32> drumNumbers_{};
};

}  // namespace cx
