// Where NIFF chunks and tags go. An export supplies a NiffOutput that lays
// them out in the file; the chunk and tag writers below give each chunk and
// tag its values, widths and order. Within a list, chunks follow one another
// in the order written, and a tag belongs to the chunk written last. The
// writers do not look at the output's answer: a chunk or tag that cannot be
// written is the output's failure to report.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "exchange/beat_counter.h"

namespace cx {

// One value of a chunk or tag: its width in bits (8, 16 or 32) and the value,
// of which the low bits are written.
struct NiffValue {
    std::uint8_t bits = 8;
    std::int64_t value = 0;
};

class NiffOutput {
public:
    virtual ~NiffOutput() = default;
    // Starts a chunk with a four-character id; the chunk before it ends.
    virtual void chunk(std::string_view id, std::span<const NiffValue> values) = 0;
    // Adds a tag to the chunk written last.
    virtual void tag(int id, std::span<const NiffValue> values) = 0;
};

// Chunks.
void niffWriteClef(NiffOutput& out, int shape, int staffStep, int octave);
// The low bytes of the two halves: top, bottom.
void niffWriteTime(NiffOutput& out, ShortPair value);
void niffWriteKey(NiffOutput& out, int code);
// Fret, then twice the string number.
void niffWriteGuitarTab(NiffOutput& out, int fret, int string);
void niffWriteAccidental(NiffOutput& out, int shape);
void niffWriteAugmentationDot(NiffOutput& out);
void niffWriteArticulation(NiffOutput& out, int shape);
// The barline group of a style, ended by the measure-start time-slice at the
// given time.
void niffWriteBarlines(NiffOutput& out, int style, const CBeatCounter& time);
void niffWriteBeam(NiffOutput& out, int nodesBefore, int nodesAfter);
void niffWriteTie(NiffOutput& out);
void niffWriteSlur(NiffOutput& out);
void niffWriteTuplet(NiffOutput& out);
void niffWriteStem(NiffOutput& out);
void niffWriteHairpin(NiffOutput& out, int direction);
void niffWriteRest(NiffOutput& out, int shape, const CBeatCounter& duration);
void niffWriteNote(NiffOutput& out, int shape, int staffStep, const CBeatCounter& duration);
void niffWriteEventTimeSlice(NiffOutput& out, const CBeatCounter& start);
void niffWriteMeasureTimeSlice(NiffOutput& out, const CBeatCounter& start);
void niffWriteText(NiffOutput& out, std::int32_t stringOffset);
void niffWriteLyric(NiffOutput& out, std::int32_t stringOffset, int verse);
void niffWriteDynamic(NiffOutput& out, int code);
void niffWriteChordSymbol(NiffOutput& out, std::int32_t stringOffset);
void niffWriteGuitarGrid(NiffOutput& out, int fretCount, int stringCount, std::int32_t stringOffset);
// Part description of the setup section: part ID, name and abbreviation
// string offsets, one staff, no MIDI channel or cable, the transposition.
void niffWritePartDescription(NiffOutput& out, int partId, std::int32_t nameOffset, std::int32_t abbreviationOffset,
                              int transpose);

// Tags.
constexpr int kNiffTagPlacement = 1;
constexpr int kNiffTagAnchor = 3;
constexpr int kNiffTagGraceNote = 14;
constexpr int kNiffTagTablature = 16;
constexpr int kNiffTagHeight = 17;
constexpr int kNiffTagId = 18;
constexpr int kNiffTagTimeSignatureFlag = 19;
constexpr int kNiffTagStemPlacement = 22;
constexpr int kNiffTagNodeCount = 28;
constexpr int kNiffTagLineCount = 29;
constexpr int kNiffTagPartId = 32;
constexpr int kNiffTagCueNote = 38;
constexpr int kNiffTagFirstNode = 44;
constexpr int kNiffTagTupletDescription = 45;
constexpr int kNiffTagVoice = 47;
constexpr int kNiffTagWidth = 48;

void niffTagTimeSignatureFlag(NiffOutput& out);
void niffTagCueNote(NiffOutput& out);
// The rational 0/1.
void niffTagGraceNote(NiffOutput& out);
// Nothing when the low 16 bits of the voice are all ones (voice -1).
void niffTagVoice(NiffOutput& out, int voice);
// 0, then 2 for a stem down or 1 for a stem up, then 0.
void niffTagStemPlacement(NiffOutput& out, bool down);
void niffTagFirstNode(NiffOutput& out, int value);
void niffTagTupletDescription(NiffOutput& out, ShortPair ratio, ShortPair span, int bracket);
// Tag 18 with the id, then tag 28 with the node count unless its low 16 bits
// are 0.
void niffTagIdAndNodes(NiffOutput& out, std::int32_t id, std::int32_t nodes);
// Tag 3 with a four-character chunk id ("pghd", "tmsl").
void niffTagAnchor(NiffOutput& out, std::string_view chunkId);
void niffTagPlacement(NiffOutput& out, int x, int y);
// Tag 48 with the width, then tag 17 with the height.
void niffTagSize(NiffOutput& out, int width, int height);
void niffTagPartId(NiffOutput& out, int partId);
void niffTagLineCount(NiffOutput& out, int lines);
void niffTagTablature(NiffOutput& out);

}  // namespace cx
