// Saving the score as a wave file: the score rendered by the synthesizer
// through the capture-effect library, checked with sox and a small onset
// detector; and the failures that must leave an earlier file alone.
#include "playback/midi_to_wave.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "common/app_settings.h"
#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "platform/com_registrar.h"
#include "platform/com_server.h"
#include "platform/midi/midi_sequence.h"
#include "platform/midi/soundfont.h"
#include "platform/mmio/multimedia_file.h"
#include "platform/registry.h"
#include "playback/score_midi_writer.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "tests/playback/score_builder.h"
#include "tests/support/recording_ui_bridge.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using namespace test;
using Bytes = std::vector<std::uint8_t>;

// A quarter note lasts 0.5 s at this tempo, so a bar of four takes two seconds; the onset times
// and lengths expected below rest on that.
const std::u16string kQuarter120 = u"\x04 = 120";
constexpr int kMessageWaveNotSaved = 10422;

// A file that cannot be opened gives an empty vector, not an error, so a caller has to check the
// size before it indexes the bytes.
Bytes readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian value: the bytes 10 B1 02 00 (hex) give 0x0002B110, which is 176400. The
// top byte is widened before its shift because a byte of 0x80 or more would otherwise reach the
// sign bit of an int. The caller makes sure that four bytes exist at that offset.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The samples of the data chunk, as one mono energy value per 10 ms.
std::vector<double> energyPer10ms(const Bytes& file) {
    std::vector<double> energy;
    // The samples start after the 12-byte RIFF header, the fmt chunk (8 + 18 bytes) and the 8-byte
    // head of the data chunk: 12 + 26 + 8 = 46. One step is 441 stereo frames of 4 bytes, which is
    // 10 ms at 44100 Hz.
    const std::size_t start = 46, hop = 441 * 4;
    // A last piece shorter than 10 ms is dropped, so the loop stays inside the file and a file of
    // bare headers gives no values.
    for (std::size_t at = start; at + hop <= file.size(); at += hop) {
        double e = 0;
        for (std::size_t i = at; i < at + hop; i += 4) {
            // The cast brings back the sign: the bytes FF FF combine to 65535 and become -1.
            const auto l = static_cast<std::int16_t>(file[i] | (file[i + 1] << 8));
            const auto r = static_cast<std::int16_t>(file[i + 2] | (file[i + 3] << 8));
            const double m = (l + r) / 2.0;
            e += m * m;
        }
        // The mean square over the 441 frames of the step.
        energy.push_back(e / 441);
    }
    return energy;
}

// Seconds where the energy jumps well above the quietest of the 50 ms before
// (silence before the file).
std::vector<double> onsets(const std::vector<double>& e) {
    std::vector<double> found;
    // Needs at least one value, since the maximum is dereferenced. The thresholds below are
    // relative to this peak, so the overall loudness of the SoundFont does not matter.
    const double peak = *std::max_element(e.begin(), e.end());
    std::size_t next = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (i < next) continue;
        // The first five steps compare against silence, which lets a note that sounds right at
        // time 0 count as an onset. From the sixth step on, the reference is the minimum of the
        // five steps before.
        double before = i < 5 ? 0.0 : e[i - 1];
        for (std::size_t k = i >= 5 ? i - 5 : 0; k < i; ++k) before = std::min(before, e[k]);
        // With a peak of 1,000,000 a step must exceed 10,000, and with a quietest earlier step of
        // 2,000 it must also exceed 8 * 2,000 + 100 = 16,100. The first test drops faint noise,
        // the second the slow swell or decay of a note already sounding.
        if (e[i] > peak * 0.01 && e[i] > 8 * before + peak * 1e-4) {
            found.push_back(static_cast<double>(i) * 0.01);
            next = i + 20;  // one onset per 200 ms
        }
    }
    return found;
}

