// The score's tool dialogs in the running program: Transpose opens by its
// command over a generated score, moves the notes by the chosen interval in
// one undo step and the MusicXML export spells them in the new key; Cancel
// changes nothing. Pictures of the dialogs go to the build's "screenshots"
// folder.
#include <QComboBox>
#include <QToolButton>
#include <QRadioButton>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

#include "tests/support/render_under_test.h"
#include "app/about_box.h"
#include "common/dialog_placement.h"
#include "app/app_icons.h"
#include "app/preferences_dialog.h"
#include "ui/interface/button_bar_widget.h"
#include "exchange/musicxml_export.h"
#include "playback/playback_port.h"
#include "trackdoc/track_audio_module.h"
#include "trackdoc/track_audio_settings.h"
#include <QTabWidget>
#include "rhythm/rhythm_flags.h"
#include "scoreedit/score_transposition.h"
#include "scoreedit/page_margins.h"
#include "scoreedit/rescore_list.h"
#include "scoreedit/score_window_state.h"
#include "scoregen/staff_conversion.h"
#include "trackdoc/track_store.h"
#include "render/staff_labels.h"
#include "scoreedit/staff_list.h"
#include "ui/score/instrument_dialogs.h"
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include "ui/score/rescore_dialog.h"
#include "ui/score/transpose_dialog.h"
#include "render/score_view_services.h"
#include "tests/exchange/musicxml_checks.h"
#include "tests/ui/score/modal_dialog.h"
#include "tests/ui/score/score_window_fixture.h"

namespace cx::test {
namespace {

// A note of the export: its spelling and the MIDI pitch it sounds.
struct XmlNote {
    // The defaults spell middle C: octave 4 gives 12 * (4 + 1) + 0 + 0 = 60.
    char step = 'C';
    int alter = 0;
    int octave = 4;
    // Tells a printed sign from a sounding alteration: an F sharp under a key of one sharp has
    // alter 1 and no sign.
    bool shownAccidental = false;
    // Turns the spelling into a MIDI number, so F sharp in octave 4 is 12 * 5 + 5 + 1 = 66. The
    // step must lie in A..G, because it indexes the table unchecked; readExport drops a note with
    // any other step.
    int pitch() const {
        // Semitones above the C of the same octave, indexed by letter from A. A and B come first
        // but have the largest values, since the octave number changes at C.
        static const int natural[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
        return 12 * (octave + 1) + natural[step - 'A'] + alter;
    }
};

// What the tests compare of an export: its pitched notes in document order, and the value of each
// fifths element in order, where flats count as negative.
struct XmlScore {
    std::vector<XmlNote> notes;
    std::vector<int> fifths;
};

// The text of the first <name> element of `xml` (empty when none).
std::string elementText(const std::string& xml, const std::string& name) {
    // Only an opening tag without attributes matches. Without a closing tag the result is empty
    // too, so a caller cannot tell a missing element from an empty one.
    const std::string open = "<" + name + ">";
    const std::size_t at = xml.find(open);
    if (at == std::string::npos) return {};
    const std::size_t from = at + open.size();
    const std::size_t to = xml.find("</" + name + ">", from);
    return to == std::string::npos ? std::string() : xml.substr(from, to - from);
}

// Reads the pitched notes and the keys out of an exported file. A file that cannot be opened reads
// as empty text and gives an empty score rather than an error, so a test has to check that there
// are notes before it compares them.
XmlScore readExport(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    XmlScore score;
    // Plain scanning: a regex over a whole export recurses per character
    // and can run out of stack under the address sanitizer.
    for (std::size_t at = 0; (at = xml.find("<note", at)) != std::string::npos;) {
        // The character after "<note" tells a note, as "<note>" or "<note ...>", from a longer
        // element name such as "<notehead>".
        const char after = at + 5 < xml.size() ? xml[at + 5] : '\0';
        const std::size_t close = xml.find("</note>", at);
        if ((after != ' ' && after != '>') || close == std::string::npos) {
            // Steps over the five characters just matched; without this the next search would find
            // the same place again and the loop would not end.
            at += 5;
            continue;
        }
        const std::string body = xml.substr(at, close - at);
        // Goes on behind the seven characters of "</note>". This comes before the checks below, so
        // their continue also moves the scan forward.
        at = close + 7;
        const std::string step = elementText(body, "step");
        const std::string octave = elementText(body, "octave");
        // A rest has no step and is left out here, so indexes into notes count pitched notes only.
        // The range check also protects the table lookup in pitch().
        if (step.size() != 1 || step[0] < 'A' || step[0] > 'G' || octave.empty()) continue;
        XmlNote n;
        n.step = step[0];
        const std::string alter = elementText(body, "alter");
        // A natural note may come without an alter element, which std::stoi could not take as
        // empty text.
        n.alter = alter.empty() ? 0 : std::stoi(alter);
        n.octave = std::stoi(octave);
        n.shownAccidental = body.find("<accidental") != std::string::npos;
        score.notes.push_back(n);
    }
    // Takes the text between the eight characters of "<fifths>" and the next tag, so
    // "<fifths>-5</fifths>" adds -5, a key of five flats.
    for (std::size_t at = 0; (at = xml.find("<fifths>", at)) != std::string::npos;) {
        at += 8;
        score.fifths.push_back(std::stoi(xml.substr(at, xml.find('<', at) - at)));
    }
    return score;
}

// Reduces the notes to their sound, so that two exports compare equal even where they spell a
// pitch differently.
std::vector<int> pitches(const XmlScore& s) {
    std::vector<int> out;
    for (const XmlNote& n : s.notes) out.push_back(n.pitch());
    return out;
}

// The first key of the export (C major when it shows none).
int firstKey(const XmlScore& s) { return s.fifths.empty() ? 0 : s.fifths.front(); }

// Fixture for the tests that run the whole program. It adds forgotten dialog choices, a shorthand
// for sending commands, and scores written to disc for the program to open.
class ScoreToolDialogsProgram : public ScoreWindowProgramTest {
protected:
    // Transpose and Rescore open with the choices OK last took. Resetting both memories keeps a
    // test from depending on the ones run before it in the same process.
    void SetUp() override {
        ScoreWindowProgramTest::SetUp();
        resetTransposeMemory();
        resetRescoreMemory();
    }

