/*
 * Records, edits and plays one in-memory PCM recording per alias, driven by text commands. send()
 * splits a command into words, handles open and close itself and hands other verbs to the device
 * found under the alias. The device first runs update(), which moves captured bytes from the ring
 * into data_ and notices a finished playback. Recording flows through drain() and store();
 * playback writes data_ to a temporary WAVE file and gives that to a WavePlayer. State moves on
 * only when a command arrives. Results are int codes, 0 for success, with any answer in the reply
 * string.
 */
#include "platform/audio/wave_command_device.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/audio/portaudio_backend.h"
#include "platform/audio/wave_player.h"

namespace cx::audio {

namespace {

namespace fs = std::filesystem;

// Seconds of sound the capture ring holds when open names no buffer. At 11025 bytes a second this
// asks for 44100 bytes, before record() applies its upper limit.
constexpr double kDefaultBufferSeconds = 4.0;

// Goes through unsigned char because std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The words of a command: blanks separate them, a double-quoted text is one
// word (without its quotes). False for a quote that is not closed.
bool splitWords(const std::string& command, std::vector<std::string>& words) {
    words.clear();
    std::size_t i = 0;
    while (i < command.size()) {
        while (i < command.size() && std::isspace(static_cast<unsigned char>(command[i]))) ++i;
        if (i >= command.size()) break;
        // A quote counts only at the start of a word: a"b stays one word with its quote. Two
        // quotes side by side give an empty word, and text right after a closing quote starts a
        // new word without a blank.
        if (command[i] == '"') {
            const std::size_t close = command.find('"', i + 1);
            if (close == std::string::npos) return false;
            words.push_back(command.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const std::size_t start = i;
        while (i < command.size() && !std::isspace(static_cast<unsigned char>(command[i]))) ++i;
        words.push_back(command.substr(start, i - start));
    }
    return true;
}

// Accepts digits with an optional leading minus. An empty text, a lone "-", "+3" and "1.5" are
// refused, and out is written only on success.
bool parseNumber(const std::string& text, std::int64_t& out) {
    if (text.empty()) return false;
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-') {
        negative = true;
        i = 1;
    }
    if (i >= text.size()) return false;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        v = v * 10 + (text[i] - '0');
        // Checked after every digit, so v * 10 cannot overflow. The limit of 2^40 also keeps the
        // product in toFrames() inside 64 bits: 2^40 times the highest rate set() takes, 192000,
        // is below 2^58.
        if (v > (std::int64_t{1} << 40)) return false;
    }
    out = negative ? -v : v;
    return true;
}

// Appends the low bytes of v, lowest first, as RIFF wants them: 44100 (0xAC44) in two bytes
// becomes 44 AC.
void putLittle(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Writes a RIFF WAVE file through a temporary file beside it, so that a
// failed write leaves what was there.
bool writeWaveFile(const fs::path& path, const PcmFormat& format, const std::vector<std::uint8_t>& data) {
    // The header stores sizes in 32 bits; this bound keeps 36 + data.size() from wrapping.
    if (data.size() > 0xFFFFFFF0u - 44u) return false;
    std::string header = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36. With 1000 data bytes the field holds 1036 and the file
    // is 1044 bytes long.
    putLittle(header, static_cast<std::uint32_t>(36 + data.size()), 4);
    header += "WAVEfmt ";
    putLittle(header, 16, 4);
    putLittle(header, format.formatTag, 2);
    putLittle(header, format.channels, 2);
    putLittle(header, format.sampleRate, 4);
    putLittle(header, format.avgBytesPerSec, 4);
    putLittle(header, format.blockAlign, 2);
    putLittle(header, format.bitsPerSample, 2);
    header += "data";
    putLittle(header, static_cast<std::uint32_t>(data.size()), 4);
    fs::path temporary = path;
    temporary += ".tmp";
    std::FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size() &&
              (data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size());
    // The call stands before "&& ok" so that it runs even after a failed write; otherwise the file
    // would stay open at fclose. A full disk may show up only here, so both results count before
    // the rename.
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    std::error_code ec;
    // The temporary file lies in the same folder, so the rename stays within one directory and
    // replaces an existing file in one step.
    if (ok) fs::rename(temporary, path, ec);
    if (!ok || ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// The process id keeps two running programs apart and the counter keeps the devices of one program
// apart, as in cx-recorder-1234-1.wav and cx-recorder-1234-2.wav.
fs::path playbackFile() {
    static std::atomic<int> counter{0};
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    return folder / ("cx-recorder-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".wav");
}

}  // namespace

// Success gives an empty text. A code without a case still gives a text that carries its number,
// so the result of a command can be shown without checking it first.
std::string waveCommandErrorText(int code) {
    switch (code) {
        case kWaveCommandOk: return {};
        case kWaveErrorInvalidDeviceId: return "The device number is not valid.";
        case kWaveErrorUnrecognizedKeyword: return "The command holds a word the device does not know.";
        case kWaveErrorUnrecognizedCommand: return "The device does not know this command.";
        case kWaveErrorHardware: return "The sound device reported a problem.";
        case kWaveErrorInvalidDeviceName: return "No device is open under this name.";
        case kWaveErrorOutOfMemory: return "There is not enough memory for the recording.";
        case kWaveErrorMissingCommandString: return "No command was given.";
        case kWaveErrorMissingStringArgument: return "A text is missing after a word of the command.";
        case kWaveErrorBadInteger: return "A number of the command is not a whole number.";
        case kWaveErrorMissingParameter: return "The command needs a further word.";
        case kWaveErrorUnsupportedFunction: return "The device cannot do this.";
        case kWaveErrorFileNotFound: return "The file cannot be found.";
        case kWaveErrorDeviceNotReady: return "The device is not ready.";
        case kWaveErrorOutOfRange: return "The position lies outside the recording.";
        case kWaveErrorFileNotSaved: return "The file could not be saved.";
        case kWaveErrorDuplicateAlias: return "A device is already open under this name.";
        case kWaveErrorBadConstant: return "A value of the command is not one the device takes.";
        case kWaveErrorMissingDeviceName: return "The command names no device.";
        case kWaveErrorBadTimeFormat: return "The device does not know this time format.";
        case kWaveErrorNoClosingQuote: return "A quoted text of the command is not closed.";
        case kWaveErrorNewRequiresAlias: return "A new recording needs a name (alias).";
        case kWaveErrorNonapplicableFunction: return "The command does not apply in the device's present state.";
        case kWaveErrorFilenameRequired: return "The command needs a file name.";
        case kWaveErrorExtraCharacters: return "The command has words left over.";
        case kWaveErrorInputUnsuitable: return "No recording device can record in the present format.";
        case kWaveErrorOutputUnsuitable: return "No playback device can play the present format.";
        default: return "Unknown error (" + std::to_string(code) + ").";
    }
}

// One open device.
class WaveAudioDevice {
public:
    // A buffer length of zero or less falls back to the default. The opener and the output options
    // are kept for the device's whole life.
    WaveAudioDevice(double bufferSeconds, WaveInputOpener opener, OutputStreamOptions output)
        : bufferSeconds_(bufferSeconds > 0.0 ? bufferSeconds : kDefaultBufferSeconds),
          opener_(std::move(opener)),
          output_(output) {}
    // The player is stopped and closed before its file is removed.
    ~WaveAudioDevice() {
        stopRecording();
        stopPlaying();
        std::error_code ec;
        if (!playFile_.empty()) fs::remove(playFile_, ec);
    }

    // Runs one verb, which send() has already put in lower case. update() comes first so that each
    // verb works on the sound captured up to now and on the true mode.
    int command(const std::string& verb, std::vector<std::string> words, std::string& reply) {
        update();
        // "notify" and "wait" change nothing here: every command finishes at once.
        std::vector<std::string> args;
        // Only the comparison is in lower case; the word itself is passed on as typed, because
        // save needs the file name unchanged.
        for (const std::string& w : words) {
            const std::string l = lower(w);
            if (l != "notify" && l != "wait") args.push_back(w);
        }
        if (verb == "play") return play(args);
        if (verb == "record") return record(args);
        // stop() returns nothing, so the comma expression supplies the 0.
        if (verb == "stop") return args.empty() ? (stop(), 0) : kWaveErrorUnrecognizedKeyword;
        if (verb == "pause") return args.empty() ? pause() : kWaveErrorUnrecognizedKeyword;
        if (verb == "resume") return args.empty() ? resume() : kWaveErrorUnrecognizedKeyword;
        if (verb == "seek") return seek(args);
        if (verb == "delete") return erase(args);
        if (verb == "save") return save(args);
        if (verb == "set") return set(args);
        if (verb == "status") return status(args, reply);
        if (verb == "capability") return capability(args, reply);
        if (verb == "info") return info(args, reply);
        // Only the word is checked. Nothing is prepared, since record() and startPlaying() open
        // their devices themselves.
        if (verb == "cue") {
            if (args.size() != 1) return kWaveErrorMissingParameter;
            const std::string l = lower(args[0]);
            return l == "input" || l == "output" ? 0 : kWaveErrorUnrecognizedKeyword;
        }
        return kWaveErrorUnrecognizedCommand;
    }

private:
    // Paused stands for both a held recording and a held playback; pausedRecording_ tells which.
    enum class Mode { Stopped, Recording, Playing, Paused, Seeking };
    enum class TimeFormat { Samples, Milliseconds, Bytes };

    // Whole frames in the recording. Positions and ranges inside this class are counted in frames
    // and turned into bytes only where data_ is touched.
    std::uint64_t length() const { return format_.blockAlign ? data_.size() / format_.blockAlign : 0; }

    // Turns a number of a command into frames, rounding down. In milliseconds at 11025 Hz, 1500
    // becomes 16537 frames; in bytes with 4-byte frames, 10 becomes 2. Callers must refuse
    // negative values first, because the cast would make them huge.
    std::uint64_t toFrames(std::int64_t value) const {
        switch (timeFormat_) {
            case TimeFormat::Samples: return static_cast<std::uint64_t>(value);
            case TimeFormat::Milliseconds:
                return static_cast<std::uint64_t>(value) * format_.sampleRate / 1000;
            case TimeFormat::Bytes: return format_.blockAlign ? static_cast<std::uint64_t>(value) / format_.blockAlign : 0;
        }
        return 0;
    }
    // The way back for replies, also rounding down: 16537 frames at 11025 Hz read as 1499 ms,
    // although 1500 ms led to them.
    std::uint64_t fromFrames(std::uint64_t frames) const {
        switch (timeFormat_) {
            case TimeFormat::Samples: return frames;
            case TimeFormat::Milliseconds: return format_.sampleRate ? frames * 1000 / format_.sampleRate : 0;
            case TimeFormat::Bytes: return frames * format_.blockAlign;
        }
        return 0;
    }
    // Ignores timeFormat_, because the player is driven in milliseconds whatever unit the commands
    // use.
    std::int64_t framesToMs(std::uint64_t frames) const {
        return format_.sampleRate ? static_cast<std::int64_t>(frames * 1000 / format_.sampleRate) : 0;
    }

    // Reads what the capture buffer holds into the recording, and notices a
    // playback that has reached its end.
    void update() {
        if (mode_ == Mode::Recording) drain();
        if (mode_ == Mode::Playing && player_ && !player_->isPlaying()) {
            // The position is set to the requested end rather than read from the player, whose
            // milliseconds would round it.
            position_ = playTo_;
            player_->close();
            mode_ = Mode::Stopped;
        }
    }

    // Moves the whole frames captured since the last call from the ring to store(). Only commands
    // lead here, so while recording they must come more often than the ring takes to fill: the
    // modulo below cannot tell a full lap from no new data.
    void drain() {
        if (!ring_) return;
        std::uint32_t captured = 0;
        if (failed(ring_->getCurrentPosition(&captured, nullptr))) return;
        const std::uint32_t size = ring_->bufferBytes();
        // Adding size before subtracting keeps the unsigned result right after a wrap. With a size
        // of 32000, readOffset_ 30000 and captured 1000, 3000 bytes are waiting.
        std::uint32_t available = (captured + size - readOffset_) % size;
        // A frame that is only partly there is left in the ring for the next call; otherwise all
        // later samples would be shifted.
        available -= available % std::max<std::uint16_t>(format_.blockAlign, 1);
        if (available == 0) return;
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t b1 = 0;
        std::uint32_t b2 = 0;
        if (failed(ring_->lock(readOffset_, available, &p1, &b1, &p2, &b2))) return;
        // The bytes are copied before unlock(), since the pointers hold only while the region is
        // locked. A region that runs over the ring's end comes in two pieces, and the second is
        // appended to the first to restore the order.
        std::vector<std::uint8_t> bytes(static_cast<const std::uint8_t*>(p1), static_cast<const std::uint8_t*>(p1) + b1);
        if (p2) bytes.insert(bytes.end(), static_cast<const std::uint8_t*>(p2), static_cast<const std::uint8_t*>(p2) + b2);
        ring_->unlock(p1, b1, p2, b2);
        // Must move on before store(): that can call stopRecording(), which drains once more and
        // would take the same bytes twice with the old offset.
        readOffset_ = (readOffset_ + available) % size;
        store(bytes);
    }

    // Puts captured bytes at the position, inserted or over what is there.
    void store(std::vector<std::uint8_t>& bytes) {
        const std::uint16_t align = std::max<std::uint16_t>(format_.blockAlign, 1);
        std::uint64_t frames = bytes.size() / align;
        // Cuts the block at the "to" position. With position_ 100, recordTo_ 120 and 30 new
        // frames, 20 are kept; at or past the end none are.
        if (recordTo_ && position_ + frames > *recordTo_) frames = *recordTo_ > position_ ? *recordTo_ - position_ : 0;
        bytes.resize(static_cast<std::size_t>(frames * align));
        // Measured after the cut, so the level describes only sound that goes into the recording.
        level_ = peakLevel(bytes);
        // Kept within the recording so that the iterators below stay valid even if position_ lies
        // past the end.
        const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(position_, length()) * align);
        try {
            if (overwrite_) {
                // The part that fits over existing sound replaces it and the rest is appended. 100
                // bytes written at 950 of a 1000-byte recording replace 50 and add 50.
                const std::size_t over = std::min(bytes.size(), data_.size() - at);
                std::copy_n(bytes.begin(), over, data_.begin() + static_cast<std::ptrdiff_t>(at));
                data_.insert(data_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(over), bytes.end());
            } else {
                // The sound behind the position moves back. As position_ then grows by the
                // inserted frames, the next block lands right after this one.
                data_.insert(data_.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
            }
        } catch (const std::bad_alloc&) {
            // Without memory for the block the recording ends. position_ has not moved yet, so it
            // does not count the lost frames.
            stopRecording();
            mode_ = Mode::Stopped;
            return;
        }
        position_ += frames;
        // Reaching the "to" position ends the recording by itself, without a stop command.
        if (recordTo_ && position_ >= *recordTo_) {
            stopRecording();
            mode_ = Mode::Stopped;
        }
    }

    // Largest distance from silence in a block, 0 for an empty one. 8-bit samples are unsigned
    // around 128, so a byte of 28 gives 100 and the peak is at most 128; 16-bit samples are signed
    // and give at most 32768.
    std::uint32_t peakLevel(const std::vector<std::uint8_t>& bytes) const {
        std::uint32_t peak = 0;
        if (format_.bitsPerSample == 8) {
            for (std::uint8_t b : bytes) peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(b - 128)));
        } else {
            for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
                // Samples are stored low byte first. The value is widened to int before std::abs,
                // because 32768, the size of the lowest sample, does not fit in 16 bits.
                const auto v = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
                peak = std::max<std::uint32_t>(peak, static_cast<std::uint32_t>(std::abs(static_cast<int>(v))));
            }
        }
        return peak;
    }

    // Ends capturing and frees the sound device. It does not touch mode_, which the callers set
    // afterwards. It does nothing harmful when no recording runs, so the destructor can call it in
    // any mode.
    void stopRecording() {
        if (ring_) {
            // The ring stops before the last drain, so that the sound captured up to the stop is
            // kept and nothing arrives behind it. A paused recording was drained when it was
            // paused.
            ring_->stop();
            if (mode_ == Mode::Recording) drain();
        }
        // The buffer goes before the capture device that created it.
        ring_.reset();
        capture_.reset();
        recordTo_.reset();
    }

    void stopPlaying() {
        if (!player_) return;
        // The position has to be read while the player still runs; it is where a later play
        // without "from" goes on.
        if (player_->isPlaying()) position_ = std::min<std::uint64_t>(playPosition(), length());
        player_->stop();
        player_->close();
    }

    // The player's time is taken as counted from the start of the file, so no start position is
    // added. 2000 ms at 11025 Hz is frame 22050, cut to playTo_ so that a late reading cannot pass
    // the requested end.
    std::uint64_t playPosition() const {
        if (!player_) return position_;
        const std::int64_t ms = player_->positionMs();
        const std::uint64_t at = static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)) * format_.sampleRate / 1000;
        return std::min(at, playTo_);
    }

