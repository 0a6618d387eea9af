// Stands in for the program's plug-in in the plug-in session tests: connects
// to the program's conversation service, opens a session, records a wave
// file into the session folder block by block (rewriting the header's sizes
// after each block, as a recorder does) and tells the program of each block,
// ends the session, waits for the program's two MIDI files, keeps a copy of
// the notes file the program wrote back, and disconnects when the test
// writes a line to its input. Between the blocks it sends the malformed
// pokes a broken or hostile peer could send. Each poke's answer goes to the
// log as "<label> <answer>".
//
// With "finalise" as a fifth argument it stops after three blocks by
// handing the notes file back ("VstMidiFinalised") instead of ending the
// session, first trying to have a file outside the session deleted.
//
// Arguments: the source wave file (16-bit PCM), the session's wave file to
// write, the log file, the path for the copy of the notes file, and
// optionally "finalise".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dde/dde_conversation.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kAnswerLimit = 60s;

std::ofstream logFile;

void note(const std::string& line) { logFile << line << std::endl; }

const char* replyText(cx::DdeReply r) {
    switch (r) {
        case cx::DdeReply::Ack: return "ack";
        case cx::DdeReply::NotProcessed: return "refused";
        default: return "failed";
    }
}

void putU16(std::vector<std::uint8_t>& d, std::size_t at, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        d[at + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        d[at + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

template <class T>
void put(std::vector<std::uint8_t>& d, std::size_t at, T value) {
    std::memcpy(d.data() + at, &value, sizeof value);
}

// A packet: the command name, the payload flag, payloadBytes of payload.
std::vector<std::uint8_t> packet(std::u16string_view command, std::size_t payloadBytes) {
    std::vector<std::uint8_t> d(68 + payloadBytes, 0);
    putU16(d, 0, command);
    put<std::uint32_t>(d, 64, payloadBytes > 0 ? 1u : 0u);
    return d;
}

std::vector<std::uint8_t> newSession(std::int32_t top, std::int32_t bottom, double tempo) {
    auto d = packet(u"VstNewSession", 80);
    put(d, 68 + 64, top);
    put(d, 68 + 68, bottom);
    put(d, 68 + 72, tempo);
    return d;
}

std::vector<std::uint8_t> midiFinalised(const fs::path& notes) {
    auto d = packet(u"VstMidiFinalised", 2 * (notes.u16string().size() + 1));
    putU16(d, 68, notes.u16string());
    return d;
}

std::vector<std::uint8_t> audioWritten(const fs::path& wave, double start, std::int32_t bytes) {
    auto d = packet(u"VstAudioDataWritten", 532);
    putU16(d, 68, wave.u16string());
    put(d, 68 + 520, start);
    put(d, 68 + 528, bytes);
    return d;
}

struct Pcm {
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<char> data;
};

bool readPcm(const fs::path& path, Pcm& pcm) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        std::uint32_t size;
        std::memcpy(&size, b.data() + at + 4, 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            std::memcpy(&pcm.channels, b.data() + at + 10, 2);
            std::memcpy(&pcm.rate, b.data() + at + 12, 4);
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            const std::size_t end = std::min<std::size_t>(b.size(), at + 8 + size);
            pcm.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 8), b.begin() + static_cast<std::ptrdiff_t>(end));
            return pcm.channels > 0 && pcm.rate > 0;
        }
        at += 8 + size + (size & 1u);
    }
    return false;
}