    // Handling an event can post further ones, such as a repaint after a layout; the repeated
    // passes give those their turn before a test looks at the result.
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    // For a command that opens a dialog, the tests hand the dialog's steps to onNextDialog first
    // and call this afterwards; by the time it returns they expect the dialog to be done.
    static void command(MainFrame& frame, int id) {
        frame.sendCommand(id);
        settle();
    }

    // Writes the notes to a score file, starts the program, opens the file and runs the body on
    // its window. ASSERT_NE returns from the inner lambda only: when no window opens, the body is
    // skipped and the test is marked as failed.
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

    // A score of two staves of one "Piano" track: the melody above and the
    // same an octave and a fifth lower below.
    std::filesystem::path writeTwoStaffScore() {
        // Builds the score in the program's own global state and saves it from there. A failed
        // write is recorded but the path is still returned, so the test goes on to fail at opening
        // the score as well.
        const std::filesystem::path path = docs.path() / "two-staves.opt";
        makeTwoStaffScore(kGeneratedMelody, home.dataHome() / "scratch");
        EXPECT_TRUE(writeScoreFile(path, true, kSendNone, false, false, 0));
        // Clears what building the score left in the global state, so that the program started
        // next gets its score from the file and not from memory.
        resetGeneratedScoreState();
        resetScoreDocumentState();
        clearScoreDocument();
        resetAppState();
        return path;
    }

    // Exports the score as it stands now and reads it back. The name becomes part of the file
    // name, so each stage of a test uses its own and leaves its file beside the others.
    XmlScore exported(const std::string& name) {
        const std::filesystem::path path = docs.path() / (name + ".musicxml");
        EXPECT_TRUE(exportMusicXml(scoreModel(), path)) << name;
        return readExport(path);
    }
};

}  // namespace

// ---------------------------------------------------------------- transpose

TEST_F(ScoreToolDialogsProgram, TransposeMovesEveryNoteByTheIntervalInTheNewKeyWithOneUndoStep) {
    // One choice in the dialog and its expected effect. Size is the index in the size box counted
    // from the unison, so 1 is a second and 7 an octave; quality 0 is augmented, 1 major or
    // perfect, 2 minor.
    struct Case {
        const char* name;
        int size;
        int quality;
        bool down;
        bool keys;
        int semitones;
        int fifths;  // the key the export shows afterwards (C major before)
    };
    // The keys follow from moving C major: up a major second is D with two sharps, down a minor
    // third is A with three, up a fifth is G with one. An octave leaves the key alone.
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
        // Without notes the comparisons below would loop over nothing and pass.
        ASSERT_FALSE(before.notes.empty());
        // C major: no key or a key of no sharps and flats.
        EXPECT_EQ(firstKey(before), 0);
        // The stored streams are compared whole after each Undo, which shows more than the export
        // does: everything in them has to come back, not just the pitches.
        const auto streamsBefore = streams();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            onNextDialog<TransposeDialog>([&](QDialog& d) {
                auto* target = control<QComboBox>(d, "target");
                // Index 0 is the whole score. The steps leave the target there, so each case moves
                // all the notes.
                EXPECT_EQ(target->currentIndex(), 0);
                EXPECT_EQ(target->itemText(0), QStringLiteral("Whole Score"));
                control<QComboBox>(d, "size")->setCurrentIndex(c.size);
                control<QComboBox>(d, "quality")->setCurrentIndex(c.quality);
                click(d, c.down ? "down" : "up");
                // A click flips the box, and the dialog opens with the state of the case before.
                // So it is clicked only when it differs from what this case wants.
                if (control<QCheckBox>(d, "transposeKeys")->isChecked() != c.keys) click(d, "transposeKeys");
                // True for the first case alone, as the last one has the same size but keeps the
                // key; the pictures are therefore taken once.
                if (c.size == 1 && c.keys) {
                    savePicture(d, "dialog-transpose");
                    std::filesystem::create_directories("/tmp/se5-look");
                    d.grab().save(QStringLiteral("/tmp/se5-look/transpose.png"));
                }
                click(d, "ok");
            });
            // Opens the Transpose dialog, which then runs the steps registered above.
            command(frame, 42072);
            const XmlScore after = exported(std::string("after-") + c.name);
            // Has to stop the test on a difference, because the loop below uses one index for both
            // lists.
            ASSERT_EQ(after.notes.size(), before.notes.size());
            for (std::size_t i = 0; i < before.notes.size(); ++i)
                EXPECT_EQ(after.notes[i].pitch(), before.notes[i].pitch() + c.semitones) << "note " << i;
            EXPECT_EQ(firstKey(after), c.fifths);
            // Left out when the key is kept: a C major melody moved up a tone then needs signs
            // wherever it meets F sharp or C sharp.
            if (c.keys) {
                // Spelled in the new key: a melody of the scale needs no sign.
                for (const XmlNote& n : after.notes) EXPECT_FALSE(n.shownAccidental) << n.step << n.alter;
            }
            if (c.size == 1 && c.keys) {
                // The folder was made by the dialog steps under this same condition. It lies
                // outside the test's own folders and can hold the copy of an earlier run, hence
                // the overwriting.
                std::filesystem::copy_file(docs.path() / (std::string("after-") + c.name + ".musicxml"),
                                           "/tmp/se5-look/transposed-up-major-second.musicxml",
                                           std::filesystem::copy_options::overwrite_existing);
                settle();
                window.grab().save(QStringLiteral("/tmp/se5-look/score-after-transpose.png"));
            }
            // OK must store the whole choice. The next case and the Cancel check after the loop
            // both open the dialog with it.
            const TransposeChoice remembered{c.size, c.quality, c.down, c.keys};
            EXPECT_EQ(transposeMemory(), remembered);
            // A single Undo has to take back notes and key together. It also brings every case
            // back to the same C major score, so the expected semitones do not add up from case to
            // case.
            command(frame, 57643);
            EXPECT_EQ(streams(), streamsBefore);
            EXPECT_EQ(pitches(exported(std::string("undone-") + c.name)), pitches(before));
        }
        // Cancel leaves the score as it was; the dialog opens with what OK
        // last took.
        onNextDialog<TransposeDialog>([&](QDialog& d) {
            // These are the values of the last case in the list, a second with the key kept.
            // Adding a case at the end changes what is expected here.
            EXPECT_EQ(control<QComboBox>(d, "size")->currentIndex(), 1);
            EXPECT_FALSE(control<QCheckBox>(d, "transposeKeys")->isChecked());
            // Changes the interval before cancelling, so that an applied choice would show up in
            // the streams.
            control<QComboBox>(d, "size")->setCurrentIndex(4);
            click(d, "cancel");
        });
        command(frame, 42072);
        EXPECT_EQ(streams(), streamsBefore);
    });
}

