// One recognised note of a track, its chord entries and its notated values.
//
// Notes live in the note array of their track (TrackRecord) and are added,
// removed and resized only through the note store (trackdoc/track_store.h).
// The records are plain data: the store moves them with memory copies, and a
// copy of a note shares the envelopes and symbol buffers of the original, so
// copying a note that must live on its own means duplicating those.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace cx {

// A sound source traced over blocks; defined by the transcription engine
// (engine/harmonic_group.h). A chord entry owns one as its envelope.
struct HarmonicGroup;

constexpr int kMaxChordEntries = 10;
constexpr int kChordEntryHarmonicRefs = 16;
constexpr int kMaxNoteValues = 64;
constexpr int kMaxExtraNoteValues = 16;

// One notated value of a note, or of a rest standing before it, as the rhythm
// notation writes it. Outside tuplets tupletNormal and tupletActual are 1.
struct NoteValueEntry {
    std::uint8_t valueCode;       // 0 = 1/128 ... 7 = whole, 8 = breve
    std::uint8_t dots;            // 0..3
    std::uint32_t bar;            // bar the value lies in
    std::uint32_t beamOrBars;     // note list: beam mark; rest list: whole bars the rest fills
    std::uint32_t displayFlag;    // kept and copied as it is
    std::uint8_t tupletNormal;    // standard divisions the tuplet replaces
    std::uint8_t tupletActual;    // tuplet notes in that time
    std::uint32_t tupletPosition; // 0 first, 1 inside, 2 last of its tuplet
    std::uint8_t tupletUnitCode;  // value code of one tuplet note; 0 outside tuplets
    // Staff-symbol bytes attached to the value, owned by the note and
    // allocated with std::malloc; null when absent.
    std::uint8_t* symbolBytes;
    std::uint32_t symbolByteCount;
};

// One pitch of a note.
struct ChordEntry {
    float frequency;        // Hz, the fundamental of the pitch
    std::uint8_t pitch;     // 12 log2(32 f / 440) + 9
    std::int32_t amplitude;
    HarmonicGroup* envelope;  // owned by the note; null when none
    std::int32_t harmonicRefs[kChordEntryHarmonicRefs];  // -1 = none
};

// Byte positions inside NoteRecord::confidence.
constexpr int kOverlapConfidence = 0;
constexpr int kMaskingConfidence = 2;
constexpr int kConfidenceDone = 3;

struct NoteRecord {
    float start;       // seconds, as edited, notated and played
    float end;
    float soundStart;  // seconds, the sounding part: the block range of the envelopes
    float soundEnd;
    ChordEntry chordEntries[kMaxChordEntries];
    std::uint8_t chordEntryCount;  // 0..10
    std::int32_t instrumentIndex;  // instrument definition that produced the note; 0 otherwise
    std::uint8_t midiVoice;        // its General MIDI program; 0 otherwise
    NoteValueEntry noteValues[kMaxNoteValues];
    std::int32_t noteValueCount;   // -1 = never notated
    NoteValueEntry extraNoteValues[kMaxExtraNoteValues];  // the rests before the note
    std::int32_t extraNoteValueCount;
    float matchLevels[3];  // attack, sustain and release ratios of the template match
    float chordId;         // index of the chord's first note; -1 none; 100 until grouped
    // Harmonic-group notes: overlapConfidence, 0, maskingConfidence,
    // confidenceDone. Monophonic recognition keeps its template weight here as
    // a float instead.
    std::uint8_t confidence[4];
    std::uint8_t noteFlags;  // working marks
    std::uint8_t staff;
    std::uint8_t voice;

    float templateWeight() const {
        float w;
        std::memcpy(&w, confidence, sizeof w);
        return w;
    }
    void setTemplateWeight(float w) { std::memcpy(confidence, &w, sizeof w); }
};

static_assert(std::is_trivially_copyable_v<NoteRecord>);
static_assert(std::is_trivially_copyable_v<NoteValueEntry>);

}  // namespace cx