    // Brings every mode back to Stopped. A paused playback needs no step of its own, as pause()
    // has already noted its position.
    void stop() {
        if (mode_ == Mode::Recording || (mode_ == Mode::Paused && pausedRecording_)) stopRecording();
        if (mode_ == Mode::Playing) stopPlaying();
        mode_ = Mode::Stopped;
        // A format set while sound was held may take effect now if the recording turns out to be
        // empty.
        applyPendingFormat();
    }

    int pause() {
        if (mode_ == Mode::Recording) {
            ring_->stop();
            drain();
            pausedRecording_ = true;
            mode_ = Mode::Paused;
        } else if (mode_ == Mode::Playing) {
            // Noted before the player stops, because resume() starts again from position_.
            position_ = playPosition();
            player_->stop();
            pausedRecording_ = false;
            mode_ = Mode::Paused;
        }
        return 0;
    }

    int resume() {
        if (mode_ != Mode::Paused) return 0;
        if (pausedRecording_) {
            std::uint32_t captured = 0;
            ring_->getCurrentPosition(&captured, nullptr);
            readOffset_ = captured;
            if (failed(ring_->start())) {
                stopRecording();
                mode_ = Mode::Stopped;
                return kWaveErrorHardware;
            }
            mode_ = Mode::Recording;
            return 0;
        }
        // A held playback is not continued but begun anew, with a fresh player, from the noted
        // position to the same end.
        return startPlaying(position_, playTo_);
    }