// What soxi says about a file (one of its switches), empty without sox.
std::string soxi(const char* option, const fs::path& file) {
    // The shell starts even when soxi is not installed; its complaint is discarded and the output
    // stays empty, which is how callers detect the missing tool.
    const std::string command = std::string("soxi ") + option + " '" + file.string() + "' 2>/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {};
    char buf[128] = {};
    // The output is gathered piece by piece, then its trailing newlines and spaces are removed so
    // that the result compares equal to plain text such as 44100.
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

struct EscapeKey final : UiStateProvider {
    bool isKeyDown(int) override { return false; }
    // Counts the questions, not the time: the first 40 answers are false and the 41st is true. The
    // count is not reset, so each render needs a fresh object.
    bool isEscapePressed() override { return ++asked > 40; }  // after about a second of audio
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
    int asked = 0;
};

// The export works on process-wide state, so the fixture resets it on both sides of a test. The
// temporary folders and the recording bridge are members and exist before SetUp runs.
class ScoreWaveRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // Without a SoundFont nothing can be rendered, so the test is skipped, not failed. The
        // macro returns from SetUp here, but TearDown still runs.
        if (midi::findSoundFont(&why).empty()) GTEST_SKIP() << "no General MIDI SoundFont: " << why;
        resetAppState();
        appState().dataFolder = dataDir();
        appState().makerAppDataFolder = home.dataHome() / "Quillmark";
        // The render puts its temporary MIDI file in this folder; the last test removes the folder
        // again to make that step fail.
        fs::create_directories(sharedFolder());
        resetInstrumentCatalogue();
        ASSERT_TRUE(loadInstrumentNameTexts());
        resetAppSettings();
        resetScoreMidiState();
        resetScoreDocumentState();
        resetWaveExportState();
    }
    void TearDown() override {
        // One test leaves a title callback here that refers to a local string of its own, which is
        // gone by now.
        resetWaveExportState();
        resetScoreMidiState();
        resetInstrumentCatalogue();
        resetAppSettings();
        resetAppState();
    }

    // Quarter notes at 0, 1, 2 and 3 seconds (a quarter note = 120), the
    // last one a half note: four seconds of music.
    static void loadQuarterNotes() {
        StaffBuilder s;
        s.clef(kClefTreble).key(0).time(4, 5).text(23, kQuarter120);
        // Note and rest take 0.5 s each, so the notes start one second apart. The rests let the
        // sound die down enough for onsets() to see the next attack.
        s.note(kC4, kQuarter).rest(kQuarter).note(kE4, kQuarter).rest(kQuarter).bar();
        s.note(kG4, kQuarter).rest(kQuarter).note(kC5, kHalf).bar(7).finish();
        loadScore({{u"Piano", s}});
    }

    bool boxShown(int id) const { return bridge.sawText(loadResString(id)); }

    // Nothing of a render is left behind: the library unregistered and
    // unloaded, no file open, no temporary file beside the destination.
    void expectCleanAfterRender(const fs::path& folder) {
        // If the classes root does not open, there is no registration to look for and this check
        // is passed over.
        RegistryKey classes, key;
        if (openClassesRoot(classes, false) == kRegistryOk) {
            EXPECT_NE(classes.openSubKey("CLSID\\{29020fe0-3833-4be2-a7f0-42841d4b45f0}", RegistryAccess::Read, key),
                      kRegistryOk);
        }
        EXPECT_FALSE(isServerLoaded(programLibraryFolder() / "libwavetap.so"));
        EXPECT_EQ(mmioOpenFileCount(), 0u);
        // With an error code, a folder that cannot be listed ends the loop at once instead of
        // throwing.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();
    }

    TempHome home;
    TempDir dir;
    RecordingUiBridge bridge;
};