// Checks the conversion from dialog choice to interval without running the program. The choice
// holds size, quality, down and keys; step is the size with the sign of the direction.
TEST(TransposeInterval, TheQualityRaisesOrLowersTheIntervalAgainstItsDirection) {
    struct Case {
        TransposeChoice choice;
        int step;
        int alteration;
        int steps;
        int octaves;
    };
    // Augmented adds one in the direction of the move and minor takes one away. An augmented third
    // up is step 2 with alteration 1, and down it is step -2 with alteration -1; a minor sixth
    // down is step -5 with alteration 1.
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
        // The step splits into whole octaves of seven and a rest, both rounded towards zero: -9 is
        // one octave and two steps down, giving -1 and -2, not -2 and 5.
        EXPECT_EQ(i.steps(), c.steps);
        EXPECT_EQ(i.octaves(), c.octaves);
    }
}

}  // namespace cx::test

namespace cx::test {

// ---------------------------------------------------------------- rescore

// The lowest note of each staff's notes in the export, staff by staff.
std::vector<int> partLowestPitches(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::vector<int> out;
    // Step, optional alter and octave in the order MusicXML puts them. Group 2 stays unmatched for
    // a note without alter, which is why it is tested before std::stoi.
    const std::regex pitch(R"(<step>([A-G])</step>\s*(?:<alter>(-?\d+)</alter>\s*)?<octave>(\d+)</octave>)");
    static const int natural[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    for (const std::string& body : staffTexts(xml)) {
        // Lies above the MIDI range, so the first note replaces it. A staff without notes keeps
        // 999 and still takes its place in the result, so the index stays the staff's position.
        int lowest = 999;
        for (auto m = std::sregex_iterator(body.begin(), body.end(), pitch); m != std::sregex_iterator(); ++m) {
            const int alter = (*m)[2].matched ? std::stoi((*m)[2].str()) : 0;
            // The same sum as XmlNote::pitch(): C in octave 3 is 12 * 4 + 0 = 48.
            lowest = std::min(lowest, 12 * (std::stoi((*m)[3].str()) + 1) + natural[(*m)[1].str()[0] - 'A'] + alter);
        }
        out.push_back(lowest);
    }
    return out;
}

// A Rescore keeps the margins of page 1 with its staff names, whichever
// page is on screen when it starts.
TEST_F(ScoreToolDialogsProgram, ARescoreTakesTheMarginsOfPageOneWithItsStaffNames) {
    const std::filesystem::path path = writeGeneratedScore(longMelody(24), "long.opt");
    runProgram([&](MainFrame&) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        settle();
        // The melody must run over to a second page, or there would be no other page to start
        // from.
        ASSERT_GE(scoreModel().pageCount, 2);
        std::vector<RescoreEntry> entries(1);
        entries[0].staff = 1;
        // Bit 0 is the first voice, so the entry takes staff 1 with that voice alone. One staff is
        // enough, since only the page margins are looked at.
        entries[0].voiceMask = entries[0].initialVoiceMask = 1;
        // Shows the given page, converts the staves into a track document made for this call, and
        // keeps just the page information. The score itself is not rescored.
        const auto firstPageOf = [&](int shownPage) {
            goToPage(renderUnderTest(), shownPage, false, false);
            settle();
            std::vector<std::int32_t> barCodes(kBarCodeCount, 0);
            FirstPageInfo first;
            auto tracks = std::make_unique<TrackDocumentState>();
            convertStavesToTracks(*tracks, entries, barCodes, first);
            // The converted notes are released track by track, before the document that refers to
            // them goes out of scope.
            for (std::uint32_t t = 0; t < tracks->trackCount; ++t) freeTrackNotes(tracks->trackTable[t], false);
            return first;
        };
        const FirstPageInfo fromPageOne = firstPageOf(1);
        // Measures the current layout, so it has to stand between the two calls: page one is still
        // shown here, and the next line changes to page two.
        const LayoutBounds names = measureStaffNameMargin(renderUnderTest(), pageStore().currentLayout);
        const FirstPageInfo fromPageTwo = firstPageOf(2);
        // The names' box in page units (0.2 mm from the page's dots).
        const double c = 254.0 / 300.0 * 0.5;
        // The factor is about 0.4233, and the cast drops the fraction: 100 dots become 42.33 and
        // then 42.
        EXPECT_EQ(fromPageOne.marginLeft, static_cast<int>(names.left * c));
        EXPECT_EQ(fromPageOne.marginTop, static_cast<int>(names.top * c));
        // Shows that the names really widen the box. If they did not stand out to the left, equal
        // margins would say nothing about the names being included.
        EXPECT_LT(names.left, pageStore().currentLayout.rows.front().leftX()) << "the names stand left of the staves";
        // Page two was on screen for this conversion, yet all four margins must be those of page
        // one.
        EXPECT_EQ(fromPageTwo.marginLeft, fromPageOne.marginLeft);
        EXPECT_EQ(fromPageTwo.marginTop, fromPageOne.marginTop);
        EXPECT_EQ(fromPageTwo.marginRight, fromPageOne.marginRight);
        EXPECT_EQ(fromPageTwo.marginBottom, fromPageOne.marginBottom);
    });
}

TEST_F(ScoreToolDialogsProgram, RescoreBuildsTheNewScoreFromTheChosenStavesInTheirOrder) {
    const std::filesystem::path path = writeTwoStaffScore();
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        // The count includes the base staff 0, so two staves on paper make three.
        ASSERT_EQ(scoreModel().staffCount, 3);
        const auto streamsBefore = streams();
        const std::filesystem::path xml = docs.path() / "rescored.musicxml";
        ASSERT_TRUE(exportMusicXml(scoreModel(), xml));
        const std::vector<int> lowestBefore = partLowestPitches(xml);
        ASSERT_EQ(lowestBefore.size(), 2u);
        // The two staves are told apart by their lowest note, so these must differ for the changed
        // order to be seen.
        ASSERT_GT(lowestBefore[0], lowestBefore[1]);

        // The lower staff to the top, on A4 in landscape.
        onNextDialog<RescoreDialog>([&](QDialog& d) {
            auto* list = control<RescoreStaffList>(d, "staves");
            ASSERT_EQ(list->count(), 2);
            // Held by reference, so the checks after the click on "top" read the rows as moved.
            const auto& rows = static_cast<RescoreDialog&>(d).rows();
            EXPECT_EQ(rows[0].name, u"Piano (a)");
            EXPECT_EQ(rows[1].name, u"Piano (b)");
            EXPECT_TRUE(list->item(0)->isSelected());
            EXPECT_TRUE(list->item(1)->isSelected());
            EXPECT_EQ(list->currentRow(), 0);
            // Row 0 is current, so there is nowhere up to go; with row 1 of two current it is the
            // downward buttons that are off.
            EXPECT_FALSE(control<QToolButton>(d, "upOne")->isEnabled());
            EXPECT_TRUE(control<QToolButton>(d, "downOne")->isEnabled());
            // The page drawing frames the bars of the current row's staff
            // solid; the current row follows the list and the moves.
            const auto& current = renderUnderTest().services.isCurrentStaffListEntry;
            ASSERT_TRUE(current);
            EXPECT_TRUE(current(1, 0));
            EXPECT_FALSE(current(2, 0));
            // NoUpdate moves the current row without touching the selection, which decides which
            // staves go into the new score.
            list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
            EXPECT_TRUE(current(2, 0));
            EXPECT_FALSE(current(1, 0));
            EXPECT_TRUE(control<QToolButton>(d, "top")->isEnabled());
            EXPECT_FALSE(control<QToolButton>(d, "bottom")->isEnabled());
            click(d, "top");
            // A row keeps the number of its staff when it moves, so staff 2 now stands first.
            EXPECT_EQ(rows[0].staff, 2);
            EXPECT_EQ(rows[1].staff, 1);
            // Does not fix which row is current after the move, but demands that the drawing
            // agrees with the list: staff 1 is framed exactly when row 1 is current.
            EXPECT_EQ(current(1, 0), list->currentRow() == 1);
            EXPECT_EQ(current(2, 0), list->currentRow() == 0);
            control<QComboBox>(d, "paper")->setCurrentIndex(4);
            click(d, "landscape");
            savePicture(d, "dialog-rescore");
            std::filesystem::create_directories("/tmp/se5-look");
            d.grab().save(QStringLiteral("/tmp/se5-look/rescore.png"));
            click(d, "ok");
        });
        // The Rescore button of the score window's toolbar opens the dialog.
        ButtonBarWidget* bar = window->toolbar();
        // The button is looked up by its key, not its position, and the result is checked before
        // it is used for the click point.
        const int rescore = bar->indexOfKey(39);
        ASSERT_GE(rescore, 0);
        savePicture(*bar, "score-toolbar-rescore");
        // This click plays the part that command() plays elsewhere: it opens the dialog, whose
        // steps were registered before it.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->buttonRect(rescore).center());
        settle();
        // With the dialog closed no staff is the current entry.
        EXPECT_FALSE(renderUnderTest().services.isCurrentStaffListEntry(1, 0));
        EXPECT_FALSE(renderUnderTest().services.isCurrentStaffListEntry(2, 0));
        ASSERT_EQ(scoreModel().staffCount, 3);
        ASSERT_TRUE(exportMusicXml(scoreModel(), xml));
        // The same two lowest notes in exchanged order show that both staves were carried over and
        // that the row order became the staff order.
        EXPECT_EQ(partLowestPitches(xml), (std::vector<int>{lowestBefore[1], lowestBefore[0]}));
        EXPECT_GT(scoreModel().scorePageWidth, scoreModel().scorePageHeight);
        EXPECT_EQ(rescoreMemory().paperSize, 4);
        EXPECT_FALSE(rescoreMemory().portrait);
        settle();
        // The new score has a window of its own.
        ScoreWindow* rescored = openScoreWindowWidget();
        ASSERT_NE(rescored, nullptr);
        rescored->grab().save(QStringLiteral("/tmp/se5-look/score-after-rescore.png"));
        // Undo has to bring back the old score whole, although the rescore replaced both the
        // staves and the page.
        command(frame, 57643);
        EXPECT_EQ(streams(), streamsBefore);

        // A click on the name of the current row leaves it out.
        onNextDialog<RescoreDialog>([&](QDialog& d) {
            auto* list = control<RescoreStaffList>(d, "staves");
            // Undo took back the score but not the remembered choice: A4 in landscape is still
            // set.
            EXPECT_EQ(control<QComboBox>(d, "paper")->currentIndex(), 4);
            EXPECT_TRUE(control<QRadioButton>(d, "landscape")->isChecked());
            click(d, "portrait");
            list->setCurrentRow(1, QItemSelectionModel::NoUpdate);
            // The point lies 20 pixels into the row, well left of the voice columns at 128, so it
            // counts as a click on the name.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).topLeft() + QPoint(20, 8));
            EXPECT_FALSE(list->item(1)->isSelected());
            EXPECT_EQ(static_cast<RescoreDialog&>(d).rows()[1].chosen, 0);
            click(d, "ok");
        });
        // The same dialog by its menu command instead of the toolbar button.
        command(frame, 42293);
        // The base staff and the one staff still chosen.
        EXPECT_EQ(scoreModel().staffCount, 2);
        EXPECT_LT(scoreModel().scorePageWidth, scoreModel().scorePageHeight);
        command(frame, 57643);
        EXPECT_EQ(streams(), streamsBefore);

        // With no voice chosen OK leaves the dialog open and the score alone.
        onNextDialog<RescoreDialog>([&](QDialog& d) {
            auto* list = control<RescoreStaffList>(d, "staves");
            // Both names are clicked, so no row has a voice left.
            for (int r : {0, 1}) {
                list->setCurrentRow(r, QItemSelectionModel::NoUpdate);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(r)).topLeft() + QPoint(20, 8));
            }
            click(d, "ok");
            EXPECT_TRUE(d.isVisible());
            // The refused OK left the dialog open, so the steps must close it themselves for the
            // command below to return.
            click(d, "cancel");
        });
        command(frame, 42293);
        EXPECT_EQ(streams(), streamsBefore);
    });
}

