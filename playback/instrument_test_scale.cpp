#include "playback/instrument_test_scale.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/safe_save.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "playback/playback_port.h"
#include "playback/playback_state.h"
#include "playback/segment_player.h"
#include "playback/midi_file_output.h"
#include "platform/audio/output_presence.h"
#include "platform/midi/midi_port.h"
#include "engine/instruments/instrument_definitions_file.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

namespace {
// The credit text written into the scale's first track.
constexpr int kCreditText = 12313;
constexpr int kSequencerDidNotOpen = 12336;
constexpr int kCouldNotPlay = 12337;
}  // namespace

double writeTestMidiFile(const std::filesystem::path& path, const std::u16string& name, std::uint8_t firstPitch,
                         std::uint8_t lastPitch, double noteLength, int loudness) {
    if (lastPitch < firstPitch) std::swap(firstPitch, lastPitch);
    // A name that is a number is a General MIDI program counted from 1 and
    // sounds the pitches as they stand; a catalogue name gives its program and
    // its pitch offset.
    int program = 0;
    int offset = 0;
    const std::string narrowName = utf16ToUtf8(name);
    char* numberEnd = nullptr;
    const long number = std::strtol(narrowName.c_str(), &numberEnd, 10);
    if (!narrowName.empty() && numberEnd && *numberEnd == '\0') {
        program = static_cast<int>(std::clamp(number - 1, 0L, 127L));
    } else {
        const CatalogueLookup cat = lookUpCatalogueInstrument(name);
        if (cat.midiProgram != kUnknownMidiProgram) {
            program = cat.midiProgram;
            offset = cat.pitchOffset;
        }
    }
    SafeSave save(path);
    if (!save.isOpen()) {
        std::FILE* report = fileOpen(path, kFileAppend, true);
        if (report) fileClose(report);
        return -1.0;
    }
    MidiFileOutput out(save.file());
    out.header(2);
    out.beginTrack();
    out.metaText(0, kMetaCopyright, utf8ToUtf16(loadResString(kCreditText)));
    out.tempo(0, 500000);
    out.endOfTrack(0);
    out.beginTrack();
    out.partTrackOpening(u"Chromatics", 1, -1, program, 0);
    const auto delta = static_cast<std::uint32_t>(std::max(0.0, noteLength * 480.0));
    const int velocity = clampMidiVelocity(loudness);
    for (int p = firstPitch; p <= lastPitch; ++p) {
        const int key = std::clamp(p + offset, 0, 127);
        out.delta(delta);
        out.channelEvent(0x90, 1, key, velocity);
        out.delta(delta);
        out.channelEvent(0x90, 1, key, 0);
    }
    out.endOfTrack(1);
    out.patchTrackLengths();
    if (!out.ok() || !save.commit()) return -1.0;
    return (lastPitch - firstPitch + 1) * 2.0 * noteLength;
}

double generateTestMidiFiles(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                             double noteLength, int loudness) {
    return writeTestMidiFile(makeSharedPath("TempMIDI.mid"), name, firstPitch, lastPitch, noteLength, loudness);
}

namespace {

// The scale that plays: the time (in hundredths of a second of the user-
// interface clock) at which it ends.
struct TestScalePlay {
    bool playing = false;
    std::int64_t untilCs = 0;
};
TestScalePlay& testScale() {
    static TestScalePlay play;
    return play;
}

// Why the playback port cannot sound ("" when it can): no port is open, or
// the port is the software synthesizer and there is no sound output device
// for it to be heard through.
std::string portNotOpenReason(const SegmentPlayer& player) {
    const auto port = player.port();
    if (!port) return "No MIDI output port is open.";
    if (port->info().kind == midi::MidiPortKind::SoftwareSynth && !audio::hasOutputDevice())
        return "No sound output device was found.";
    return {};
}

}  // namespace

bool playMidiFileWithMci(const std::filesystem::path& path, double seconds) {
    PlaybackState& s = playbackState();
    if (isTestScalePlaying()) stopTestScale();
    if (isMidiPlaybackActive(true)) stopMidiPlayback();
    if (!s.playbackPort && !openPlaybackPort(false)) return false;
    SegmentPlayer& player = *s.playbackPort;
    if (const std::string reason = portNotOpenReason(player); !reason.empty()) {
        showErrorText(loadResString(kSequencerDidNotOpen) + "\n\n" + reason);
        return false;
    }
    if (player.LoadMidiFile(path, true) != 0) {
        showErrorText(loadResString(kSequencerDidNotOpen) + "\n\n" + path.string());
        return false;
    }
    // The tracks' and the score's playback load their own files again.
    s.segmentPlayerLoadState = 0;
    if (player.Play() != 0) {
        showErrorText(loadResString(kCouldNotPlay));
        return false;
    }
    showWaitCursor();
    TestScalePlay& play = testScale();
    play.playing = true;
    play.untilCs = getTimeCs() + static_cast<std::int64_t>(std::max(seconds, 0.0) * 100.0) + 100;
    return true;
}

bool isTestScalePlaying() { return testScale().playing; }

bool continueTestScale() {
    const TestScalePlay& play = testScale();
    if (!play.playing) return false;
    if (getTimeCs() < play.untilCs && !isEscapePressed()) return true;
    stopTestScale();
    return false;
}

void stopTestScale() {
    TestScalePlay& play = testScale();
    if (!play.playing) return;
    play.playing = false;
    if (PlaybackState& s = playbackState(); s.playbackPort) s.playbackPort->Stop();
    showArrowCursor();
}

bool playChromaticScale(const std::u16string& name, std::uint8_t firstPitch, std::uint8_t lastPitch,
                        double noteLength, int loudness) {
    const std::filesystem::path path = makeSharedPath("TempMIDI.mid");
    const double seconds = writeTestMidiFile(path, name, firstPitch, lastPitch, noteLength, loudness);
    if (seconds < 0.0) return false;
    return playMidiFileWithMci(path, seconds);
}

}  // namespace cx