// Checks one render three ways: the header fields byte by byte, the format as sox reads it, and
// the note times found in the samples themselves.
TEST_F(ScoreWaveRender, TheScoreBecomesAWaveFileWithItsNotesWhereTheScoreHasThem) {
    loadQuarterNotes();
    // Starts from unsaved so that an export which marked the score as saved would show in the
    // check further down.
    setScoreSaved(false);
    std::u16string title;
    waveExportState().setScoreWindowTitle = [&](const std::u16string& t) { title = t; };
    const fs::path out = dir / "song.wav";
    ASSERT_TRUE(exportScoreAsWave(out)) << waveExportState().lastErrorLog;

    const Bytes file = readBytes(out);
    ASSERT_GT(file.size(), 46u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // A RIFF size leaves out the 8 bytes of the tag and the size field itself; the data size at 42
    // likewise counts just what follows the 46 header bytes.
    EXPECT_EQ(u32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(file, 16), 18u);
    EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "data");
    EXPECT_EQ(u32(file, 42), file.size() - 46);
    // One second is 44100 frames of two 16-bit channels: 44100 * 4 = 176400 bytes.
    const double seconds = (file.size() - 46) / 176400.0;
    EXPECT_GT(seconds, 4.0);        // the music
    EXPECT_LE(seconds, 4.0 + 2.05);  // and at most the synthesizer's tail

    // A missing sox fails the test but must not reach the branch below, where std::stod would
    // throw on an empty string.
    if (soxi("-r", out).empty()) {
        ADD_FAILURE() << "sox is needed to check the file";
    } else {
        EXPECT_EQ(soxi("-r", out), "44100");
        EXPECT_EQ(soxi("-c", out), "2");
        EXPECT_EQ(soxi("-b", out), "16");
        EXPECT_NEAR(std::stod(soxi("-D", out)), seconds, 0.001);
    }

    const std::vector<double> found = onsets(energyPer10ms(file));
    const std::vector<double> expected = {0.0, 1.0, 2.0, 3.0};
    // Stops on a wrong count, since the loop below indexes both lists together; each onset may
    // then be off by 0.05 s, five steps of the detector.
    ASSERT_EQ(found.size(), expected.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(found[i], expected[i], 0.05) << "note " << i;

    // The render is not the score's saved form; Save uses the wave path.
    EXPECT_FALSE(isScoreSaved());
    EXPECT_EQ(waveExportState().wavePath, out);
    EXPECT_EQ(waveExportState().waveTitle, u"song");
    EXPECT_EQ(title, u"song");
    // The temporary MIDI file of the render is gone with the render.
    EXPECT_FALSE(fs::exists(makeSharedPath("MIDI_WAV")));
    const auto progress = bridge.progressLog();
    ASSERT_FALSE(progress.empty());
    // The caption gives the music's length in whole seconds, rounded down: the
    // last note ends a little before the four seconds in playback form.
    const fs::path played = dir / "played.mid";
    // The score is written again as MIDI to measure the length the caption should show. A length
    // of 3.9 s, for example, is cut to 3 by the cast below.
    ASSERT_TRUE(writeScoreMidiFile(scoreModel(), played, nullptr, nullptr, nullptr, true));
    midi::MidiSequence sequence;
    ASSERT_EQ(midi::readStandardMidiFile(played, sequence), midi::MidiStatus::Ok);
    ASSERT_GT(sequence.lengthSeconds, 3.5);
    ASSERT_LE(sequence.lengthSeconds, 4.0);
    const int whole = static_cast<int>(sequence.lengthSeconds);
    EXPECT_EQ(progress.front(), "show(esc):Saving Wave audio file. This will take " + std::to_string(whole) + " seconds");
    EXPECT_EQ(progress.back(), "close");
    EXPECT_NE(std::find(progress.begin(), progress.end(), "update:100"), progress.end());
    EXPECT_TRUE(bridge.boxes().empty());
    expectCleanAfterRender(dir.path());

    // Rendering again replaces the file.
    ASSERT_TRUE(exportScoreAsWave(out));
    // An equal size shows that the second render replaced the first; appending would have made the
    // file longer.
    EXPECT_EQ(readBytes(out).size(), file.size());
}

TEST_F(ScoreWaveRender, AScoreWithoutNotesGivesAShortValidFile) {
    StaffBuilder s;
    s.clef(kClefTreble).time(4, 5).text(23, kQuarter120).bar(7).finish();
    loadScore({{u"Piano", s}});
    const fs::path out = dir / "empty.wav";
    ASSERT_TRUE(exportScoreAsWave(out)) << waveExportState().lastErrorLog;
    const Bytes file = readBytes(out);
    // Exactly 46 bytes, headers without samples, is accepted too; the two size fields must agree
    // with the file either way.
    ASSERT_GE(file.size(), 46u);
    EXPECT_EQ(u32(file, 4), file.size() - 8);
    EXPECT_EQ(u32(file, 42), file.size() - 46);
    EXPECT_EQ(bridge.progressLog().front(), "show(esc):Saving Wave audio file. This will take 0 seconds");
}

TEST_F(ScoreWaveRender, EscapeEndsTheRenderWithTheAudioSoFar) {
    loadQuarterNotes();
    EscapeKey escape;
    setUiStateProvider(&escape);
    const fs::path out = dir / "cut.wav";
    const bool ok = exportScoreAsWave(out);
    // The provider is a local object, so it is taken out before the assertion below can leave the
    // test.
    setUiStateProvider(nullptr);
    ASSERT_TRUE(ok) << waveExportState().lastErrorLog;
    const Bytes file = readBytes(out);
    const double seconds = (file.size() - 46) / 176400.0;
    // The whole piece would give more than four seconds, so a length under two shows that the key
    // cut the render short; the size fields must still match the shorter file.
    EXPECT_GT(seconds, 0.5);
    EXPECT_LT(seconds, 2.0);
    EXPECT_EQ(u32(file, 4), file.size() - 8);
    EXPECT_EQ(u32(file, 42), file.size() - 46);
    expectCleanAfterRender(dir.path());
}

// Each case puts an earlier file in place, breaks one condition, exports, restores the condition
// and then checks the log, the message and the earlier bytes.
TEST_F(ScoreWaveRender, AFailedRenderIsReportedAndLeavesTheEarlierFileAlone) {
    loadQuarterNotes();
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    auto writeEarlier = [&](const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(earlier.data()), earlier.size());
    };
    struct Case {
        const char* name;
        fs::path destination;
        std::function<void()> arrange;
        std::function<void()> undo;
        std::string logStart;
    };
    const fs::path locked = dir / "locked";
    const fs::path protectedFile = dir / "open" / "protected.wav";
    const fs::path noLibrary = dir / "nolib" / "song.wav";
    const fs::path linkToProtected = dir / "linked" / "song.wav";
    const fs::path protectedBehindLink = dir / "linked" / "real.wav";
    const Case cases[] = {
        {"unwritable folder", locked / "song.wav", [&] { fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec); },
         [&] { fs::permissions(locked, fs::perms::owner_all); },
         "Error opening desitnation file. The destination file is protected."},
        {"read-only file", protectedFile, [&] { fs::permissions(protectedFile, fs::perms::owner_read); },
         [&] { fs::permissions(protectedFile, fs::perms::owner_all); },
         "Error opening desitnation file. The destination file is protected."},
        {"link to a read-only file", linkToProtected,
         [&] {
             // The real file moves aside and a link takes its name. The link's target is a bare
             // file name, which resolves against the link's own folder.
             fs::rename(linkToProtected, protectedBehindLink);
             fs::create_symlink(protectedBehindLink.filename(), linkToProtected);
             fs::permissions(protectedBehindLink, fs::perms::owner_read);
         },
         [&] {
             EXPECT_TRUE(fs::is_symlink(linkToProtected));
             fs::permissions(protectedBehindLink, fs::perms::owner_all);
         },
         "Error opening desitnation file. The destination file is protected."},
        {"missing folder", dir / "absent" / "song.wav", [] {}, [] {},
         "Error opening desitnation file. The directory specification is incorrect."},
        {"no effect library", noLibrary, [&] { waveExportState().libraryFolder = dir / "empty"; },
         [&] { waveExportState().libraryFolder.clear(); }, "WaveTapDMO::WaveTapDMO LoadLibrary() failed. "},
    };
    fs::create_directories(dir / "empty");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing the earlier file creates its parent folder, which would defeat the case of the
        // missing folder.
        if (c.destination.parent_path().filename() != "absent") writeEarlier(c.destination);
        c.arrange();
        bridge.clear();
        EXPECT_FALSE(exportScoreAsWave(c.destination));
        // Undone before the assertion below can leave the test, so that the permissions are back
        // when the temporary folder is cleaned up.
        c.undo();
        // rfind with position 0 tests for a prefix, so the log may go on with further details.
        EXPECT_EQ(waveExportState().lastErrorLog.rfind(c.logStart, 0), 0u) << waveExportState().lastErrorLog;
        // A folder that takes no file is named as the reason, once; any
        // other failure says that the wave file was not saved.
        ASSERT_EQ(bridge.texts().size(), 1u);
        if (c.destination.parent_path() == locked)
            EXPECT_EQ(bridge.texts()[0].rfind("The folder " + locked.string() + " cannot be written.", 0), 0u);
        else
            EXPECT_TRUE(boxShown(kMessageWaveNotSaved));
        if (fs::exists(c.destination.parent_path())) {
            EXPECT_EQ(readBytes(c.destination), earlier);
            expectCleanAfterRender(c.destination.parent_path());
        } else {
            EXPECT_FALSE(fs::exists(c.destination));
        }
        // A failed export must not become the file that Save writes to, and the path has to stay
        // empty from case to case.
        EXPECT_TRUE(waveExportState().wavePath.empty());
    }
}

