// A short pass over the start of a staff: whether a key signature stands
// before the first chord or rest (reading no further than the first system
// break), and where one would stand: just before the last time signature
// ahead of the first note, else after the first clef, else at the start.
#pragma once

#include <cstddef>
#include <optional>

#include "exchange/staff_reader.h"

namespace cx {

class CNVReaderCheckKeySig : public CNVReader {
public:
    bool keySignatureFound = false;
    // Byte offset of the key position found; none at the start of a pass.
    std::optional<std::size_t> keyPosition;

    using CNVReader::CNVReader;

    // Reads from the attached record; true when a key signature was met.
    bool Check();
    // The key position, or the start of the read when none was found.
    virtual std::size_t GetResultPosition() const;

    void OnClef(int shape, int staffStep, int octave) override;
    void OnKeySignature(int code) override;
    void OnTimeSignature(FileExporting::CTimeSig& timeSignature, bool flag) override;
    void OnChord(ChordRecord& chord) override { StopAtNote(); }
    void OnRest(RestRecord& rest) override { StopAtNote(); }
    bool IgnoresBarTiming() override { return true; }

private:
    void StopAtNote() { stop = true; }
};

}  // namespace cx