TEST(RescoreList, VoicesNamesClicksAndMoves) {
    struct VoiceCase {
        int used;
        int offered;
    };
    // Offers every voice up to the highest one used. Mask 5, voices 1 and 3, widens to 7, and 8 to
    // 15; an empty staff still offers voice 1.
    for (const VoiceCase& c : std::vector<VoiceCase>{{0, 1}, {1, 1}, {5, 7}, {8, 15}, {2, 3}, {4, 7}})
        EXPECT_EQ(widenVoiceMask(c.used), c.offered) << c.used;

    ScoreModel model;
    // Staves 1 to 4 become rows. Two names that differ only in case count as the same and get
    // letters, and staff 4, which has no name, is shown by its number.
    model.staffCount = 5;
    model.staves.staffNames[1] = u"Violin";
    model.staves.staffNames[2] = u"Viola";
    model.staves.staffNames[3] = u"violin";
    const std::vector<RescoreRow> rows = buildRescoreRows(model);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].name, u"Violin (a)");
    EXPECT_EQ(rows[1].name, u"Viola");
    EXPECT_EQ(rows[2].name, u"violin (b)");
    EXPECT_EQ(rows[3].name, u"Staff 4");

    // The state selectedAfter is what the list made of the selection through the click, and x is
    // where the click fell; the last two fields are the row's state once clickRescoreRow has
    // settled it.
    struct ClickCase {
        const char* name;
        bool selectedAfter;
        int x;
        std::uint8_t chosen;
        bool selected;
    };
    // Voice columns start at 128 and are 16 wide. A click at 152 is column (152 - 128) / 16 = 1,
    // the second voice, so 0b111 becomes 0b101 and the row stays selected. The fourth voice is not
    // offered by this row, so clicks there change nothing.
    const std::vector<ClickCase> clicks = {
        {"digit 2 of a selected row", false, 128 + 16 + 8, 0b101, true},
        {"the name of a selected row", false, 40, 0, false},
        {"left of the voice columns", false, 123, 0, false},
        {"the last column", false, 128 + 3 * 16 + 8, 0b111, true},
        {"far right counts as voice 4", false, 400, 0b111, true},
        {"an unselected row selected again", true, 40, 0b111, true},
    };
    for (const ClickCase& c : clicks) {
        // A fresh row for each click with three voices offered and all chosen, so the cases do not
        // build on each other.
        RescoreRow row{1, 0b111, 0b111, u"Flute", true};
        clickRescoreRow(row, c.selectedAfter, c.x);
        EXPECT_EQ(row.chosen, c.chosen) << c.name;
        EXPECT_EQ(row.selected, c.selected) << c.name;
    }
    // Taking out the only chosen voice leaves nothing of the staff, so the row has to lose its
    // selection as well.
    RescoreRow last{1, 0b001, 0b001, u"Flute", true};
    clickRescoreRow(last, false, 128 + 8);
    EXPECT_EQ(last.chosen, 0);
    EXPECT_FALSE(last.selected);

    struct MoveCase {
        RescoreMove move;
        int current;
        int target;
        bool enabled;
    };
    // For four rows, 0 to 3. A move by four stops at the end: up from row 2 lands on 0 and down
    // from row 1 on 3. A current row of -1, meaning none, enables no move.
    const std::vector<MoveCase> moves = {
        {RescoreMove::UpFour, 2, 0, true},    {RescoreMove::Top, 3, 0, true},      {RescoreMove::UpOne, 0, -1, false},
        {RescoreMove::DownFour, 1, 3, true},  {RescoreMove::Bottom, 0, 3, true},   {RescoreMove::DownOne, 3, 4, false},
        {RescoreMove::UpFour, -1, -5, false},
    };
    for (const MoveCase& m : moves) {
        EXPECT_EQ(rescoreMoveEnabled(m.move, m.current, 4), m.enabled) << int(m.move) << " " << m.current;
        // The target is read only for an enabled move; the numbers given for the disabled ones are
        // not compared.
        if (m.enabled) EXPECT_EQ(rescoreMoveTarget(m.move, m.current, 4), m.target);
    }
    std::vector<RescoreRow> four = rows;
    four[1].selected = false;
    // An exchange, not a shift: rows 0 and 2 change places, and Viola between them keeps both its
    // place and its cleared selection.
    swapRescoreRows(four, 2, 0);
    EXPECT_EQ(four[0].name, u"violin (b)");
    EXPECT_EQ(four[1].name, u"Viola");
    EXPECT_FALSE(four[1].selected);
    EXPECT_EQ(four[2].name, u"Violin (a)");
}

}  // namespace cx::test

