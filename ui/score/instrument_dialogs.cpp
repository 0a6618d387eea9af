/*
 * Runs two modal dialogs: one picks an instrument name, the other lists the staves and renames,
 * adds, deletes and reorders them. The chooser's section and language live outside the dialog and
 * so carry over to its next opening, while the name is read from the text field on acceptance. The
 * staff list opens the chooser for both renaming and adding, hands the result to the score editing
 * functions and then refills itself from the score model. The row to act on and to select again
 * passes through staffListState. Both dialogs block list signals while filling, so the code that
 * fills must refresh dependent parts itself.
 */
#include "ui/score/instrument_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/dialog_placement.h"
#include "common/string_table.h"
#include "render/drawn_symbol_table.h"
#include "render/render_state.h"
#include "scoreedit/score_notes_commands.h"
#include "render/score_page_drawing.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/staff_list.h"
#include "score/instrument_catalogue.h"
#include "score/score_model.h"
#include "score/staff_edits.h"
#include "trackdoc/track_record.h"
#include "trackdoc/track_audio_settings.h"

namespace cx {

namespace {

// A staff's or track's name holds at most this many UTF-16 units (the score
// file and the composition keep no more), so the name field takes no more.
constexpr int kNameCharacters = kStaffNameUnits;
// Ties the two limits together, so that changing one alone stops the build.
static_assert(kStaffNameUnits == kInstrumentNameLength - 1);

QString res(int id) { return QString::fromStdString(loadResString(id)); }
QString qs(const std::u16string& text) { return QString::fromStdU16String(text); }

// A name cut to what the field holds, never between the two halves of a
// surrogate pair.
QString fitName(const QString& name) {
    if (name.size() <= kNameCharacters) return name;
    // With a limit of N units, a high surrogate at index N - 1 would lose its other half at index
    // N, so the cut moves one unit forward and drops the whole character.
    const int end = name.at(kNameCharacters - 1).isHighSurrogate() ? kNameCharacters - 1 : kNameCharacters;
    return name.left(end);
}

// Draws the picture for a move button from its index: 0 to 2 point up and 3 to 5 down, 1 and 4
// show two triangles, 0 and 5 add a bar at the end they move towards. The order must match the
// names in StaffListDialog and the StaffNameMove values.
QIcon moveIcon(int button) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const bool up = button < 3;
    const bool two = button == 1 || button == 4;
    const bool bar = button == 0 || button == 5;
    // Here y is the upper edge of a triangle 12 wide and 5 high. Pointing up, the tip is at y;
    // pointing down, it is at y + 5.
    auto triangle = [&](double y) {
        QPainterPath path;
        path.moveTo(8, up ? y : y + 5);
        path.lineTo(14, up ? y + 5 : y);
        path.lineTo(2, up ? y + 5 : y);
        path.closeSubpath();
        p.drawPath(path);
    };
    if (two) {
        triangle(2);
        triangle(9);
    } else {
        // A single triangle leaves room for the bar: up takes 6 to 11 below a bar at 2 to 4, down
        // takes 5 to 10 above a bar at 12 to 14.
        triangle(up ? 6 : 5);
    }
    if (bar) p.drawRect(QRectF(2, up ? 2 : 12, 12, 2));
    return QIcon(pixmap);
}

// The section of the catalogue instrument a name stands for, -1 for none.
int namedSection(std::u16string_view name) {
    const int entry = catalogueEntryNamed(name);
    const auto& entries = instrumentList(instrumentCatalogue().instrumentLanguage).entries;
    // The index is checked against the list of the current language before it is used there.
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size()) return -1;
    return entries[static_cast<std::size_t>(entry)].section;
}

// The row of that instrument in a section's list (the section's entries in
// catalogue order), -1 when the name stands for none of them.
int namedRowInSection(std::u16string_view name, int section) {
    const int entry = catalogueEntryNamed(name);
    const auto& entries = instrumentList(instrumentCatalogue().instrumentLanguage).entries;
    if (entry < 0 || static_cast<std::size_t>(entry) >= entries.size() ||
        entries[static_cast<std::size_t>(entry)].section != section)
        return -1;
    // The row is the number of earlier entries in the same section. With sections 0, 0, 1, 0, 1,
    // entry 4 has one predecessor in section 1 and gets row 1. This holds only while the visible
    // list keeps catalogue order.
    int row = 0;
    for (int i = 0; i < entry; ++i)
        if (entries[static_cast<std::size_t>(i)].section == section) ++row;
    return row;
}

}  // namespace

