// What the playback tests share: the program's folders in a temporary home,
// the playback state put back before and after each test, a clock that the
// test moves (the MIDI player plays by it, fake ports note its times and the
// user-interface clock reads it), MIDI ports the test makes (fakes, or the
// synthesizer on the null audio device), and a check of what a fake port
// heard against the MIDI file it played.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "app/common/app_settings.h"
#include "app/common/app_state.h"
#include "app/common/data_folders.h"
#include "app/common/ui_clock.h"
#include "platform/midi/fake_midi_port.h"
#include "platform/midi/midi_sequence.h"
#include "playback/playback_port.h"
#include "playback/playback_state.h"
#include "playback/score_midi_writer.h"
#include "playback/score_playback.h"
#include "playback/segment_player.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "tests/support/manual_clock.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"
#include "trackdoc/document_timing.h"

namespace cx::test {

using PortEntry = std::pair<midi::MidiPortInfo, std::shared_ptr<midi::MidiOutPort>>;

// The segment player finds exactly these ports.
inline void installPorts(std::vector<PortEntry> ports) {
    PlaybackPortSource& s = playbackPortSource();
    s.enumerate = [ports](std::size_t maxEntries) {
        std::vector<midi::MidiPortInfo> list;
        for (const auto& p : ports) {
            if (list.size() >= maxEntries) break;
            list.push_back(p.first);
        }
        return list;
    };
    s.open = [ports](const midi::MidiPortInfo& info) -> std::shared_ptr<midi::MidiOutPort> {
        for (const auto& p : ports) {
            if (p.first.id == info.id) return p.second;
        }
        return nullptr;
    };
}

class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAll();
        appState().dataFolder = dataDir();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        std::filesystem::create_directories(sharedFolder());
        ASSERT_TRUE(loadInstrumentNameTexts());
        setTimeCsSource([c = clock] { return c->centiseconds(); });
    }
    void TearDown() override { resetAll(); }

    static void resetAll() {
        resetPlaybackState();
        resetScorePlaybackState();
        resetPlaybackPortState();
        resetPlaybackPortSource();
        resetWaveViewPlaybackServices();
        resetScorePlaybackServices();
        setPlaybackPollHost(nullptr);
        setTimeCsSource(nullptr);
        resetScoreMidiState();
        resetScoreDocumentState();
        resetInstrumentCatalogue();
        resetDocumentTiming();
        resetAppSettings();
        resetAppState();
    }

    // The player, on the test's clock, with the ports it finds.
    void startPortsOnTheClock() {
        startPlaybackPorts();
        ASSERT_TRUE(playbackState().playbackPort);
        playbackState().playbackPort->setClock(clock);
    }

    // The player with the one fake port opened on it.
    std::shared_ptr<midi::FakeMidiPort> startWithFakePort() {
        auto port = std::make_shared<midi::FakeMidiPort>("Fake synth", clock);
        installPorts({{{"fake:0", "Fake synth", midi::MidiPortKind::External}, port}});
        startPortsOnTheClock();
        EXPECT_EQ(playbackState().playbackPort->port(), port);
        return port;
    }

    // Seconds as the clock's duration.
    static std::chrono::nanoseconds seconds(double s) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
    }

    static std::filesystem::path playbackFile() { return makeSharedPath(kPlaybackMidiFileName); }

    TempHome home;
    RecordingUiBridge bridge;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

// Note-on (velocity above 0) and note-off messages.
inline bool isNoteOn(const std::vector<uint8_t>& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0; }
inline bool isNoteOff(const std::vector<uint8_t>& m) {
    return m.size() == 3 && ((m[0] & 0xF0) == 0x80 || ((m[0] & 0xF0) == 0x90 && m[2] == 0));
}

// Keys still sounding after the messages, as (channel, key).
inline std::set<std::pair<int, int>> soundingAfter(const std::vector<midi::RecordedMidiMessage>& messages) {
    std::set<std::pair<int, int>> on;
    for (const auto& m : messages) {
        if (isNoteOn(m.bytes)) on.insert({m.bytes[0] & 15, m.bytes[1]});
        else if (isNoteOff(m.bytes)) on.erase({m.bytes[0] & 15, m.bytes[1]});
        else if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 123) {
            std::erase_if(on, [&](const auto& k) { return k.first == (m.bytes[0] & 15); });
        }
    }
    return on;
}

// The largest difference, in seconds, between when the port received each
// message and when the file has it, the first message taken as the start.
// The messages must be the file's events from its first one, in order.
inline double worstTimingOffset(const std::vector<midi::RecordedMidiMessage>& heard, const midi::MidiSequence& file,
                                std::size_t count) {
    double worst = 0;
    if (heard.empty() || file.events.empty()) return 1e9;
    const auto t0 = heard.front().time;
    const double s0 = file.events.front().seconds;
    for (std::size_t i = 0; i < count && i < heard.size() && i < file.events.size(); ++i) {
        EXPECT_EQ(heard[i].bytes, file.events[i].bytes) << "message " << i;
        const double at = std::chrono::duration<double>(heard[i].time - t0).count();
        worst = std::max(worst, std::abs(at - (file.events[i].seconds - s0)));
    }
    return worst;
}

}  // namespace cx::test