namespace cx::test {

// ---------------------------------------------------------------- preferences

namespace {

// Joins the tab texts with bars. The blanks in the expected strings belong to the labels
// themselves.
QString tabLabels(PreferencesDialog& d) {
    QStringList labels;
    for (int i = 0; i < d.tabs()->count(); ++i) labels << d.tabs()->tabText(i);
    return labels.join(QLatin1Char('|'));
}

// Controls are found by the object name "id" and their number. A missing one is recorded as a
// failure and reads as unchecked instead of being dereferenced.
bool checked(QWidget& d, int id) {
    auto* b = d.findChild<QAbstractButton*>(QStringLiteral("id%1").arg(id));
    EXPECT_NE(b, nullptr) << id;
    return b && b->isChecked();
}

// The temporary byte array lives until the end of the whole call, so the pointer stays valid while
// click uses it.
void clickId(QWidget& d, int id) { click(d, QStringLiteral("id%1").arg(id).toLatin1().constData()); }

void showTab(PreferencesDialog& d, int index) {
    d.tabs()->setCurrentIndex(index);
    QApplication::processEvents();
}

}  // namespace

TEST_F(ScoreToolDialogsProgram, PreferencesReadAndWriteTheirSettingsAndKeepThemOnDisc) {
    runProgram([&](MainFrame& frame) {
        settle();
        // Every control shows its setting; OK writes the changed ones.
        onNextDialog<PreferencesDialog>([&](QDialog& dialog) {
            auto& d = static_cast<PreferencesDialog&>(dialog);
            EXPECT_EQ(tabLabels(d), QStringLiteral(" Devices | Editing | Advanced "));
            EXPECT_EQ(d.tabs()->currentIndex(), 0);
            auto* playback = control<QComboBox>(d, "id1277");
            ASSERT_NE(playback, nullptr);
            // The result depends on the machine the test runs on, so both outcomes are accepted,
            // each with its own state of the box.
            if (playbackPortState().playbackDevices.empty()) {
                EXPECT_EQ(playback->currentText(), QStringLiteral("No playback devices available"));
                EXPECT_FALSE(playback->isEnabled());
            } else {
                EXPECT_EQ(playback->count(), int(playbackPortState().playbackDevices.size()));
            }
            std::filesystem::create_directories("/tmp/se5-look");
            d.grab().save(QStringLiteral("/tmp/se5-look/preferences-devices.png"));
            showTab(d, 1);
            // 1023 and 1022 start out opposite. Clicking 1022 has to change the output drag mode,
            // which the check after OK finds as 0.
            EXPECT_TRUE(checked(d, 1023));
            EXPECT_FALSE(checked(d, 1022));
            for (int id : {1210, 1122, 1123}) EXPECT_TRUE(checked(d, id)) << id;
            clickId(d, 1022);
            // 1122 is left alone on purpose: drawTransparencies must stay on while the other two
            // drawing settings go off, so a mixed-up pair of controls would show.
            for (int id : {1210, 1123}) clickId(d, id);
            d.grab().save(QStringLiteral("/tmp/se5-look/preferences-editing.png"));
            showTab(d, 2);
            EXPECT_TRUE(checked(d, 1119));
            EXPECT_TRUE(checked(d, 1239));
            EXPECT_EQ(control<QLineEdit>(d, "id1244")->text(), QStringLiteral("5"));
            clickId(d, 1119);
            clickId(d, 1239);
            typeInto(d, "id1244", QStringLiteral("12"));
            d.grab().save(QStringLiteral("/tmp/se5-look/preferences-advanced.png"));
            savePicture(d, "dialog-preferences");
            click(d, "ok");
        });
        command(frame, 42088);
        // Used after OK, after reading the settings back and after Cancel, so all three are held
        // to the same values.
        const auto expectChanged = [] {
            EXPECT_EQ(appSettings().outputDragMode, 0);
            EXPECT_FALSE(appSettings().splashScreen);
            EXPECT_EQ(appSettings().autoSavePeriod, 12);
            EXPECT_FALSE(trackAudioSettings().drawSmoothLines);
            EXPECT_TRUE(trackAudioSettings().drawTransparencies);
            EXPECT_FALSE(trackAudioSettings().drawGradients);
        };
        expectChanged();
        EXPECT_FALSE(trackAudioSettings().displayMeterWindow);
        // The pointer to the open dialog must be cleared once it closes, or it would point to a
        // dialog that is gone.
        EXPECT_EQ(preferencesState().prefsDialog, nullptr);
        // What the next start reads from the settings store.
        resetAppSettings();
        resetTrackAudioSettings();
        readGeneralSettings();
        loadGeneralSettings();
        expectChanged();

        // Cancel keeps the settings; the dialog shows them as stored.
        onNextDialog<PreferencesDialog>([&](QDialog& dialog) {
            auto& d = static_cast<PreferencesDialog&>(dialog);
            showTab(d, 1);
            EXPECT_TRUE(checked(d, 1022));
            EXPECT_FALSE(checked(d, 1210));
            // Changes settings on two pages before cancelling, so a page that wrote its settings
            // at once would be noticed.
            clickId(d, 1023);
            clickId(d, 1210);
            showTab(d, 2);
            EXPECT_FALSE(checked(d, 1119));
            EXPECT_EQ(control<QLineEdit>(d, "id1244")->text(), QStringLiteral("12"));
            typeInto(d, "id1244", QStringLiteral("30"));
            click(d, "cancel");
        });
        command(frame, 42088);
        expectChanged();

        // A backup period below one minute becomes five.
        for (const char* typed : {"0", "-3", "x"}) {
            onNextDialog<PreferencesDialog>([&](QDialog& d) {
                static_cast<PreferencesDialog&>(d).tabs()->setCurrentIndex(2);
                // Stands for the three ways of missing a valid period: zero, a negative number and
                // text that is no number.
                typeInto(d, "id1244", QString::fromLatin1(typed));
                click(d, "ok");
            });
            command(frame, 42088);
            EXPECT_EQ(appSettings().autoSavePeriod, 5) << typed;
        }

        // Select Devices: the devices page alone; a second opening through
        // the same road is refused while the first is open.
        onNextDialog<PreferencesDialog>([&](QDialog& dialog) {
            auto& d = static_cast<PreferencesDialog&>(dialog);
            EXPECT_EQ(tabLabels(d), QStringLiteral(" Devices "));
            // The kind is set while the dialog is open and goes back to 0 after it closes, as
            // checked below; openPreferences must return false in between.
            EXPECT_EQ(preferencesState().preferencesKind, 10);
            EXPECT_FALSE(openPreferences(20, false));
            click(d, "ok");
        });
        command(frame, 42119);
        EXPECT_EQ(preferencesState().preferencesKind, 0);
    });
}

}  // namespace cx::test