// Lives as long as the program and is returned by reference, so a section picked in one chooser is
// the one the next opens on, even if the first was cancelled.
int& chooserSection() {
    static int section = 0;
    return section;
}

// ---------------------------------------------------------------- chooser

InstrumentChooser::InstrumentChooser(QWidget* parent, InstrumentChooserMode mode, const std::u16string& startName,
                                     bool newStaff, bool noTracks)
    : QDialog(parent), mode_(mode) {
    // The three modes that bring in a new track share the longer title and show the check box for
    // all tracks.
    const bool newTrack = mode == InstrumentChooserMode::RecordTrack || mode == InstrumentChooserMode::CreateTrack ||
                          mode == InstrumentChooserMode::OpenFile;
    setWindowTitle(newTrack ? QStringLiteral("Please choose an Instrument") : QStringLiteral("Instrument"));

    sections_ = new QListWidget(this);
    sections_->setObjectName(QStringLiteral("sections"));
    available_ = new QListWidget(this);
    available_->setObjectName(QStringLiteral("available"));
    auto* sectionLabel = new QLabel(QStringLiteral("&Section:"), this);
    sectionLabel->setBuddy(sections_);
    auto* availableLabel = new QLabel(QStringLiteral("A&vailable:"), this);
    availableLabel->setBuddy(available_);

    language_ = new QButtonGroup(this);
    auto* english = new QRadioButton(QStringLiteral("&English"), this);
    english->setObjectName(QStringLiteral("english"));
    auto* german = new QRadioButton(QStringLiteral("&German"), this);
    german->setObjectName(QStringLiteral("german"));
    auto* italian = new QRadioButton(QStringLiteral("&Italian"), this);
    italian->setObjectName(QStringLiteral("italian"));
    // The button ids are the language constants themselves, so the id reported by a click can be
    // stored as the language without translation.
    language_->addButton(english, kLanguageEnglish);
    language_->addButton(german, kLanguageGerman);
    language_->addButton(italian, kLanguageItalian);

    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("name"));
    edit_->setMaxLength(kNameCharacters);
    auto* nameLabel = new QLabel(QStringLiteral("&Name:"), this);
    nameLabel->setBuddy(edit_);

    allTracks_ = new QCheckBox(QStringLiteral("&Set as the default instrument for all tracks in this composition"), this);
    allTracks_->setObjectName(QStringLiteral("allTracks"));
    allTracks_->setVisible(newTrack);

    // Decides two things: the text of the back button and whether the check box can be used. In a
    // new-track mode without noTracks the box is visible but greyed.
    const bool offerBack = newTrack && noTracks;
    auto* back = new QPushButton(res(offerBack ? 305 : 306), this);
    back->setObjectName(QStringLiteral("back"));
    int continueText = 300;
    switch (mode) {
        case InstrumentChooserMode::StaffRow: continueText = newStaff ? 301 : 300; break;
        case InstrumentChooserMode::RecordTrack: continueText = 304; break;
        case InstrumentChooserMode::CreateTrack: continueText = 301; break;
        case InstrumentChooserMode::OpenFile: continueText = 307; break;
        default: continueText = 300; break;
    }
    auto* next = new QPushButton(res(continueText), this);
    next->setObjectName(QStringLiteral("continue"));
    next->setDefault(true);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setWordWrap(true);
    {
        QFont bold = note_->font();
        bold.setBold(true);
        note_->setFont(bold);
    }
    note_->hide();
    allTracks_->setEnabled(offerBack);
    if (offerBack) allTracks_->setChecked(trackAudioSettings().sameInstrumentAllTracks);

    auto* lists = new QGridLayout;
    lists->addWidget(sectionLabel, 0, 0);
    lists->addWidget(availableLabel, 0, 1);
    lists->addWidget(sections_, 1, 0);
    lists->addWidget(available_, 1, 1);
    auto* languages = new QHBoxLayout;
    languages->addWidget(english);
    languages->addWidget(german);
    languages->addWidget(italian);
    languages->addStretch();
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(edit_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back);
    buttons->addWidget(next);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(languages);
    layout->addLayout(nameRow);
    layout->addWidget(allTracks_);
    layout->addWidget(note_);
    layout->addLayout(buttons);

    // The page opens on the section of the instrument the name stands for;
    // a name the catalogue does not know leaves the section shown last.
    if (const int section = namedSection(startName); section >= 0) chooserSection() = section;
    // Runs after the start section is set, because it selects that row, and before the signals are
    // connected, so that filling cannot overwrite the name.
    fillSections(false);
    const int language = instrumentCatalogue().instrumentLanguage;
    if (QAbstractButton* b = language_->button(language)) b->setChecked(true);
    else english->setChecked(true);

    connect(sections_, &QListWidget::currentRowChanged, this, [this](int row) {
        // A list without a current row reports -1; ignoring it keeps the remembered section.
        if (row < 0) return;
        chooserSection() = row;
        fillAvailable(true);
        markNameInSection();
    });
    // Moving through the list writes the name into the field, which in turn refreshes the note
    // through textChanged.
    connect(available_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        if (item) edit_->setText(fitName(item->text()));
    });
    connect(available_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (!item) return;
        // Set again because double-clicking the row that is already current emits no change; text
        // typed since then would otherwise be accepted instead of the instrument clicked.
        edit_->setText(fitName(item->text()));
        accept();
    });
    // idClicked comes only from the user's clicks, not from setChecked. The language is stored at
    // once and stays changed even if the dialog is cancelled.
    connect(language_, &QButtonGroup::idClicked, this, [this](int id) {
        instrumentCatalogue().instrumentLanguage = id;
        fillSections(true);
        markNameInSection();
    });
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    connect(next, &QPushButton::clicked, this, &QDialog::accept);
    connect(edit_, &QLineEdit::textChanged, this, [this] { updateNote(); });

    // Kept in its shortened form because updateNote compares it with the field, which cannot hold
    // more than the limit.
    startName_ = fitName(qs(startName));
    edit_->setText(startName_);
    // The shown section's list marks the name when it holds it.
    markNameInSection();
    edit_->setFocus();
    edit_->selectAll();
}