    // "from X" and "to Y" of play, record and delete.
    int range(const std::vector<std::string>& args, std::size_t first, std::optional<std::uint64_t>& from,
              std::optional<std::uint64_t>& to) const {
        // Each word takes the number after it, read in the present time format: in milliseconds at
        // 11025 Hz, "from 1000 to 2000" gives 11025 and 22050. A word given twice keeps the last
        // value. An absent one leaves its optional empty, and the order of the two ends is left to
        // the callers to check.
        for (std::size_t i = first; i < args.size(); ++i) {
            const std::string l = lower(args[i]);
            if (l != "from" && l != "to") return kWaveErrorUnrecognizedKeyword;
            if (i + 1 >= args.size()) return kWaveErrorMissingParameter;
            std::int64_t v = 0;
            if (!parseNumber(args[++i], v) || v < 0) return kWaveErrorBadInteger;
            (l == "from" ? from : to) = toFrames(v);
        }
        return 0;
    }

    int play(const std::vector<std::string>& args) {
        std::optional<std::uint64_t> from;
        std::optional<std::uint64_t> to;
        if (const int e = range(args, 0, from, to)) return e;
        // Recording ends first, so that length() below includes the sound just drained.
        if (mode_ == Mode::Recording || (mode_ == Mode::Paused && pausedRecording_)) stop();
        if (mode_ == Mode::Playing) stopPlaying();
        // Without "from" playback goes on at the present position, and without "to" it runs to the
        // end of the recording.
        const std::uint64_t start = from.value_or(position_);
        const std::uint64_t end = to.value_or(length());
        // An equal start and end pass this check; startPlaying() then only sets the position and
        // plays nothing.
        if (start > length() || end > length() || end < start) return kWaveErrorOutOfRange;
        return startPlaying(start, end);
    }

