// The bar and voice clock of every staff reader: where the current bar
// starts, the time signature in force, how far each of the four voices has
// got in the bar, and the time signatures that the coming bars bring.
//
// A voice's latest duration is held as pending and becomes elapsed time only
// when the voice is advanced again: by its next event, or for all voices at
// once at a clef, key or time signature or a barline.
#pragma once

#include <array>
#include <deque>

#include "exchange/beat_counter.h"

namespace cx {

using TimeSignatureQueue = std::deque<FileExporting::CTimeSig>;

struct VoiceTiming {
    CBeatCounter pending;
    CBeatCounter elapsed;

    CBeatCounter End() const { return elapsed.Plus(pending); }
    void Commit();
    void RaiseElapsed(const CBeatCounter& value) { elapsed.RaiseTo(value); }
};

class BarTimingState {
public:
    static constexpr int kVoices = 4;

    CBeatCounter barStart;
    FileExporting::CTimeSig timeSignature;
    // -1/1 after a reset: nothing read yet.
    CBeatCounter barPosition;
    std::array<VoiceTiming, kVoices> voices{};
    // Voice of the latest pending duration; -1 all voices.
    int lastVoice = -1;
    int barNumber = 1;
    // One entry per bar still to come; exactly 0/1 means no change.
    TimeSignatureQueue timeSignatureQueue;

    BarTimingState() { Reset(); }

    void Assign(const BarTimingState& other) { *this = other; }

    void Reset();
    void ResetBar(const CBeatCounter& start);
    void ResetVoices();
    void SetTimeSignature(const FileExporting::CTimeSig& ts);
    void SetTimeSignatureQueue(const TimeSignatureQueue& queue);
    void ApplyQueuedTimeSignature();
    void NextBar();
    // Voice -1 raises every voice.
    void RaisePending(int voice, const CBeatCounter& duration);
    void SnapVoiceToBarPosition(int voice);
    void CommitVoice(int voice, bool sync);
    bool IsBarOpen(bool content) const;
    bool FitsInBar(const CBeatCounter& duration) const;
    CBeatCounter LastVoiceEnd() const;

    // Voice 0..3 (callers pass nothing else); -1 reads as voice 0.
    VoiceTiming& voice(int v) { return voices[static_cast<std::size_t>(v < 0 ? 0 : v & 3)]; }
    const VoiceTiming& voice(int v) const { return voices[static_cast<std::size_t>(v < 0 ? 0 : v & 3)]; }
};

}  // namespace cx