// Can be called at any time after construction; the texts are kept and the visible note is worked
// out again on each change of the name.
void InstrumentChooser::setNote(const QString& carriedName, const QString& other) {
    carriedNote_ = carriedName;
    otherNote_ = other;
    updateNote();
}

void InstrumentChooser::updateNote() {
    // The carried-over name's line goes once another name is chosen.
    QStringList lines;
    // The test compares texts, so typing the starting name again brings this line back.
    if (!carriedNote_.isEmpty() && edit_->text() == startName_) lines << carriedNote_;
    if (!otherNote_.isEmpty()) lines << otherNote_;
    note_->setText(lines.join(QLatin1Char('\n')));
    note_->setVisible(!lines.isEmpty());
}

void InstrumentChooser::markNameInSection() {
    // Selecting a row would otherwise fire currentItemChanged and replace the name in the field
    // with the row's text.
    const QSignalBlocker block(available_);
    const int row = namedRowInSection(edit_->text().toStdU16String(), chooserSection());
    // An unknown name, or one from another section, gives -1 and leaves the selection as it is.
    if (row >= 0 && row < available_->count()) available_->setCurrentRow(row);
}

// Fills the section list, or with relabel only changes the texts of existing rows for a new
// language. Its signals are blocked, so the handler for a changed section does not run and the
// instrument list has to be filled from here.
void InstrumentChooser::fillSections(bool relabel) {
    const auto names = instrumentSectionNames(instrumentCatalogue().instrumentLanguage);
    const QSignalBlocker block(sections_);
    if (!relabel) sections_->clear();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (relabel && int(i) < sections_->count()) sections_->item(int(i))->setText(qs(names[i]));
        else sections_->addItem(qs(names[i]));
    }
    fillAvailable(relabel);
    // The inner max keeps the upper bound at 0 for an empty list, since clamp needs its bounds in
    // order.
    const int section = std::clamp(chooserSection(), 0, std::max(0, sections_->count() - 1));
    sections_->setCurrentRow(section);
}