    // Plays the frames from start up to, but not including, end. play() and resume() both come
    // here, with limits already checked.
    int startPlaying(std::uint64_t start, std::uint64_t end) {
        position_ = start;
        playTo_ = end;
        if (start >= end) {
            mode_ = Mode::Stopped;
            return 0;
        }
        // The name is chosen once per device, but the file is written again for each playback,
        // since data_ may have changed in between.
        if (playFile_.empty()) playFile_ = playbackFile();
        if (!writeWaveFile(playFile_, format_, data_)) return kWaveErrorOutputUnsuitable;
        player_ = std::make_unique<WavePlayer>(output_);
        if (failed(player_->open(playFile_))) {
            player_.reset();
            return kWaveErrorOutputUnsuitable;
        }
        // An end at the recording's own end is passed as -1 instead of a time, because the time is
        // rounded down: 16537 frames at 11025 Hz would become 1499 ms and fall short of the last
        // frames.
        const std::int64_t endMs = end >= length() ? -1 : framesToMs(end);
        if (failed(player_->play(framesToMs(start), endMs, {}))) {
            player_.reset();
            return kWaveErrorHardware;
        }
        mode_ = Mode::Playing;
        return 0;
    }

    int record(const std::vector<std::string>& args) {
        bool overwrite = false;
        std::vector<std::string> rest;
        // "insert" and "overwrite" may stand anywhere among the words and the last one counts;
        // inserting is the default. The other words go to range().
        for (const std::string& a : args) {
            const std::string l = lower(a);
            if (l == "insert") overwrite = false;
            else if (l == "overwrite") overwrite = true;
            else rest.push_back(a);
        }
        std::optional<std::uint64_t> from;
        std::optional<std::uint64_t> to;
        if (const int e = range(rest, 0, from, to)) return e;
        if (from && *from > length()) return kWaveErrorOutOfRange;
        if (mode_ == Mode::Playing || (mode_ == Mode::Paused && !pausedRecording_)) stop();
        // A recording that already runs is left as it is, including its end and its insert or
        // overwrite choice, and the command still succeeds.
        if (mode_ == Mode::Recording) return 0;
        // A held recording is not continued by record: it is closed, its sound stays in data_, and
        // a new capture starts.
        if (mode_ == Mode::Paused) stop();
        applyPendingFormat();
        if (from) position_ = *from;
        // Compared only after "from" has set the position, since that is where the recording will
        // begin.
        if (to && *to <= position_) return kWaveErrorOutOfRange;
        AudioStatus status = AudioStatus::NoDevice;
        // The capture device is opened for each recording and freed by stopRecording(), so it is
        // not held while the recorder stands still.
        capture_ = opener_ ? opener_(input_, &status) : nullptr;
        if (!capture_) return kWaveErrorInputUnsuitable;
        const std::uint32_t align = std::max<std::uint16_t>(format_.blockAlign, 1);
        // The wanted seconds are turned into bytes, held between one frame and half the largest
        // capture buffer. The remainder is then taken off, so that the ring holds whole frames and
        // none is split at its end.
        const auto bytes = static_cast<std::uint32_t>(
            std::max<double>(align, std::min<double>(bufferSeconds_ * format_.avgBytesPerSec, kMaxCaptureBufferBytes / 2)));
        ring_ = capture_->createBuffer(format_, bytes - bytes % align, &status);
        if (!ring_) {
            capture_.reset();
            return kWaveErrorInputUnsuitable;
        }
        std::uint32_t captured = 0;
        ring_->getCurrentPosition(&captured, nullptr);
        // Reading starts where the ring stands now, so that bytes from before this recording are
        // not taken for new ones.
        readOffset_ = captured;
        overwrite_ = overwrite;
        recordTo_ = to;
        if (failed(ring_->start())) {
            ring_.reset();
            capture_.reset();
            return kWaveErrorHardware;
        }
        // Set last, so that a failed start leaves the device stopped with no ring or capture
        // device.
        mode_ = Mode::Recording;
        return 0;
    }