namespace cx::test {

// ---------------------------------------------------------------- about box

TEST_F(ScoreToolDialogsProgram, TheAboutBoxShowsItsPictureWithTheVersionAndClosesOnAClick) {
    EXPECT_EQ(AboutBox::versionLine(), QStringLiteral("Version 6.5.0 - 14 December 2026"));
    runProgram([&](MainFrame& frame) {
        settle();
        // The checks sit in the dialog's steps and would be passed over in silence if the box
        // never opened; the flag makes that a failure.
        bool shown = false;
        onNextDialog<AboutBox>([&](QDialog& d) {
            shown = true;
            EXPECT_EQ(d.size(), QSize(kAboutWidth, kAboutHeight));
            // Centred over the main window.
            EXPECT_LE(std::abs(d.geometry().center().x() - frame.frameGeometry().center().x()), 8);
            // Both pictures are taken as images, so that the box on screen can be compared with
            // the plain picture pixel by pixel.
            const QImage shot = d.grab().toImage();
            const QImage picture = aboutImage().toImage();
            std::filesystem::create_directories("/tmp/se5-look");
            shot.save(QStringLiteral("/tmp/se5-look/about.png"));
            savePicture(d, "dialog-about");
            // The two text lines are drawn over the picture about their
            // baselines; the rest is the picture as it is.
            const auto differs = [&](int top, int bottom) {
                // Counts the differing pixels in the rows from top up to, but not including,
                // bottom.
                int n = 0;
                for (int y = top; y < bottom; ++y)
                    for (int x = 0; x < kAboutWidth; ++x) n += shot.pixel(x, y) != picture.pixel(x, y);
                return n;
            };
            // Each text line must change more than 50 pixels in its band, and the areas well above
            // and below none at all. The rows between are not checked, which leaves room for
            // letters of another height.
            EXPECT_GT(differs(262, 275), 50);
            EXPECT_GT(differs(278, 291), 50);
            EXPECT_EQ(differs(0, 250), 0);
            EXPECT_EQ(differs(300, kAboutHeight), 0);
            // A click on the picture, not on a button, has to close the box; nothing else in these
            // steps does.
            QTest::mouseClick(&d, Qt::LeftButton, {}, QPoint(100, 100));
        });
        command(frame, 40002);
        EXPECT_TRUE(shown);
    });
}

}  // namespace cx::test

