// The score's tool dialogs in the running program: Transpose opens by its
// command over a generated score, moves the notes by the chosen interval in
// one undo step and the MusicXML export spells them in the new key; Cancel
// changes nothing. Pictures of the dialogs go to the build's "screenshots"
// folder.
#include <QComboBox>
#include <QRadioButton>
#include <fstream>
#include <regex>
#include <sstream>

#include "exchange/musicxml_export.h"
#include "render/score_transposition.h"
#include "score/ui/transpose_dialog.h"
#include "tests/score/ui/modal_dialog.h"
#include "tests/score/ui/score_window_fixture.h"

namespace cx::test {
namespace {

// A note of the export: its spelling and the MIDI pitch it sounds.
struct XmlNote {
    char step = 'C';
    int alter = 0;
    int octave = 4;
    bool shownAccidental = false;
    // C4 gives 12 * 5 + 0 = 60, and B3 with alter 1 gives 12 * 4 + 11 + 1 = 60. Enharmonic
    // spellings therefore compare equal, and the spelling has to be checked through the key and
    // the accidentals.
    int pitch() const {
        static const int natural[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
        return 12 * (octave + 1) + natural[step - 'A'] + alter;
    }
};

struct XmlScore {
    std::vector<XmlNote> notes;
    std::vector<int> fifths;
};

XmlScore readExport(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    XmlScore score;
    // A dot would not match line breaks here, hence [\s\S]; the lazy repeat stops at the first
    // closing tag instead of swallowing the following notes.
    const std::regex note(R"(<note[ >][\s\S]*?</note>)");
    const std::regex pitch(R"(<step>([A-G])</step>\s*(?:<alter>(-?\d+)</alter>\s*)?<octave>(\d+)</octave>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), note); it != std::sregex_iterator(); ++it) {
        const std::string body = it->str();
        std::smatch m;
        // Rests carry no step and octave and are left out, so indexes count pitched notes only.
        if (!std::regex_search(body, m, pitch)) continue;
        XmlNote n;
        n.step = m[1].str()[0];
        // The alter element is optional, and stoi would throw on the empty text of an unmatched
        // group.
        n.alter = m[2].matched ? std::stoi(m[2].str()) : 0;
        n.octave = std::stoi(m[3].str());
        n.shownAccidental = body.find("<accidental") != std::string::npos;
        score.notes.push_back(n);
    }
    const std::regex key(R"(<fifths>(-?\d+)</fifths>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), key); it != std::sregex_iterator(); ++it)
        score.fifths.push_back(std::stoi((*it)[1].str()));
    return score;
}

std::vector<int> pitches(const XmlScore& s) {
    std::vector<int> out;
    for (const XmlNote& n : s.notes) out.push_back(n.pitch());
    return out;
}

// The first key of the export (C major when it shows none).
int firstKey(const XmlScore& s) { return s.fifths.empty() ? 0 : s.fifths.front(); }

class ScoreToolDialogsProgram : public ScoreWindowProgramTest {
protected:
    void SetUp() override {
        ScoreWindowProgramTest::SetUp();
        // The last accepted choice outlives the dialog, so it is reset to keep one test from
        // deciding what another one's dialog opens with.
        resetTransposeMemory();
    }

    // Handling one event can post further ones, so the queue is run several times.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    static void command(MainFrame& frame, int id) {
        frame.sendCommand(id);
        settle();
    }

    // The body runs inside the program, once the score window is open. A failed assertion in the
    // lambda leaves only that lambda, so the body is never called with a null window.
    template <typename Body>
    void withMelody(Body body, const std::vector<PlayedNote>& notes = kGeneratedMelody) {
        const std::filesystem::path path = writeGeneratedScore(notes, "tools.opt");
        runProgram([&](MainFrame& frame) {
            ScoreWindow* window = openScore(path);
            ASSERT_NE(window, nullptr);
            frame.activateWindow();
            settle();
            body(frame, *window);
        });
    }

    // ASSERT_TRUE cannot be used in a function that returns a value. After a failed export that
    // left no file, reading yields a score without notes, which the callers' checks on the notes
    // then catch.
    XmlScore exported(const std::string& name) {
        const std::filesystem::path path = docs.path() / (name + ".musicxml");
        EXPECT_TRUE(exportMusicXml(path)) << name;
        return readExport(path);
    }
};

}  // namespace

// ---------------------------------------------------------------- transpose

TEST_F(ScoreToolDialogsProgram, TransposeMovesEveryNoteByTheIntervalInTheNewKeyWithOneUndoStep) {
    struct Case {
        const char* name;
        // Index in the size list, counted from the unison: 0 is a unison, 1 a second, 7 an octave.
        int size;
        // Index in the quality list: 0 is augmented, 1 major or perfect, 2 minor.
        int quality;
        bool down;
        bool keys;
        int semitones;
        int fifths;  // the key the export shows afterwards (C major before)
    };
    const std::vector<Case> cases = {
        {"up a major second", 1, 1, false, true, 2, 2},
        {"up an octave", 7, 1, false, true, 12, 0},
        {"down a minor third", 2, 2, true, true, -3, 3},
        {"up a perfect fifth", 4, 1, false, true, 7, 1},
        // C sharp major is written as its enharmonic D flat major.
        {"up an augmented unison", 0, 0, false, true, 1, -5},
        {"up a major second, key kept", 1, 1, false, false, 2, 0},
    };
    withMelody([&](MainFrame& frame, ScoreWindow& window) {
        const XmlScore before = exported("before");
        // With no notes the comparisons below would pass without testing anything.
        ASSERT_FALSE(before.notes.empty());
        // C major: no key or a key of no sharps and flats.
        EXPECT_EQ(firstKey(before), 0);
        const auto streamsBefore = streams();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The handler is set up before the command is sent, because that command is what opens
            // the dialog.
            onNextDialog<TransposeDialog>([&](QDialog& d) {
                auto* target = control<QComboBox>(d, "target");
                EXPECT_EQ(target->currentIndex(), 0);
                EXPECT_EQ(target->itemText(0), QStringLiteral("Whole Score"));
                control<QComboBox>(d, "size")->setCurrentIndex(c.size);
                control<QComboBox>(d, "quality")->setCurrentIndex(c.quality);
                click(d, c.down ? "down" : "up");
                // A click toggles the box, and the dialog opens with the previous case's choice,
                // so it is clicked only when its state differs.
                if (control<QCheckBox>(d, "transposeKeys")->isChecked() != c.keys) click(d, "transposeKeys");
                if (c.size == 1 && c.keys) {
                    savePicture(d, "dialog-transpose");
                    std::filesystem::create_directories("/tmp/se5-look");
                    d.grab().save(QStringLiteral("/tmp/se5-look/transpose.png"));
                }
                click(d, "ok");
            });
            command(frame, 42072);
            const XmlScore after = exported(std::string("after-") + c.name);
            // The loop below indexes both lists by the same i, so unequal sizes have to stop the
            // test here.
            ASSERT_EQ(after.notes.size(), before.notes.size());
            for (std::size_t i = 0; i < before.notes.size(); ++i)
                EXPECT_EQ(after.notes[i].pitch(), before.notes[i].pitch() + c.semitones) << "note " << i;
            EXPECT_EQ(firstKey(after), c.fifths);
            if (c.keys) {
                // Spelled in the new key: a melody of the scale needs no sign.
                for (const XmlNote& n : after.notes) EXPECT_FALSE(n.shownAccidental) << n.step << n.alter;
            }
            if (c.size == 1 && c.keys) {
                // The target folder was created in the dialog handler above. It can still hold the
                // copy of an earlier run, and without overwriting copy_file would throw.
                std::filesystem::copy_file(docs.path() / (std::string("after-") + c.name + ".musicxml"),
                                           "/tmp/se5-look/transposed-up-major-second.musicxml",
                                           std::filesystem::copy_options::overwrite_existing);
                settle();
                window.grab().save(QStringLiteral("/tmp/se5-look/score-after-transpose.png"));
            }
            const TransposeChoice remembered{c.size, c.quality, c.down, c.keys};
            EXPECT_EQ(transposeMemory(), remembered);
            command(frame, 57643);
            // A single undo must restore all the streams. It also puts the next case back on the C
            // major score, which its expected semitones and key assume.
            EXPECT_EQ(streams(), streamsBefore);
            EXPECT_EQ(pitches(exported(std::string("undone-") + c.name)), pitches(before));
        }
        // Cancel leaves the score as it was; the dialog opens with what OK
        // last took.
        onNextDialog<TransposeDialog>([&](QDialog& d) {
            // The last case was accepted with size 1 and the keys kept; undoing the transposition
            // does not reset that memory.
            EXPECT_EQ(control<QComboBox>(d, "size")->currentIndex(), 1);
            EXPECT_FALSE(control<QCheckBox>(d, "transposeKeys")->isChecked());
            // The size is changed first so that a Cancel that applied the choice would show up in
            // the streams.
            control<QComboBox>(d, "size")->setCurrentIndex(4);
            click(d, "cancel");
        });
        command(frame, 42072);
        EXPECT_EQ(streams(), streamsBefore);
    });
}

TEST(TransposeInterval, TheQualityRaisesOrLowersTheIntervalAgainstItsDirection) {
    struct Case {
        TransposeChoice choice;
        int step;
        int alteration;
        // The signed step splits into whole octaves and a rest of the same sign: -9 gives one
        // octave down and -2, while 14 gives two octaves and 0.
        int steps;
        int octaves;
    };
    // The alteration is signed by pitch, not by width. An augmented third is 2 with +1 upwards but
    // -2 with -1 downwards, as widening it goes lower. A minor sixth is 5 with -1 upwards and -5
    // with +1 downwards.
    const std::vector<Case> cases = {
        {{7, 1, false, true}, 7, 0, 0, 1},
        {{9, 1, true, true}, -9, 0, -2, -1},
        {{2, 0, false, true}, 2, 1, 2, 0},
        {{2, 0, true, true}, -2, -1, -2, 0},
        {{5, 2, false, true}, 5, -1, 5, 0},
        {{5, 2, true, true}, -5, 1, -5, 0},
        {{14, 1, false, true}, 14, 0, 0, 2},
    };
    for (const Case& c : cases) {
        const CInterval i = transposeInterval(c.choice);
        EXPECT_EQ(i.step, c.step);
        EXPECT_EQ(i.alteration, c.alteration);
        EXPECT_EQ(i.steps(), c.steps);
        EXPECT_EQ(i.octaves(), c.octaves);
    }
}

}  // namespace cx::test
