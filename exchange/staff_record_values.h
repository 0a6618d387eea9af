// The decoded values of chord, rest, tuplet and slur records that a staff
// reader hands to its operations. The bar padders make rests of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "exchange/beat_counter.h"

namespace cx {

class CNVReader;
struct ScoreModel;

// One head of a chord.
struct NoteheadEntry {
    // Staff position: stored position - 12 (tablature: the pitch's position).
    std::int8_t position = 0;
    // String 0..7 on a tablature staff, 255 otherwise.
    std::uint8_t line = 255;
    // Fret on a tablature staff, 0 otherwise.
    std::uint8_t fret = 0;
    // Accidental shape and the second shape (0 when none).
    std::uint8_t accidental = 0;
    std::uint8_t accidental2 = 0;
    // With look-ahead: the head is tied to a following note.
    std::uint8_t tied = 0;
};

// Kind-4 record.
struct ChordRecord {
    CBeatCounter duration;
    int voice = 0;
    int dots = 0;
    std::uint8_t startsAtBarPosition = 0;
    std::uint8_t noteheadShape = 0;
    int headCount = 0;
    std::uint8_t stemDown = 0;
    std::uint8_t beamStart = 0;
    std::uint8_t beamed = 0;
    std::uint8_t small = 0;
    std::uint8_t grace = 0;
    // With look-ahead: chords of the beam group that starts here.
    std::uint8_t beamNoteCount = 0;
    // Bit c - 1 for articulation mark code c.
    std::uint32_t markMask = 0;
    std::vector<NoteheadEntry> heads;
    int staffLineCount = 0;

    // Fills every field from the record. With look-ahead the beam group size
    // and each head's tie answer are found by reading on from the reader's
    // current record.
    void Read(const std::uint8_t* record, CNVReader& reader, int staff, bool lookAhead);
    // The head's vertical step for NIFF.
    int HeadStaffStep(int head) const;
    // The head's line when it has one, else its position.
    std::uint8_t HeadKey(int head) const;
    // The duration that counts in the bar: 0/1 for a grace chord.
    CBeatCounter TimedDuration() const { return grace ? CBeatCounter() : duration; }
};

// Kind-5 record, or a rest made by a bar padder.
struct RestRecord {
    CBeatCounter duration;
    // 0..3; -1 all voices (padding rests).
    int voice = 0;
    int dots = 0;
    std::uint8_t startsAtBarPosition = 0;
    // NIFF rest shape: 2 whole .. 9 a 128th, 12 a multi-bar rest.
    std::uint8_t restShape = 0;
    // Bars of a multi-bar rest; 0 for an ordinary rest.
    int barCount = 0;

    void Read(const std::uint8_t* record, const FileExporting::CTimeSig& timeSignature);
    void InitBarRest(const CBeatCounter& length, int voice);
    void InitPadRest(const CBeatCounter& length, int voice);
};

// NIFF rest shape of a rest whose length has this denominator.
int restShapeForDenominator(std::int32_t denominator);

// Kind-6 record of subtype 0.
struct TupletRecord {
    // Notes of the tuplet over the denominator of the written note value.
    FileExporting::CTimeSig ratio{0, 1, 0};
    // The tuplet's total length in whole notes.
    CBeatCounter span;
    // 7 bracketed, 1 not.
    int bracket = 1;
    // The two voice bits of the record (byte 2 bits 6-7).
    int style = 0;
    // Notes counted by look-ahead; 255 when not counted.
    std::uint8_t noteCount = 255;

    // Returns whether the tuplet was found (with look-ahead: some note was
    // counted). A zero ratio or span raises the error with code 4.
    bool Read(const std::uint8_t* record, int staff, CNVReader& reader, bool lookAhead);
};

// Kind-6 record of subtype 1.
struct SlurRecord {
    CBeatCounter length;
    int voice = 0;
    int placement = 0;
};

}  // namespace cx