// A 16-bit PCM wave header for dataBytes of data.
void writeHeader(std::fstream& out, const Pcm& pcm, std::uint32_t dataBytes) {
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.seekp(0);
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(pcm.channels);
    u32(pcm.rate);
    u32(pcm.rate * pcm.channels * 2);
    u16(static_cast<std::uint16_t>(pcm.channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) return 2;
    const bool finalise = argc == 6 && std::string(argv[5]) == "finalise";
    const fs::path source = argv[1], wave = argv[2], notesCopy = argv[4];
    logFile.open(argv[3], std::ios::app);
    Pcm pcm;
    if (!readPcm(source, pcm)) {
        note("source unreadable");
        return 3;
    }

    cx::DdeConversation c;
    note(std::string("connect ") + cx::ddeStatusText(c.connect("Cantorixon", "System", kAnswerLimit)));
    auto send = [&](const std::string& label, const std::vector<std::uint8_t>& data) {
        note(label + " " + replyText(c.poke("data", data, kAnswerLimit)));
    };

    send("connect-poke", packet(u"VstCONNECT", 0));
    // The session's payload cut short of its tempo.
    auto shortSession = newSession(4, 4, 120.0);
    shortSession.resize(68 + 76);
    send("short-session", shortSession);
    send("session", newSession(4, 4, 120.0));
    send("second-session", newSession(3, 4, 90.0));

    // The plug-in makes the notes file; the program appends to it.
    const fs::path notes = fs::path(wave).replace_extension(".mid");
    std::ofstream(notes, std::ios::binary).flush();
    std::fstream out(wave, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    writeHeader(out, pcm, 0);
    out.flush();

    // Half a second of audio a block.
    const std::size_t block = std::size_t{pcm.rate} * pcm.channels;
    std::uint32_t written = 0;
    int blocks = 0;
    for (std::size_t at = 0; at < pcm.data.size(); at += block) {
        const std::size_t n = std::min(block, pcm.data.size() - at);
        out.seekp(44 + written);
        out.write(pcm.data.data() + at, static_cast<std::streamsize>(n));
        written += static_cast<std::uint32_t>(n);
        writeHeader(out, pcm, written);
        out.flush();
        send("audio", audioWritten(wave, 0.0, static_cast<std::int32_t>(n)));
        if (finalise && blocks == 2) {
            out.close();
            const fs::path keep = fs::path(argv[3]).parent_path() / "keep.mid";
            std::ofstream(keep) << "not the session's";
            send("finalise-outside", midiFinalised(keep));
            note(std::string("kept ") + (fs::exists(keep) ? "yes" : "no"));
            send("finalise", midiFinalised(notes));
            note(std::string("notes-file-gone ") + (fs::exists(notes) ? "no" : "yes"));
            note("ready");
            std::string go;
            std::getline(std::cin, go);
            send("disconnect", packet(u"VstDisconnect", 0));
            int left = 0;
            for (const fs::path& p : {wave, notes}) left += fs::exists(p) ? 1 : 0;
            note("files-left " + std::to_string(left));
            return 0;
        }
        if (++blocks == 1) {
            // Bytes the file does not hold yet.
            send("past-end", audioWritten(wave, 0.0, static_cast<std::int32_t>(pcm.data.size())));
            // Audio of a file that is not this session's.
            const fs::path other = wave.parent_path() / "other.wav";
            std::fstream o(other, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
            writeHeader(o, pcm, 4);
            o.write("\0\0\0\0", 4);
            o.close();
            send("other-file", audioWritten(other, 0.0, 4));
            fs::remove(other);
            // A file outside the session folder.
            send("outside", audioWritten(fs::temp_directory_path() / "elsewhere.wav", 0.0, 2));
            // The payload cut inside its path.
            auto cut = audioWritten(wave, 0.0, 2);
            cut.resize(68 + 100);
            send("cut-audio", cut);
            // Nothing written: not taken, and the session goes on.
            send("no-bytes", audioWritten(wave, 0.0, 0));
        }
    }
    out.close();
    send("end", packet(u"VstEndSession", 0));

    // The program has finished when its MIDI files are there.
    std::string stem = wave.string();
    stem.resize(stem.size() - 4);
    const fs::path midiNotes = stem + "_MIDINotes.mid", midiBends = stem + "_MIDIBends.mid";
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (!(fs::exists(midiNotes) && fs::exists(midiBends)) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(10ms);
    note(std::string("finished ") + (fs::exists(midiNotes) && fs::exists(midiBends) ? "yes" : "no"));
    std::error_code ec;
    fs::copy_file(notes, notesCopy, fs::copy_options::overwrite_existing, ec);
    note("ready");

    std::string go;
    std::getline(std::cin, go);
    send("disconnect", packet(u"VstDisconnect", 0));
    int left = 0;
    for (const fs::path& p : {wave, notes, midiNotes, midiBends}) left += fs::exists(p) ? 1 : 0;
    note("files-left " + std::to_string(left));
    return 0;
}