TEST_F(ScoreWaveRender, AWriteErrorDuringTheRenderIsReportedAndLosesNothing) {
    loadQuarterNotes();
    const fs::path out = dir / "song.wav";
    // Parentheses matter here: this is 1000 bytes of value 7, while braces would make a vector of
    // two elements.
    const Bytes earlier(1000, 7);
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(earlier.data()), earlier.size());
    // Files may not grow past 200 kB: the effect's writes fail part of the way.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Just the soft limit is lowered, so the process may raise it again afterwards. 200 * 1024
    // bytes hold about 1.16 s of audio, well short of the four seconds of music. With SIGXFSZ
    // ignored, a write past the limit returns an error instead of ending the process.
    rlimit small = saved;
    small.rlim_cur = 200 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = exportScoreAsWave(out);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_DFL);
    // Checked after the limit and the signal are restored, so that a failed check cannot leave the
    // later tests restricted.
    EXPECT_FALSE(ok);
    EXPECT_EQ(waveExportState().lastErrorLog.rfind("WaveFile::Close", 0), 0u) << waveExportState().lastErrorLog;
    // The disc is named as the reason, not the file.
    EXPECT_FALSE(boxShown(kMessageWaveNotSaved));
    const auto texts = bridge.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind("There is insufficient disk space", 0), 0u) << texts.back();
    EXPECT_EQ(readBytes(out), earlier);
    expectCleanAfterRender(dir.path());
}

