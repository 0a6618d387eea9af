/*
 * Check clears both results and runs one read, in which the overridden handlers note whether a key
 * signature came and where one would belong.
 */
#include "exchange/key_signature_check.h"

#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

bool CNVReaderCheckKeySig::Check() {
    keyPosition.reset();
    keySignatureFound = false;
    Read(0);
    return keySignatureFound;
}

std::size_t CNVReaderCheckKeySig::GetResultPosition() const { return keyPosition.value_or(streamStart); }

void CNVReaderCheckKeySig::OnClef(int shape, int staffStep, int octave) {
    // Only the first clef sets a position, one record length past its start, and not if a time
    // signature has already set one.
    if (!keyPosition) {
        const int length = recordLengthAt(model().stream(staff), current, version());
        keyPosition = current + static_cast<std::size_t>(length);
    }
    CNVReader::OnClef(shape, staffStep, octave);
}

void CNVReaderCheckKeySig::OnKeySignature(int code) {
    if (!(code & 0x40)) keySignatureFound = true;
    CNVReader::OnKeySignature(code);
}

void CNVReaderCheckKeySig::OnTimeSignature(FileExporting::CTimeSig& timeSignature, bool flag) {
    keyPosition = current;
    CNVReader::OnTimeSignature(timeSignature, flag);
}

}  // namespace cx