namespace cx::test {

// ---------------------------------------------------------------- instruments

namespace {

// Collects the text of every such element in document order. Attributes are let through, but an
// element with child elements does not match, as its content has a "<" before the end tag.
std::vector<std::string> xmlValues(const std::filesystem::path& path, const std::string& element) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::vector<std::string> out;
    const std::regex re("<" + element + "[^>]*>([^<]*)</" + element + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    return out;
}

// Staff 1 is the first one on paper, as index 0 belongs to the base staff.
std::u16string nameOf(int staff) { return scoreModel().staves.staffNames[std::size_t(staff)]; }

// The clef signs of each staff of an export, staff by staff.
std::vector<std::vector<std::string>> partClefSigns(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string xml = text.str();
    std::vector<std::vector<std::string>> parts;
    // The sign has to follow its clef tag directly, with nothing but white space between.
    const std::regex sign(R"(<clef[^>]*>\s*<sign>([A-Za-z]+)</sign>)");
    for (const std::string& body : staffTexts(xml)) {
        std::vector<std::string> signs;
        for (auto c = std::sregex_iterator(body.begin(), body.end(), sign); c != std::sregex_iterator(); ++c)
            signs.push_back((*c)[1].str());
        // Added even when the staff shows no clef, so that the index stays the staff's position.
        parts.push_back(signs);
    }
    return parts;
}

// Without the DTD on the machine the check is passed over with a note in the output, so the test
// does not fail for a missing tool file.
void expectValidMusicXml(const std::filesystem::path& path) {
    if (const auto dtd = mxl::musicXmlDtdFolder()) {
        const mxl::CommandResult valid = mxl::validateAgainstDtd(path, *dtd);
        EXPECT_EQ(valid.status, 0) << valid.output;
    } else {
        std::cout << "[ SKIPPED  ] DTD validation: " << mxl::musicXmlDtdMissingReason() << "\n";
    }
}

}  // namespace

TEST_F(ScoreToolDialogsProgram, TheInstrumentsDialogRenamesAddsDeletesAndReordersStaves) {
    const std::filesystem::path path = writeTwoStaffScore();
    runProgram([&](MainFrame& frame) {
        ScoreWindow* window = openScore(path);
        ASSERT_NE(window, nullptr);
        frame.activateWindow();
        settle();
        ASSERT_EQ(scoreModel().staffCount, 3);
        const std::filesystem::path xml = docs.path() / "instruments.musicxml";
        ASSERT_TRUE(exportMusicXml(scoreModel(), xml));
        // The piano's two staves are one instrument: one part, one program.
        const auto programsBefore = xmlValues(xml, "midi-program");
        ASSERT_EQ(programsBefore.size(), 1u);
        const auto streamsBefore = streams();
        // The lower staff of the piano is in the bass clef.
        const auto clefsBefore = partClefSigns(xml);
        ASSERT_EQ(clefsBefore.size(), 2u);
        ASSERT_FALSE(clefsBefore[1].empty());
        EXPECT_EQ(clefsBefore[1].front(), "F");
        // Kept in the order of the piano's single part, which holds the two staves by turns; that
        // is why the later comparison sorts.
        const std::vector<int> soundBefore = pitches(readExport(xml));

        // A double click on the lower staff's label opens the list on it;
        // Rename takes a name from the chooser.
        ASSERT_TRUE(buildStaffLabelAreas(renderUnderTest(), scoreModel()));
        const auto& areas = renderUnderTest().staffLabels.areas;
        ASSERT_GE(areas.size(), 2u);
        // A copy of the point rather than the area, since the areas can be rebuilt while the point
        // is used for both double clicks. Area 1 belongs to the lower staff.
        const QPoint label = areas[1].rect.center();
        onNextDialog<StaffListDialog>([&](QDialog& d) {
            auto* list = static_cast<StaffListDialog&>(d).list();
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->currentRow(), 1);
            // This staff holds notes and cannot be deleted; the empty staff added further down
            // can.
            EXPECT_FALSE(control<QPushButton>(d, "delete")->isEnabled());
            EXPECT_TRUE(control<QToolButton>(d, "upOne")->isEnabled());
            EXPECT_FALSE(control<QToolButton>(d, "downOne")->isEnabled());
            // Registered from inside the list's steps, because the chooser opens on top of the
            // list while that is still running.
            onNextDialog<InstrumentChooser>([&](QDialog& c) {
                // Centred over the main window, not over the list.
                const QRect f = frame.frameGeometry();
                const PlacementPoint centred = centreOverFrame(
                    {f.left(), f.top(), f.left() + f.width(), f.top() + f.height()}, c.width(), c.height());
                EXPECT_EQ(c.pos(), QPoint(centred.x, centred.y));
                EXPECT_EQ(control<QLineEdit>(c, "name")->text(), QStringLiteral("Piano"));
                // The chooser serves both Rename and New and names its button after the task;
                // under New the same button reads "&Create".
                EXPECT_EQ(control<QPushButton>(c, "continue")->text(), QStringLiteral("&Rename"));
                EXPECT_EQ(control<QPushButton>(c, "back")->text(), QStringLiteral("Ca&ncel"));
                auto* sections = control<QListWidget>(c, "sections");
                EXPECT_EQ(sections->count(), 9);
                typeInto(c, "name", QStringLiteral("Violin"));
                std::filesystem::create_directories("/tmp/se5-look");
                c.grab().save(QStringLiteral("/tmp/se5-look/instrument-chooser.png"));
                savePicture(c, "dialog-instrument-chooser");
                click(c, "continue");
            });
            click(d, "rename");
            EXPECT_EQ(list->item(1)->text(), QStringLiteral("Violin"));
            d.grab().save(QStringLiteral("/tmp/se5-look/instruments.png"));
            savePicture(d, "dialog-instruments");
            click(d, "close");
        });
        // Lets the view see the pointer arrive on the label before the double click comes.
        QTest::mouseMove(window->view(), label);
        settle();
        QTest::mouseDClick(window->view(), Qt::LeftButton, {}, label);
        settle();
        EXPECT_EQ(nameOf(2), u"Violin");
        ASSERT_TRUE(exportMusicXml(scoreModel(), xml));
        const auto names = xmlValues(xml, "part-name");
        // The two staves made one part only while they shared the name; with the lower one
        // renamed, each gets a part and a program of its own.
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[1], "Violin");
        const auto programs = xmlValues(xml, "midi-program");
        ASSERT_EQ(programs.size(), 2u);
        EXPECT_EQ(programs[0], programsBefore[0]);
        EXPECT_EQ(programs[1], "41");  // General MIDI violin
        // Renaming changes no clef: both staves keep theirs (only "Rewrite
        // notes" would spell the notes for the new instrument), and the
        // notes sound as before.
        const auto clefs = partClefSigns(xml);
        ASSERT_EQ(clefs.size(), 2u);
        EXPECT_EQ(clefs[0], clefsBefore[0]);
        EXPECT_EQ(clefs[1], clefsBefore[1]);
        // (The piano's part held both staves measure by measure; the two
        // parts now hold them one after the other.)
        std::vector<int> soundAfter = pitches(readExport(xml));
        std::vector<int> soundBeforeSorted = soundBefore;
        // Sorting sets aside the order of the notes but still finds a missing, added or changed
        // pitch.
        std::sort(soundAfter.begin(), soundAfter.end());
        std::sort(soundBeforeSorted.begin(), soundBeforeSorted.end());
        EXPECT_EQ(soundAfter, soundBeforeSorted);
        expectValidMusicXml(xml);
        command(frame, 57643);
        EXPECT_EQ(nameOf(2), u"Piano");
        EXPECT_EQ(streams(), streamsBefore);

        // New adds an empty staff as the last row, which Delete removes;
        // the move buttons exchange the names only.
        onNextDialog<StaffListDialog>([&](QDialog& d) {
            // These steps wait for the second double click at the end of the test.
            auto* list = static_cast<StaffListDialog&>(d).list();
            onNextDialog<InstrumentChooser>([&](QDialog& c) {
                EXPECT_EQ(control<QLineEdit>(c, "name")->text(), QStringLiteral("Staff 3"));
                EXPECT_EQ(control<QPushButton>(c, "continue")->text(), QStringLiteral("&Create"));
                typeInto(c, "name", QStringLiteral("Flute"));
                click(c, "continue");
            });
            click(d, "new");
            ASSERT_EQ(list->count(), 3);
            EXPECT_EQ(list->item(2)->text(), QStringLiteral("Flute"));
            // New and Delete change the score at once, while the list is still open, and not when
            // it closes.
            EXPECT_EQ(scoreModel().staffCount, 4);
            list->setCurrentRow(2);
            EXPECT_TRUE(control<QPushButton>(d, "delete")->isEnabled());
            click(d, "delete");
            EXPECT_EQ(list->count(), 2);
            EXPECT_EQ(scoreModel().staffCount, 3);
            // After the Undo both staves are called Piano, so an exchange would not be visible; a
            // different name on staff 1 makes it so.
            scoreModel().staves.staffNames[1] = u"Oboe";
            list->setCurrentRow(1);
            click(d, "top");
            EXPECT_EQ(list->item(0)->text(), QStringLiteral("Piano"));
            EXPECT_EQ(list->item(1)->text(), QStringLiteral("Oboe"));
            click(d, "close");
        });
        // Put back to -1, the index of no label, before the same label is double clicked again.
        scoreCaretState().clickedStaffLabel = -1;
        QTest::mouseMove(window->view(), label);
        settle();
        QTest::mouseDClick(window->view(), Qt::LeftButton, {}, label);
        settle();
        // The streams stay with their staves.
        const auto after = streams();
        // The names have changed places, but the notes must not have moved with them: each staff
        // is compared with its own stream from before.
        EXPECT_EQ(after[1], streamsBefore[1]);
        EXPECT_EQ(after[2], streamsBefore[2]);
    });
}