    int seek(const std::vector<std::string>& args) {
        if (args.size() != 2 || lower(args[0]) != "to") return args.empty() ? kWaveErrorMissingParameter
                                                                             : kWaveErrorUnrecognizedKeyword;
        std::uint64_t target = 0;
        const std::string where = lower(args[1]);
        if (where == "start") {
            target = 0;
        } else if (where == "end") {
            target = length();
        } else {
            std::int64_t v = 0;
            if (!parseNumber(args[1], v) || v < 0) return kWaveErrorBadInteger;
            target = toFrames(v);
            // Refused before stop(), so a bad target does not interrupt a running recording or
            // playback. The exact end is allowed, as recording there appends.
            if (target > length()) return kWaveErrorOutOfRange;
        }
        // stop() moves position_ itself when it drains or halts a playback, so the target is
        // stored after it.
        stop();
        position_ = target;
        return 0;
    }

    // Removes the frames from start up to, but not including, end, and stops the device first. An
    // end past the recording is cut to its length, and a range that is empty or runs backwards
    // removes nothing and still succeeds.
    int erase(const std::vector<std::string>& args) {
        std::optional<std::uint64_t> from;
        std::optional<std::uint64_t> to;
        if (const int e = range(args, 0, from, to)) return e;
        stop();
        // Read after stop(), which may have moved the position and lengthened the recording.
        const std::uint64_t start = from.value_or(position_);
        const std::uint64_t end = std::min(to.value_or(length()), length());
        if (start > length()) return kWaveErrorOutOfRange;
        if (end > start) {
            const std::uint16_t align = std::max<std::uint16_t>(format_.blockAlign, 1);
            data_.erase(data_.begin() + static_cast<std::ptrdiff_t>(start * align),
                        data_.begin() + static_cast<std::ptrdiff_t>(end * align));
            // Keeps the position on the same sound. After deleting 100 to 200, position 250
            // becomes 150, a position of 150 inside the gap becomes 100, and 50 stays.
            if (position_ > end) position_ -= end - start;
            else if (position_ > start) position_ = start;
        }
        // stop() could not apply a waiting format while sound was held; the deletion may just have
        // emptied the recording.
        applyPendingFormat();
        return 0;
    }

    // Without a name it writes to the file of the last successful save. A failed save does not
    // change that name.
    int save(const std::vector<std::string>& args) {
        if (args.size() > 1) return kWaveErrorExtraCharacters;
        if (args.empty() && savedFile_.empty()) return kWaveErrorFilenameRequired;
        const fs::path path = args.empty() ? fs::path(savedFile_) : fs::path(args[0]);
        // Takes in what was captured since update(). Saving does not stop the recording.
        if (mode_ == Mode::Recording) drain();
        if (!writeWaveFile(path, format_, data_)) return kWaveErrorFileNotSaved;
        savedFile_ = path.string();
        return 0;
    }

    // The stored bytes have meaning only in the format they were captured in, so format_ changes
    // only while there are none. Otherwise the new format waits here until stop, delete, record or
    // set calls again.
    void applyPendingFormat() {
        if (pendingFormat_ && data_.empty()) {
            format_ = *pendingFormat_;
            pendingFormat_.reset();
        }
    }

