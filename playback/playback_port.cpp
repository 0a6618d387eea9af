/*
 * Creates the segment player, lists the output ports it reports and opens the one the settings
 * select. The player lives in the shared playback state, while the list and the latency live in
 * the port state kept here. Calls must run in the order player, list, open, because the setting is
 * an index into the list and opening needs a player.
 */
#include "playback/playback_port.h"

#include "Unicode/Utils/text_codec.h"
#include "common/app_settings.h"
#include "common/message_boxes.h"
#include "playback/playback_state.h"
#include "playback/segment_player.h"

namespace cx {

namespace {

constexpr int kNoPlayerMessage = 10695;
constexpr float kSynthLatency = 0.04f;
constexpr float kExternalLatency = 0.01f;
// Names hold at most 255 UTF-16 units (256 with the terminator).
constexpr std::size_t kDeviceNameUnits = 255;

// Both the listing and the opening filter through this test, so a port hidden from the list is
// never opened either.
bool isOfferedPort(const PlaybackPortInfo& info) {
    return info.portClass == kPortClassOutput && (info.flags & (kPortFlagExternal | kPortFlagSoftwareSynth)) != 0 &&
           !isOwnMidiPortName(info.name);
}

}  // namespace

PlaybackPortState& playbackPortState() {
    static PlaybackPortState state;
    return state;
}

void resetPlaybackPortState() { playbackPortState() = PlaybackPortState{}; }

bool openPlaybackPort(bool activate) {
    PlaybackState& s = playbackState();
    if (!activate) {
        if (s.playbackPort) {
            // IsPlaying returns 0 while something plays, as a COM-style success code, so 0 is the
            // case that needs a Stop.
            if (s.playbackPort->IsPlaying() == 0) s.playbackPort->Stop();
            s.playbackPort->Shutdown();
            s.playbackPort.reset();
        }
        auto player = std::make_unique<SegmentPlayer>();
        if (player->Initialise() != 0) {
            // The old player is already gone here and the new one was never stored, so the state
            // is left without a player.
            showInfoMessage(kNoPlayerMessage);
            return false;
        }
        s.playbackPort = std::move(player);
        return true;
    }

    if (!s.playbackPort) return false;
    PlaybackPortState& p = playbackPortState();
    const int chosen = appSettings().midiPlaybackDevice;
    if (chosen < 0 || chosen >= static_cast<int>(p.playbackDevices.size())) return false;
    // The match goes by identifier because list indexes and player port indexes differ: if port 0
    // is filtered out, list entry 0 is port 1.
    const std::string& wanted = p.playbackDevices[static_cast<std::size_t>(chosen)].identifier;
    bool opened = false;
    PlaybackPortInfo info;
    for (int i = 0; s.playbackPort->GetPortInfo(i, info) == 0; ++i) {
        if (!isOfferedPort(info) || info.identifier != wanted) continue;
        // A port that fails to open does not end the search; a later one with the same identifier
        // may still open.
        if (s.playbackPort->OpenPort(info) != 0) continue;
        p.playbackPortLatency = (info.flags & kPortFlagSoftwareSynth) ? kSynthLatency : kExternalLatency;
        opened = true;
        break;
    }
    return opened;
}

int enumeratePlaybackPorts() {
    PlaybackState& s = playbackState();
    PlaybackPortState& p = playbackPortState();
    // Without a player, or while it plays, the previous list stays as it is and its size is
    // returned.
    if (!s.playbackPort || s.playbackPort->IsPlaying() == 0) return static_cast<int>(p.playbackDevices.size());
    p.playbackDevices.clear();
    PlaybackPortInfo info;
    for (int i = 0; s.playbackPort->GetPortInfo(i, info) == 0; ++i) {
        if (!isOfferedPort(info)) continue;
        if (static_cast<int>(p.playbackDevices.size()) >= kMaxPlaybackDevices) break;
        std::u16string name = utf8ToUtf16(info.name);
        // Only the displayed name is cut; the identifier used for matching stays whole.
        if (name.size() > kDeviceNameUnits) name.resize(kDeviceNameUnits);
        p.playbackDevices.push_back({std::move(name), info.identifier});
    }
    return static_cast<int>(p.playbackDevices.size());
}

void deletePlaybackPort() {
    PlaybackState& s = playbackState();
    if (!s.playbackPort) return;
    s.playbackPort->Shutdown();
    s.playbackPort.reset();
    s.segmentPlayerState = 0;
}

void startPlaybackPorts() {
    if (openPlaybackPort(false)) {
        enumeratePlaybackPorts();
        openPlaybackPort(true);
    }
    AppSettings& settings = appSettings();
    const int count = static_cast<int>(playbackPortState().playbackDevices.size());
    if (settings.midiPlaybackDevice >= 0 && settings.midiPlaybackDevice < count) return;
    // A remembered device that is gone: the first port takes its place, and
    // is opened, so that what the preferences show is what plays.
    settings.midiPlaybackDevice = 0;
    // With an empty list the setting still becomes 0, but no port is opened.
    if (count > 0) openPlaybackPort(true);
}

}  // namespace cx