void InstrumentChooser::fillAvailable(bool) {
    // Clearing and refilling must not touch the name field, so a typed name survives a change of
    // section or language.
    const QSignalBlocker block(available_);
    available_->clear();
    if (chooserSection() < 0) return;
    for (const std::u16string& n : instrumentNamesOfSection(instrumentCatalogue().instrumentLanguage, chooserSection()))
        available_->addItem(qs(n));
}

// A box that is greyed out counts as no, whatever its tick shows.
bool InstrumentChooser::useForAllTracks() const { return allTracks_->isEnabled() && allTracks_->isChecked(); }

// The continue button, the Return key and a double click all end here, so the name is taken in one
// place. After a cancel name_ is not set.
void InstrumentChooser::accept() {
    name_ = fitName(edit_->text()).toStdU16String();
    QDialog::accept();
}

// ---------------------------------------------------------------- staff list

StaffListDialog::StaffListDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Instruments"));
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("staves"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    rename_ = new QPushButton(QStringLiteral("&Rename..."), this);
    rename_->setObjectName(QStringLiteral("rename"));
    rename_->setDefault(true);
    new_ = new QPushButton(QStringLiteral("&New..."), this);
    new_->setObjectName(QStringLiteral("new"));
    delete_ = new QPushButton(QStringLiteral("De&lete"), this);
    delete_->setObjectName(QStringLiteral("delete"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("close"));

    // Same order as the picture indices in moveIcon and the StaffNameMove values; the loop index
    // stands for all three.
    static const char* const kNames[] = {"top", "upFour", "upOne", "downOne", "downFour", "bottom"};
    auto* moveRow = new QHBoxLayout;
    for (int i = 0; i < 6; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kNames[i]));
        b->setIcon(moveIcon(i));
        connect(b, &QToolButton::clicked, this, [this, i] { move(i); });
        moves_[std::size_t(i)] = b;
        moveRow->addWidget(b);
    }
    moveRow->addStretch();

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(rename_);
    buttons->addWidget(new_);
    buttons->addWidget(delete_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* top = new QHBoxLayout;
    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(res(10129), this));
    listColumn->addWidget(list_, 1);
    listColumn->addLayout(moveRow);
    top->addLayout(listColumn, 1);
    top->addLayout(buttons);
    setLayout(top);

    connect(rename_, &QPushButton::clicked, this, [this] { rename(list_->currentRow()); });
    connect(new_, &QPushButton::clicked, this, [this] {
        // staffCount is one more than the number of staves, so staffCount - 1 is the row just past
        // the last one, which rename takes as a request to add.
        if (scoreModel().staffCount <= kMaxFileStaves) rename(scoreModel().staffCount - 1);
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        const int r = list_->currentRow();
        // Rows count from 0 and staves from 1, hence r + 1. If deletion is refused, the list stays
        // as it is.
        if (r < 0 || !deleteStaff(rs_, r + 1)) return;
        fill();
        updateButtons();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { rename(list_->row(item)); });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { updateButtons(); });

    // The staff of a clicked label, else the first.
    StaffListState& state = staffListState();
    // Row 0 is the fallback for no clicked label, a label not found, or one whose staff is out of
    // range.
    state.staffListRow = 0;
    const int labelRow = scoreCaretState().clickedStaffLabel;
    if (labelRow >= 0) {
        const DrawnSymbolTable& t = rs_.drawnSymbols;
        // The count is clamped to the table's capacity so that the loop cannot read past the
        // entries.
        for (int i = 0; i < std::clamp<int>(t.count, 0, kDrawnSymbolCapacity); ++i) {
            const DrawnSymbol& d = t.entries[std::size_t(i)];
            if (d.row != labelRow) continue;
            // Staff 3 becomes row 2. The first symbol with the label's row settles the search,
            // whether or not its staff is valid.
            if (d.staff >= 1 && d.staff < scoreModel().staffCount) state.staffListRow = d.staff - 1;
            break;
        }
    }
    fill();
    // Needed explicitly here and after later fills, since fill blocks the selection signal that
    // would otherwise call it.
    updateButtons();
    resize(360, 360);
}