TEST_F(ScoreWaveRender, TheRenderKeepsTheModeOfTheFileItReplacesAndALinkStaysALink) {
    loadQuarterNotes();
    const fs::path real = dir / "real.wav";
    const fs::path link = dir / "link.wav";
    std::ofstream(real) << "old";
    ::chmod(real.c_str(), 0600);
    // Mode 0600 on the real file differs from the usual default, so a replacement made with
    // default permissions would be noticed. The export is given the link, and the new bytes are
    // then read from the real file.
    fs::create_symlink("real.wav", link);
    ASSERT_TRUE(exportScoreAsWave(link));
    EXPECT_TRUE(fs::is_symlink(link));
    const Bytes file = readBytes(real);
    ASSERT_GT(file.size(), 46u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // The struct keyword is needed because stat also names the function called next.
    struct stat st {};
    ::stat(real.c_str(), &st);
    // The mask removes the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    expectCleanAfterRender(dir.path());
}

TEST_F(ScoreWaveRender, AScoreThatCannotBeWrittenAsMidiEndsWithoutTheWaveMessage) {
    loadQuarterNotes();
    fs::remove_all(sharedFolder());  // no folder for the temporary MIDI file
    EXPECT_FALSE(exportScoreAsWave(dir / "song.wav"));
    EXPECT_FALSE(boxShown(kMessageWaveNotSaved));
    EXPECT_FALSE(fs::exists(dir / "song.wav"));
}

}  // namespace
}  // namespace cx
