/*
 * Holds one reader in a function-local static, built on first use, so that it can be installed
 * even during static initialisation.
 */
#include "trackdoc/document_openers.h"

#include <utility>

#include "common/message_boxes.h"

namespace cx {

namespace {
constexpr int kNotAvailableText = 11593;

MidiFileReader& midiReader() {
    static MidiFileReader reader;
    return reader;
}
}  // namespace

void installMidiFileReader(MidiFileReader reader) { midiReader() = std::move(reader); }

int openMidiFile(const std::filesystem::path& path) {
    // Calling an empty std::function would throw.
    if (!midiReader()) {
        showInfoMessage(kNotAvailableText);
        return 0;
    }
    return midiReader()(path);
}

}  // namespace cx