    int set(const std::vector<std::string>& args) {
        if (args.empty()) return kWaveErrorMissingParameter;
        // Starts from a format that is still waiting, so that separate commands add up: "set
        // channels 2" and then "set bitspersample 16" give both, even while a recording is held.
        PcmFormat wanted = pendingFormat_.value_or(format_);
        bool formatGiven = false;
        // Several settings may follow one another in a command. Time format and device numbers
        // take effect as they are read, while the sample format is gathered in wanted and applied
        // only after all words were accepted.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string key = lower(args[i]);
            // Reads the number after the current word and moves i onto it, so that the loop goes
            // on behind it.
            auto value = [&](std::int64_t& v) -> int {
                if (i + 1 >= args.size()) return kWaveErrorMissingParameter;
                return parseNumber(args[++i], v) ? 0 : kWaveErrorBadInteger;
            };
            std::int64_t v = 0;
            if (key == "time") {
                if (i + 2 >= args.size() || lower(args[i + 1]) != "format") return kWaveErrorMissingParameter;
                const std::string f = lower(args[i + 2]);
                i += 2;
                if (f == "samples") timeFormat_ = TimeFormat::Samples;
                else if (f == "milliseconds" || f == "ms") timeFormat_ = TimeFormat::Milliseconds;
                else if (f == "bytes") timeFormat_ = TimeFormat::Bytes;
                else return kWaveErrorBadTimeFormat;
            } else if (key == "input" || key == "output") {
                if (const int e = value(v)) return e;
                std::string name;
                const int caps = key == "input" ? waveInputCapabilities(static_cast<int>(v), name)
                                                : waveOutputCapabilities(static_cast<int>(v), name);
                // Only a number past the last device is refused. A negative one gets a different
                // code from the capability functions and is stored, with the same meaning as
                // "any".
                if (caps == kWaveErrorInvalidDeviceId) return kWaveErrorInvalidDeviceId;
                if (key == "input") input_ = static_cast<int>(v);
                else output_device_ = static_cast<int>(v);
            } else if (key == "any") {
                if (i + 1 >= args.size()) return kWaveErrorMissingParameter;
                const std::string which = lower(args[++i]);
                if (which == "input") input_ = -1;
                else if (which == "output") output_device_ = -1;
                else return kWaveErrorUnrecognizedKeyword;
            } else if (key == "channels") {
                if (const int e = value(v)) return e;
                if (v != 1 && v != 2) return kWaveErrorBadConstant;
                wanted.channels = static_cast<std::uint16_t>(v);
                formatGiven = true;
            } else if (key == "samplespersec") {
                if (const int e = value(v)) return e;
                if (v < 1000 || v > 192000) return kWaveErrorBadConstant;
                wanted.sampleRate = static_cast<std::uint32_t>(v);
                formatGiven = true;
            } else if (key == "bitspersample") {
                if (const int e = value(v)) return e;
                if (v != 8 && v != 16) return kWaveErrorBadConstant;
                wanted.bitsPerSample = static_cast<std::uint16_t>(v);
                formatGiven = true;
            } else if (key == "bytespersec" || key == "alignment") {
                // Derived from the other three.
                if (const int e = value(v)) return e;
            } else if (key == "format") {
                if (i + 2 >= args.size() || lower(args[i + 1]) != "tag") return kWaveErrorMissingParameter;
                const std::string tag = lower(args[i + 2]);
                i += 2;
                if (tag != "pcm" && tag != "1") return kWaveErrorBadConstant;
            } else if (key == "audio") {
                if (i + 2 >= args.size()) return kWaveErrorMissingParameter;
                const std::string channel = lower(args[i + 1]);
                const std::string state = lower(args[i + 2]);
                i += 2;
                if ((channel != "all" && channel != "left" && channel != "right") || (state != "on" && state != "off"))
                    return kWaveErrorBadConstant;
            } else {
                return kWaveErrorUnrecognizedKeyword;
            }
        }
        if (formatGiven) {
            // Computed anew from rate, sample size and channels, so that the frame size and bytes
            // per second always match them.
            const PcmFormat f = makePcmFormat(wanted.sampleRate, wanted.bitsPerSample, wanted.channels);
            // Playback and capture rely on format_ staying the same, so a format is refused unless
            // the device is stopped.
            if (mode_ == Mode::Recording || mode_ == Mode::Playing || mode_ == Mode::Paused)
                return kWaveErrorNonapplicableFunction;
            // A recording keeps its format; the new one applies once it is
            // emptied.
            pendingFormat_ = f;
            applyPendingFormat();
        }
        return 0;
    }

    static const char* modeText(Mode m) {
        switch (m) {
            case Mode::Stopped: return "stopped";
            case Mode::Recording: return "recording";
            case Mode::Playing: return "playing";
            case Mode::Paused: return "paused";
            case Mode::Seeking: return "seeking";
        }
        return "not ready";
    }

    // Answers from the state update() has just refreshed, so asking for a status while recording
    // also empties the ring.
    int status(const std::vector<std::string>& args, std::string& reply) {
        if (args.empty()) return kWaveErrorMissingParameter;
        const std::string item = lower(args[0]);
        const std::string second = args.size() > 1 ? lower(args[1]) : std::string();
        // position_ stands still during a playback, so the running player is asked instead. In the
        // other modes position_ is current.
        const std::uint64_t position = mode_ == Mode::Playing ? playPosition() : position_;
        auto only = [&](std::size_t n) { return args.size() == n; };
        if (item == "mode" && only(1)) reply = modeText(mode_);
        else if (item == "position" && only(1)) reply = std::to_string(fromFrames(position));
        else if (item == "length" && only(1)) reply = std::to_string(fromFrames(length()));
        else if ((item == "position" || item == "length") && args.size() == 3 && second == "track") {
            std::int64_t track = 0;
            if (!parseNumber(args[2], track)) return kWaveErrorBadInteger;
            // The whole recording counts as a single track, number 1, so its position and length
            // are those of the recording.
            if (track != 1) return kWaveErrorOutOfRange;
            reply = std::to_string(fromFrames(item == "position" ? position : length()));
        } else if (item == "time" && second == "format" && only(2)) {
            reply = timeFormat_ == TimeFormat::Samples        ? "samples"
                    : timeFormat_ == TimeFormat::Milliseconds ? "milliseconds"
                                                              : "bytes";
        } else if (item == "ready" && only(1)) reply = "true";
        else if (item == "media" && second == "present" && only(2)) reply = "true";
        else if (item == "current" && second == "track" && only(2)) reply = "1";
        else if (item == "number" && args.size() == 3 && second == "of" && lower(args[2]) == "tracks") reply = "1";
        else if (item == "start" && second == "position" && only(2)) reply = "0";
        else if (item == "channels" && only(1)) reply = std::to_string(format_.channels);
        else if (item == "samplespersec" && only(1)) reply = std::to_string(format_.sampleRate);
        else if (item == "bitspersample" && only(1)) reply = std::to_string(format_.bitsPerSample);
        else if (item == "bytespersec" && only(1)) reply = std::to_string(format_.avgBytesPerSec);
        else if (item == "alignment" && only(1)) reply = std::to_string(format_.blockAlign);
        else if (item == "format" && second == "tag" && only(2)) reply = "pcm";
        else if (item == "input" && only(1)) reply = std::to_string(input_);
        else if (item == "output" && only(1)) reply = std::to_string(output_device_);
        else if (item == "level" && only(1)) reply = std::to_string(level_);
        else return args.size() > 3 ? kWaveErrorExtraCharacters : kWaveErrorUnrecognizedKeyword;
        return 0;
    }

    int capability(const std::vector<std::string>& args, std::string& reply) const {
        if (args.empty()) return kWaveErrorMissingParameter;
        std::string item;
        // Joins the words with single blanks, so that a capability of two words can be compared as
        // one text: "CAN" and "Play" become "can play".
        for (const std::string& a : args) item += (item.empty() ? "" : " ") + lower(a);
        if (item == "can eject" || item == "has video") reply = "false";
        else if (item == "can play" || item == "can record" || item == "can save" || item == "compound device" ||
                 item == "has audio" || item == "uses files")
            reply = "true";
        else if (item == "device type") reply = "waveaudio";
        else if (item == "inputs") reply = std::to_string(waveCommandInterface().inputDeviceNames().size());
        else if (item == "outputs") reply = std::to_string(waveCommandInterface().outputDeviceNames().size());
        else return kWaveErrorUnrecognizedKeyword;
        return 0;
    }

    int info(const std::vector<std::string>& args, std::string& reply) const {
        if (args.size() != 1) return args.empty() ? kWaveErrorMissingParameter : kWaveErrorExtraCharacters;
        const std::string item = lower(args[0]);
        if (item == "product") {
            reply = "Wave audio recorder";
        } else if (item == "file") {
            reply = savedFile_;
        } else if (item == "input" || item == "output") {
            std::string name;
            // The number -1, which stands for no chosen device, yields an error code here and so
            // leads to the default text, as does a device that has since gone.
            const int e = item == "input" ? waveInputCapabilities(input_, name) : waveOutputCapabilities(output_device_, name);
            reply = e == 0 ? name : (item == "input" ? "Default input" : "Default output");
        } else {
            return kWaveErrorUnrecognizedKeyword;
        }
        return 0;
    }

    const double bufferSeconds_;
    WaveInputOpener opener_;
    const OutputStreamOptions output_;

    // The format of a new recording until set changes it: 11025 Hz, 8 bits, one channel.
    PcmFormat format_ = makePcmFormat(11025, 8, 1);
    // A format that was set while data_ held sound in the old one; it waits for
    // applyPendingFormat().
    std::optional<PcmFormat> pendingFormat_;
    // The samples of the whole recording without any header, in format_. Its size is kept to whole
    // frames.
    std::vector<std::uint8_t> data_;
    // Where play, record and delete begin unless told otherwise, in frames.
    std::uint64_t position_ = 0;
    Mode mode_ = Mode::Stopped;
    bool pausedRecording_ = false;
    TimeFormat timeFormat_ = TimeFormat::Milliseconds;
    // Number in the list of capture devices; -1 leaves the choice to the opener.
    int input_ = -1;
    int output_device_ = -1;
    // Peak of the last block stored, as "status level" reports it; it keeps its value after the
    // recording ends.
    std::uint32_t level_ = 0;
    std::string savedFile_;

    // Declared before ring_, so that the buffer is destroyed first.
    std::unique_ptr<CaptureDevice> capture_;
    std::unique_ptr<CaptureBuffer> ring_;
    // Byte offset in the ring up to which sound has been taken over.
    std::uint32_t readOffset_ = 0;
    bool overwrite_ = false;
    // Frame at which the recording ends by itself; empty for one that runs until it is stopped.
    std::optional<std::uint64_t> recordTo_;

    std::unique_ptr<WavePlayer> player_;
    // Frame at which the present or held playback ends; resume() needs it again.
    std::uint64_t playTo_ = 0;
    fs::path playFile_;
};