// Rebuilds the list from the score model and selects the row held in staffListState. A row outside
// the list leaves nothing selected.
void StaffListDialog::fill() {
    const QSignalBlocker block(list_);
    list_->clear();
    for (const std::u16string& name : staffListRows(scoreModel())) list_->addItem(qs(name));
    const int row = staffListState().staffListRow;
    if (row >= 0 && row < list_->count()) {
        list_->setCurrentRow(row);
        list_->item(row)->setSelected(true);
        // Scrolls to the eighth row below the selection, or to the last, so that following rows
        // come into view. In a list of 20, row 3 scrolls to row 11 and row 15 to row 19.
        list_->scrollToItem(list_->item(std::min(list_->count() - 1, row + 8)));
        list_->setFocus();
    }
}

void StaffListDialog::updateButtons() {
    const auto selected = list_->selectedItems();
    const int count = scoreModel().staffCount;
    // -1 stands for no selection and turns off renaming and deleting.
    const int r = selected.size() == 1 ? list_->row(selected.front()) : -1;
    rename_->setEnabled(r >= 0);
    delete_->setEnabled(r >= 0 && isStaffEmpty(scoreModel(), r + 1));
    for (int i = 0; i < 6; ++i)
        moves_[std::size_t(i)]->setEnabled(staffNameMoveEnabled(StaffNameMove(i), r, count));
    // With staffCount - 1 staves present, this test still leaves room for one more within the
    // limit.
    new_->setEnabled(count <= kMaxFileStaves);
}

// Renames the staff of a row, or adds one when the row is just past the last. With staffCount 4
// there are staves 1 to 3 in rows 0 to 2; row 3 adds a staff and proposes a name ending in 4.
void StaffListDialog::rename(int row) {
    const ScoreModel& m = scoreModel();
    if (row < 0 || row > m.staffCount - 1) return;
    // renameOrAddStaff is given no row, so the choice is recorded here first; fill reads the same
    // field to select a row afterwards.
    staffListState().staffListRow = row;
    const bool adding = row == m.staffCount - 1;
    const std::u16string start =
        adding ? (res(302) + QLatin1Char(' ') + QString::number(m.staffCount)).toStdU16String() : m.staves.staffNames[std::size_t(row + 1)];
    InstrumentChooser chooser(this, InstrumentChooserMode::StaffRow, start, adding, false);
    // Gives the dialog its final size before it is shown; the centring below needs the real width
    // and height.
    chooser.adjustSize();
    // The chooser stands centred over the main window the list was opened
    // over, as when it is opened from the track view.
    if (QWidget* frame = parentWidget() ? parentWidget()->window() : nullptr) {
        const QRect f = frame->frameGeometry();
        const PlacementPoint at = centreOverFrame({f.left(), f.top(), f.left() + f.width(), f.top() + f.height()},
                                                  chooser.width(), chooser.height());
        chooser.move(at.x, at.y);
    }
    // Cancelling leaves the score and the list untouched.
    if (chooser.exec() == QDialog::Accepted && chooser.name()) {
        renameOrAddStaff(rs_, *chooser.name(), rewriteNotesOption());
        fill();
        updateButtons();
    }
    list_->setFocus();
}

void StaffListDialog::move(int button) {
    const int i = list_->currentRow();
    const int count = scoreModel().staffCount;
    // Checked again although the buttons are greyed when a move is impossible; this also covers
    // having no current row.
    if (!staffNameMoveEnabled(StaffNameMove(button), i, count)) return;
    staffListState().staffListRow = i;
    // The target is worked out from the row and count read before the move. The list is then
    // refilled, because its rows are copies of the names.
    moveStaffName(i, staffNameMoveTarget(StaffNameMove(button), i, count));
    fill();
    updateButtons();
    // The page is laid out before the view is invalidated, so that the repaint already shows the
    // new order.
    relayoutScorePage(rs_, scoreModel(), scoreModel().currentPage);
    invalidateScoreView();
}

}  // namespace cx
