// The objects of one page as the layout places them (page dots at 300 dots
// per inch, y downwards) and the stream emission turns them into staff symbol
// records, with the table of symbol boxes the emission fills.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "scoregen/staff_geometry.h"

namespace cx {

constexpr int kMaxPlacedSymbols = 1024;
constexpr int kMaxPlacedNotes = 4096;
constexpr int kMaxPlacedTexts = 1280;
constexpr int kMaxPlacedTextBlocks = 256;
constexpr int kMaxPlacedSlurs = 512;
constexpr int kMaxPlacedHairpins = 512;
constexpr int kMaxPlacedChordDiagrams = 512;
constexpr int kMaxAttachments = 10;
constexpr int kSystemStaffSlots = 65;

// Object states: below kStateWritten the object still waits for its records.
constexpr std::int16_t kStateWritten = 10;
constexpr bool isUnwritten(std::int16_t state) { return state < 6; }
// The work mark of a head left out of the chord being gathered.
constexpr std::int16_t kExcludedFromChord = -1000;
// A text's kind once its record is written.
constexpr std::int16_t kTextWritten = 255;
// Attachment index bit: the text is a PlacedTextBlock.
constexpr std::int32_t kTextBlockFlag = 0x1000;
// The attachment code of a chord symbol or diagram (index: its
// PlacedChordDiagram).
constexpr std::int16_t kAttachmentChordRecord = 176;

// Something an owner (a rest or a head) carries: an accidental, a mark, a
// slur, a wedge, a ratio, a line or a text, by its code.
struct Attachment {
    std::int16_t left = 0, right = 0, top = 0, bottom = 0;
    std::int16_t code = 0;
    std::int32_t index = 0;  // the referenced object; codes 192 and 208..215 carry values
};

// A clef, key or time-signature digit, barline or rest.
struct PlacedSymbol {
    std::int16_t type = 0;  // 1..11 clef, 15 clef repeat, 16/17 key (17 sharps), 32..41 digits,
                            // 42 common, 43 cut, 48..57 barline, 64..71 rest, 74 bar rest
    std::uint32_t value = 0;
    std::int16_t topPosition = 4;  // 4 = top line, 2 per line downwards
    std::int16_t bottomPosition = 12;
    std::int16_t leftX = 0, rightX = 0;
    std::int16_t state = 0;
    std::uint8_t voice = 0;
    std::uint8_t aligned = 0;
    std::int16_t staff = 0;  // 0-based score staff; its stream is staff + 1
    std::int16_t size = 0;   // above 99: small
    std::int16_t lineY = 0, lineSpacing = 0;
    float weight = 0.0f;
    std::uint8_t hidden = 0;
    std::int16_t attachmentCount = 0;
    std::array<Attachment, kMaxAttachments> attachments{};
};

// One note head.
struct PlacedNote {
    std::int16_t leftX = 0, rightX = 0;
    std::int16_t voice = 0;
    std::int16_t topY = 0, bottomY = 0;
    std::int16_t position = 0;  // staff position 0..31; the string on a tablature staff
    std::int32_t valueCode = 0;  // 0..8; 15 the shortest unit
    std::int16_t dots = 0;
    std::int16_t attachmentCount = 0;
    std::array<Attachment, kMaxAttachments> attachments{};
    std::int16_t state = 0;
    std::int16_t staff = 0;
    std::int16_t size = 0;
    std::uint8_t stemDown = 0;
    std::uint8_t beamed = 0;
    std::uint8_t beamBreak = 0;
    std::array<std::int16_t, 4> stemExtents{3, 3, 3, 3};
    std::int16_t workMark = 0;
    std::int16_t lineSpacing = 0;
    std::int8_t crossStaff = 0;  // -1 drawn on the staff above, +1 below
    std::uint8_t fret = 0;
    std::uint8_t cue = 0;
    std::uint8_t grace = 0;
    std::uint8_t headShape = 0;
    float weight = 0.0f;
    // When the event starts: its bar in the score and its tick within that
    // bar. onsetBar -1: not known (the head was not placed from a voice's
    // events), and nothing is concluded from it.
    std::int32_t onsetBar = -1;
    std::int32_t onsetTick = 0;

    int width() const { return rightX - leftX; }
};

struct PlacedSlur {
    std::int16_t leftX = 0, topY = 0, rightX = 0, bottomY = 0;
    std::uint8_t byte3 = 0;  // bytes 3 and 4 of the slur record; byte 3 = 255: unused
    std::uint8_t byte4 = 0;
};

struct PlacedHairpin {
    std::int16_t startX = 0, startY = 0, endX = 0, endY = 0;
    std::int32_t referenceY = 0;
    std::uint8_t opening = 0;  // dots
    std::uint8_t flags = 0;    // bit 0: in use
};

struct PlacedText {
    std::array<char16_t, 16> text{};  // at most 15 characters, zero-terminated
    std::int16_t kind = 0;
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::int16_t referenceY = 0;
    std::uint8_t style = 0;
};

struct PlacedTextBlock {
    std::array<char16_t, 160> text{};  // at most 159 characters, zero-terminated
    std::int16_t kind = 0;
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::int16_t referenceY = 0;
    std::uint8_t style = 0;
};

struct PlacedChordDiagram {
    std::uint8_t baseFret = 255;  // 255: no diagram
    std::array<std::uint8_t, 6> strings{};
    std::array<char16_t, 17> name{};  // at most 16 characters; empty: no name
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    // A chord record a Rescore carries over: its five data bytes are written
    // back as they were (flags, diagram, root, type and bass).
    bool keepData = false;
    std::array<std::uint8_t, 5> keptData{};
};

// The box of a written record on the page, in page dots.
struct SymbolBox {
    std::int16_t left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const SymbolBox&) const = default;
};

// One box per written record, in writing order.
class SymbolBoxTable {
public:
    static constexpr int kCapacity = 4096;
    // Appends a box; at full capacity the last entry is overwritten.
    void add(const SymbolBox& box, float weight = 0.0f);
    // Inserts a box at index, moving later entries up; at full capacity the
    // last entry falls off.
    void insert(int index, const SymbolBox& box, float weight = 0.0f);
    void clear() { count_ = 0; }
    int count() const { return count_; }
    const SymbolBox& box(int i) const { return boxes_[static_cast<std::size_t>(i)]; }
    float weight(int i) const { return weights_[static_cast<std::size_t>(i)]; }

private:
    std::array<SymbolBox, kCapacity> boxes_{};
    std::array<float, kCapacity> weights_{};
    int count_ = 0;
};

// Everything placed on one page; the vectors' sizes are the counts.
struct PlacementContext {
    std::vector<PlacedSymbol> symbols;
    std::vector<PlacedNote> notes;
    std::vector<PlacedText> texts;
    std::vector<PlacedTextBlock> blocks;
    std::vector<PlacedSlur> slurs;
    std::vector<PlacedHairpin> hairpins;
    std::vector<PlacedChordDiagram> diagrams;
    // The staves of the page's systems in system order; staffCount in use.
    std::array<StaffGeometry, kSystemStaffSlots> systemStaves{};
    int systemStaffCount = 0;
};

}  // namespace cx