WaveCommandInterface::WaveCommandInterface() = default;
WaveCommandInterface::~WaveCommandInterface() = default;

// Destroying the devices ends their recordings and playbacks and removes their playback files.
// Sound that was not saved is lost.
void WaveCommandInterface::closeAll() { devices_.clear(); }

// Takes effect for devices opened afterwards, since each one receives its own copy when it is
// opened.
void WaveCommandInterface::setInputOpener(WaveInputOpener opener) { opener_ = std::move(opener); }
void WaveCommandInterface::setOutputOptions(const OutputStreamOptions& options) { output_ = options; }

// The order is that of enumerateCaptureDevices(), so an index in this list is the number that "set
// NAME input" takes.
std::vector<std::string> WaveCommandInterface::inputDeviceNames() const {
    std::vector<std::string> names;
    for (const CaptureDeviceInfo& d : enumerateCaptureDevices()) names.push_back(d.description);
    return names;
}

// One entry in every case, because playback goes to the default output; without one the entry
// holds a substitute text.
std::vector<std::string> WaveCommandInterface::outputDeviceNames() const {
    std::string name;
    waveOutputCapabilities(0, name);
    return {name};
}

// The command reads "VERB NAME words...", as in "record rec from 0". The reply is emptied first,
// so a failed command does not leave an earlier answer in it.
int WaveCommandInterface::send(const std::string& command, std::string& reply) {
    reply.clear();
    std::vector<std::string> words;
    if (!splitWords(command, words)) return kWaveErrorNoClosingQuote;
    if (words.empty()) return kWaveErrorMissingCommandString;
    const std::string verb = lower(words[0]);
    if (verb == "open") {
        // open new type waveaudio alias NAME [buffer SECONDS] [notify] [wait]
        if (words.size() < 2) return kWaveErrorMissingDeviceName;
        // Only new, empty recordings can be opened; any other word here, such as a file name, is
        // refused.
        if (lower(words[1]) != "new") return kWaveErrorUnsupportedFunction;
        std::string type;
        std::string alias;
        double buffer = kDefaultBufferSeconds;
        for (std::size_t i = 2; i < words.size(); ++i) {
            const std::string key = lower(words[i]);
            // These words stand alone, while the ones below take the next word as their value. The
            // pairs may come in any order.
            if (key == "notify" || key == "wait" || key == "shareable") continue;
            if (i + 1 >= words.size()) return kWaveErrorMissingParameter;
            if (key == "type") {
                type = lower(words[++i]);
            } else if (key == "alias") {
                alias = lower(words[++i]);
            } else if (key == "buffer") {
                std::int64_t v = 0;
                // Whole seconds only, from 1 upwards; record() limits the size of the ring later.
                if (!parseNumber(words[++i], v) || v <= 0) return kWaveErrorBadInteger;
                buffer = static_cast<double>(v);
            } else {
                return kWaveErrorUnrecognizedKeyword;
            }
        }
        // A command without a type ends here too, as type is then still empty.
        if (type != "waveaudio") return kWaveErrorInvalidDeviceName;
        if (alias.empty()) return kWaveErrorNewRequiresAlias;
        // Names are compared in lower case, so "Rec" and "rec" are the same device. The device
        // already open is left untouched.
        if (devices_.count(alias)) return kWaveErrorDuplicateAlias;
        WaveInputOpener opener = opener_;
        if (!opener) {
            opener = [](int input, AudioStatus* status) -> std::unique_ptr<CaptureDevice> {
                if (input < 0) return createCaptureDevice("", status);
                // The list is read anew at each recording, so a number whose device has since been
                // unplugged can lie past the end and gives NoDevice.
                const std::vector<CaptureDeviceInfo> list = enumerateCaptureDevices();
                if (static_cast<std::size_t>(input) >= list.size()) {
                    if (status) *status = AudioStatus::NoDevice;
                    return nullptr;
                }
                return createCaptureDevice(list[static_cast<std::size_t>(input)].id, status);
            };
        }
        try {
            devices_[alias] = std::make_unique<WaveAudioDevice>(buffer, std::move(opener), output_);
        } catch (const std::bad_alloc&) {
            return kWaveErrorOutOfMemory;
        }
        return 0;
    }
    if (words.size() < 2) return kWaveErrorMissingDeviceName;
    const std::string alias = lower(words[1]);
    if (verb == "close") {
        if (words.size() > 2) return kWaveErrorExtraCharacters;
        if (alias == "all") {
            devices_.clear();
            return 0;
        }
        // Erasing destroys the device, which stops it first; a name that is not open erases
        // nothing and gives the error.
        return devices_.erase(alias) ? 0 : kWaveErrorInvalidDeviceName;
    }
    auto it = devices_.find(alias);
    if (it == devices_.end()) return kWaveErrorInvalidDeviceName;
    // The verb and the name are taken off, so the device sees only the words behind them.
    return it->second->command(verb, std::vector<std::string>(words.begin() + 2, words.end()), reply);
}

// Made at the first call and shared by the whole process, so every caller sees the same open
// names.
WaveCommandInterface& waveCommandInterface() {
    static WaveCommandInterface commands;
    return commands;
}

// Gives the name of a capture device, empty on failure. A negative number gets a code of its own,
// which lets set() accept it while refusing a number past the end.
int waveInputCapabilities(int device, std::string& name) {
    name.clear();
    if (device < 0) return kWaveErrorNonapplicableFunction;
    const std::vector<CaptureDeviceInfo> list = enumerateCaptureDevices();
    if (static_cast<std::size_t>(device) >= list.size()) return kWaveErrorInvalidDeviceId;
    name = list[static_cast<std::size_t>(device)].description;
    return 0;
}

int waveOutputCapabilities(int device, std::string& name) {
    name.clear();
    if (device < 0) return kWaveErrorNonapplicableFunction;
    if (device > 0) return kWaveErrorInvalidDeviceId;
    name = detail::portAudioDefaultOutputName();
    // Device 0 counts as valid even when there is no default output, so the call still succeeds,
    // with this text as the name.
    if (name.empty()) name = "No output device";
    return 0;
}

}  // namespace cx::audio
