// The staff readers that serve the MusicXML export: the divisions of a part,
// the drum sounds of a percussion staff, whether a voice's next stem goes on
// with a beam, and the lyrics and other texts that belong to a chord or rest.
#pragma once

#include <array>
#include <cstdint>

#include "exchange/lyric_list.h"
#include "exchange/staff_reader.h"

namespace cx {

class MusicXmlWriter;
class CNVReaderIndexer;

// Reads every system of a staff in turn, each with the time signatures of
// its bars from the index, so that a pass over the whole staff keeps the
// same bar timing as the export.
void readStaffBySystems(CNVReader& reader, const CNVReaderIndexer& index, int staff);

// The smallest number of divisions per quarter note in which every chord
// (grace chords left out) and rest of the staff, after the voices' tuplet
// ratios, is a whole number.
class CNVReaderDivisionsCalculator : public CNVReader {
public:
    std::int32_t denominatorMultiple = 1;

    using CNVReader::CNVReader;
    int Divisions(const CNVReaderIndexer& index, int staff);
    void AdvanceAfterChord(ChordRecord& chord) override;
    void AdvanceAfterRest(RestRecord& rest) override;

private:
    void Count(const CBeatCounter& duration, int voice);
};

// Numbers the staff positions that carry noteheads on a percussion staff:
// 1, 2, 3 ... in ascending position order, -1 for unused positions.
class CNVReaderDrumSoundEnumerator : public CNVReader {
public:
    std::array<std::uint8_t, 32>* usedPositions = nullptr;
    std::array<std::int32_t, 32>* soundNumbers = nullptr;
    std::int32_t soundCount = 1;

    using CNVReader::CNVReader;
    // Returns the number of sounds plus 1. An error for a staff that is not
    // a percussion staff, or a notehead outside positions 0..31.
    int Enumerate(const CNVReaderIndexer& index, int staff, std::array<std::uint8_t, 32>& used,
                  std::array<std::int32_t, 32>& numbers);
    void OnNotehead(ChordRecord& chord, int head) override;
};

// Whether the voice's next stem after the attached chord continues a beam,
// and how many beams that stem has (1 an eighth .. 5 a 128th).
class CNVReaderNextBeam : public CNVReader {
public:
    std::int32_t targetVoice = 0;
    std::uint8_t continuesBeam = 0;
    int nextBeams = 0;

    using CNVReader::CNVReader;
    bool NextStemContinuesBeam(int voice);
    void OnStem(ChordRecord& chord) override;
};

// Reads on from the record after a chord or rest until the next bar end,
// clef, key or time signature, stem or rest: the texts met belong to it.
class CNVReaderSpecificText : public CNVReader {
public:
    using CNVReader::CNVReader;
    void OnEndOfBar(int style) override;
    void OnClef(int shape, int staffStep, int octave) override;
    void OnKeySignature(int code) override;
    void OnTimeSignature(FileExporting::CTimeSig& timeSignature, bool flag) override;
    void OnStem(ChordRecord& chord) override;
    void OnRest(RestRecord& rest) override;
};

// The lyric list whose visit writes a MusicXML lyric.
class CMXMLLyricList : public CNVLyricList {
public:
    MusicXmlWriter* writer = nullptr;

protected:
    void Visit(CNiffDescriptionTextLyric& lyric) override;
};

class CNVReaderLyrics : public CNVReaderSpecificText {
public:
    CMXMLLyricList lyrics;

    using CNVReaderSpecificText::CNVReaderSpecificText;
    void OnText(CNiffDescriptionText& text) override;
};

// Writes the directions, dynamics, words and harmony of the texts met;
// guitar grids are not exported.
class CNVReaderRelativeText : public CNVReaderSpecificText {
public:
    MusicXmlWriter* writer = nullptr;

    using CNVReaderSpecificText::CNVReaderSpecificText;
    void OnText(CNiffDescriptionText& text) override;
    void OnGuitarChord(const std::uint8_t* record) override;
    void OnGuitarGrid(const std::uint8_t* record) override {}
};

// Whether a staff is written as a percussion part: not tablature, and fewer
// than 4 lines or a percussion instrument by its name.
bool isPercussionStaff(const ScoreModel& model, int staff);

}  // namespace cx
