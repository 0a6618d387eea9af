// Fingerings of fretted chords, and how they are moved by a number of
// semitones so that the shape stays playable. Two records carry fingerings:
// the grid of a chord symbol (six strings, a base fret and a value per
// string) and a chord on a tablature staff (one head per sounding string with
// its string and fret). CGuitarGrid holds either as a fret per string, moves
// every note, then searches for a cheaper arrangement: the whole shape moved
// across strings, notes outside the instrument's range or the hand's span
// dropped, and dropped notes put back on silent strings inside the shape.
//
// Pitches count semitones above the lowest string's open note; the open
// strings 0 (lowest) .. 5 sound 0, 5, 10, 15, 19, 24 (a four-string bass uses
// the first four). The hand spans 5 frets above the base fret; the highest
// playable pitch is 48.
//
// Damaged records and impossible fingerings raise CNiffWriterError; the
// record being handled is then left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cx {

class CNoteDef;
struct ScoreModel;

constexpr int kHandSpanFrets = 5;
constexpr int kHighestFrettedPitch = 48;
constexpr int kHighestBaseFret = 15;

// Open pitch of a string 0..5; CNiffWriterError for any other.
int openStringPitch(int string);

class CGuitarGrid {
public:
    // n, the number of strings.
    int stringCount = 0;
    // Fret per string (0 open); may leave the fretboard while searching.
    std::vector<int> frets;
    std::vector<std::uint8_t> sounding;
    // Pitches taken off their strings and waiting for a place, in the order
    // taken; the first pendingCount entries are in use.
    std::vector<int> pendingPitches;
    int pendingCount = 0;
    // The record held a usable fingering.
    bool valid = true;

    // n silent open strings.
    explicit CGuitarGrid(int strings);
    CGuitarGrid(const CGuitarGrid& other);
    CGuitarGrid& operator=(const CGuitarGrid& other);
    virtual ~CGuitarGrid() = default;

    // A new object of the same class with the same contents.
    virtual std::unique_ptr<CGuitarGrid> Clone() const;
    // Writes the fingering into the record at offset in the staff's stream;
    // fretted strings are stored relative to the base fret.
    virtual void Store(ScoreModel& model, int staff, std::size_t offset, int baseFret) const;
    // Reads the fingering of the record (frets made absolute).
    virtual void Load(const ScoreModel& model, int staff, std::size_t offset);

    // Copies everything; the string counts must agree and the other's
    // pending count lie within 0..n.
    void Assign(const CGuitarGrid& other);

    // Moves every note by the semitones and finds the playable arrangement;
    // returns the base fret of the hand.
    int Transpose(int semitones);

    int StringPitch(int string) const;
    // The string sounds the pitch.
    void SetStringPitch(int string, int pitch);
    // A sounding string's pitch goes to the pending list and it falls silent.
    void ReleaseString(int string);
    // Adds delta to every fretted sounding string.
    void ShiftFrets(int delta);
    // Every note moves d strings up (down for d < 0) keeping its pitch; notes
    // pushed off the strings become pending.
    void ShiftStrings(int d);
    // The hand's base fret: min(lowest fret - 1, highest fret - 5) over the
    // fretted strings, within 0..15; 0 when none is fretted.
    int BaseFret() const;
    // Releases every string fretted above base + 5 (a negative fret raises
    // the error).
    void ReleaseAboveWindow(int base);
    double ShapeCost() const;
    double Cost() const;
    // Silent strings strictly between the lowest and the highest sounding.
    int GapCount() const;

    // The cheapest arrangement of the grid moved across strings.
    CGuitarGrid FindBestStringShift() const;
    // Tries every order of placing the pending pitches on the gap strings
    // (fretted within base + 1 .. base + 5, or open); returns the cheapest
    // of best and the arrangements found.
    CGuitarGrid PlacePendingNotes(const CGuitarGrid& best, int base) const;

protected:
    int SoundingCount() const;
    int FirstSounding() const;
    int LastSounding() const;
};

// A chord on a tablature staff of 6 or 4 strings.
class CGuitarTabStaffChord : public CGuitarGrid {
public:
    using CGuitarGrid::CGuitarGrid;
    std::unique_ptr<CGuitarGrid> Clone() const override;
    // One head per sounding string in string order; the record is resized in
    // its stream when the head count changes, and a chord left with no
    // sounding string is marked as having none. The base fret is not used.
    void Store(ScoreModel& model, int staff, std::size_t offset, int baseFret) const override;
    // A chord marked as having no fingering (cross heads) is not valid.
    void Load(const ScoreModel& model, int staff, std::size_t offset) override;
};

// Loads a copy of the prototype from the record at offset and, when valid,
// transposes it by the semitones and stores it back.
void refingerChord(ScoreModel& model, int staff, std::size_t offset, int semitones, const CGuitarGrid& prototype);
// The chord-symbol grid at offset, moved by the interval's semitones.
void transposeChordGrid(ScoreModel& model, int staff, std::size_t offset, const CNoteDef& interval);
// The tablature chord at offset (stringCount strings) likewise.
void transposeTabChord(ScoreModel& model, int staff, std::size_t offset, const CNoteDef& interval, int stringCount);

}  // namespace cx