// The name field of the instrument chooser takes as much as a staff or a
// track keeps (31 characters): a longer name is not taken in silently to be
// cut later; a longer name handed to it shows cut to that.
TEST(InstrumentChooserName, TheFieldTakesWhatAStaffOrTrackNameHolds) {
    // The name has 37 characters, six more than the field takes.
    const QString longName = QStringLiteral("Alto Saxophone and Baritone Saxophone");
    ASSERT_GT(longName.size(), kStaffNameUnits);
    InstrumentChooser chooser(nullptr, InstrumentChooserMode::StaffRow, longName.toStdU16String(), false, false);
    auto* name = chooser.findChild<QLineEdit*>(QStringLiteral("name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->maxLength(), kStaffNameUnits);
    EXPECT_EQ(name->text(), longName.left(kStaffNameUnits));
    name->clear();
    // Typing is the second way in, next to the name handed to the constructor, and has to stop at
    // the same length.
    QTest::keyClicks(name, longName);
    EXPECT_EQ(name->text(), longName.left(kStaffNameUnits));
    chooser.accept();
    // accept() is called directly in place of the button, after which the name must be there to
    // read, cut like the field.
    ASSERT_TRUE(chooser.name().has_value());
    EXPECT_EQ(*chooser.name(), longName.left(kStaffNameUnits).toStdU16String());
    EXPECT_EQ(kStaffNameUnits, kInstrumentNameLength - 1);
}

TEST(StaffList, NameMovesFollowTheirButtons) {
    struct Case {
        StaffNameMove move;
        int row;
        int target;
        bool enabled;
    };
    // Four staves after the base staff: rows 0..3.
    const std::vector<Case> cases = {
        {StaffNameMove::Top, 2, 0, true},      {StaffNameMove::UpFour, 3, 0, true},  {StaffNameMove::UpOne, 0, -1, false},
        {StaffNameMove::DownOne, 1, 3, true},  {StaffNameMove::DownFour, 0, 4, true}, {StaffNameMove::Bottom, 3, 4, false},
        {StaffNameMove::DownOne, -1, 1, false},
    };
    for (const Case& c : cases) {
        // The count of 5 includes the base staff, unlike rescoreMoveTarget, which is given the
        // number of rows. Downward targets differ as well: DownOne from row 1 gives 3 here, while
        // upward moves stop at 0.
        EXPECT_EQ(staffNameMoveEnabled(c.move, c.row, 5), c.enabled) << int(c.move) << " " << c.row;
        if (c.enabled) EXPECT_EQ(staffNameMoveTarget(c.move, c.row, 5), c.target);
    }
}

}  // namespace cx::test
