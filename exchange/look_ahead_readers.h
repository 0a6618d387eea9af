// Small single-purpose readers that read on from the record being decoded,
// in a copy of the calling reader's state, and stop as soon as they know
// their answer: the chords of a beam group, the next note's duration, a
// tuplet's note count, a slur's span, a tie's partner. Every one of them also
// stops where a plain reader stops: at the end of the system at most.
// CNVReaderStrings gathers the texts of the NIFF string table.
#pragma once

#include <cstdint>

#include "exchange/niff_strings.h"
#include "exchange/staff_reader.h"
#include "exchange/symbol_states.h"

namespace cx {

// Chords of the beam group that starts at the attached chord, in one voice.
class CNVReaderBeam : public CNVReader {
public:
    int beamCount = 0;
    int beamVoice = 0;

    using CNVReader::CNVReader;
    std::uint8_t CountBeamGroup(int voice);
    void OnStem(ChordRecord& chord) override;
    // A beam group never crosses a barline.
    void OnEndOfBar(int style) override;
};

// Duration of the first chord of any voice (0/1 for a grace chord, and when
// the system has none).
class CNVReaderNextNote : public CNVReader {
public:
    CBeatCounter nextDuration;
    int nextVoice = 0;

    using CNVReader::CNVReader;
    CBeatCounter NextDuration();
    void OnStem(ChordRecord& chord) override;
};

// Offers the reading to a tie state for one voice and pitch key until the
// state declines.
class CNVReaderTie : public CNVReader {
public:
    CNiffSymbolStateTie tieState;
    bool startStemSeen = false;

    CNVReaderTie(const ScoreModel& model, int voice, std::uint8_t pitchKey);
    ~CNVReaderTie() override;
    // Always true: only errors raised by the state end the run early.
    bool Run();
    void PreReadNewBlock() override;
    void OnNotehead(ChordRecord& chord, int head) override;
    void OnStem(ChordRecord& chord) override;
    void OnRest(RestRecord& rest) override;
};

// Gives the first symbol state it creates its own handler and stops once
// the handler is done.
class CNVReaderReadAhead : public CNVReader {
public:
    bool handlerAttached = false;

    using CNVReader::CNVReader;
    void QueueEvent(const CNiffEvent& event) override;
    virtual void AttachHandler(CNiffSymbolState& state);
    virtual CNiffSymbolEventHandler* GetHandler() = 0;
    bool IgnoresBarTiming() override { return lookAheadIgnoresBarTiming; }
};

class CNVReaderTuplet : public CNVReaderReadAhead {
public:
    CNiffNodeCounter noteCounter;

    using CNVReaderReadAhead::CNVReaderReadAhead;
    ~CNVReaderTuplet() override;
    std::uint8_t CountNotes();
    CNiffSymbolState& AddTupletState(const TupletRecord& record) override;
    CNiffSymbolEventHandler* GetHandler() override { return &noteCounter; }
};

class CNVReaderSlur : public CNVReaderReadAhead {
public:
    CNiffSymbolMeasure spanMeasure;

    using CNVReaderReadAhead::CNVReaderReadAhead;
    ~CNVReaderSlur() override;
    CBeatCounter MeasureSpan();
    void OnSlur(SlurRecord& record) override;
    CNiffSymbolState& AddSlurState(const SlurRecord& record) override;
    // The slur's length here is its own plus the next note's.
    void ReadSlurRecord(const std::uint8_t* record) override;
    CNiffSymbolEventHandler* GetHandler() override { return &spanMeasure; }
};

// Appends the text of every description that carries a string-table text.
class CNVReaderStrings : public CNVReader {
public:
    NiffStringList* strings = nullptr;

    using CNVReader::CNVReader;
    NiffStringList& Collect(NiffStringList& list);
    void OnText(CNiffDescriptionText& text) override;
};

}  // namespace cx
