/*
 * Builds the score editor's Qt dialogs and the small pictures they show. A constructor fills its
 * widgets from the remembered choices, the symbol at the caret or the text template; accept reads
 * them back through the form functions, stores what is to be remembered and hands the result to a
 * score command or leaves it for the caller. The fingering, text and chord dialogs work on the one
 * shared text template. When a symbol has been placed before one of these three opens, Cancel is
 * hidden and rejecting takes the placed symbol away again.
 */
#include "ui/score/score_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "common/app_settings.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "playback/score_midi_writer.h"
#include "render/colour_tables.h"
#include "render/drawn_symbol_table.h"
#include "render/music_glyph_table.h"
#include "render/render_state.h"
#include "render/score_editor_view.h"
#include "scoreedit/score_notes_commands.h"
#include "scoreedit/score_selection.h"
#include "scoreedit/score_text_search.h"
#include "scoreedit/score_view_geometry.h"
#include "scoreedit/score_window_state.h"
#include "scoreedit/symbol_templates.h"
#include "scoreedit/template_placement.h"
#include "render/view_fonts.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"
#include "score/staff_record.h"
#include "score/text_record.h"
#include "score/text_style_list.h"
#include "ui/score/score_window.h"
#include "trackdoc/document_timing.h"

namespace cx {

namespace {

constexpr int kNotValidTupletText = 10055;

QString qs(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string u16(const QString& text) { return text.toStdU16String(); }
QString res(int id) { return QString::fromStdString(loadResString(id)); }

// This is the live template in the caret state, not a copy: what the fingering and chord dialogs
// write into it is what is placed afterwards. They fetch it again on accept instead of keeping a
// reference from the constructor.
std::vector<std::uint8_t>& textTemplate() {
    return scoreCaretState().templates[static_cast<std::size_t>(SymbolKind::Text)];
}
// The layout of fingering and chord records depends on this version, so it goes along with the
// calls that read or write their fields.
int version() { return scoreModel().scoreFileVersion; }
bool placingArmed() { return scoreWindowState().placingArmed; }

// OK and Cancel in a row, connected to the dialog.
QDialogButtonBox* okCancel(QDialog* dialog, const char* ok = "&OK", const char* cancel = "&Cancel") {
    auto* box = new QDialogButtonBox(dialog);
    QPushButton* okButton = box->addButton(QString::fromUtf8(ok), QDialogButtonBox::AcceptRole);
    QPushButton* cancelButton = box->addButton(QString::fromUtf8(cancel), QDialogButtonBox::RejectRole);
    // The names are used for lookup: the fingering, text and chord dialogs find the cancel button
    // by its name to hide it, and the chord dialog finds ok to give it the focus.
    okButton->setObjectName(QStringLiteral("ok"));
    okButton->setDefault(true);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    // accept and reject are virtual, so these connections reach the overrides of the dialog that
    // is passed in.
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

QComboBox* combo(QWidget* parent, const char* name, const QStringList& items, bool editable) {
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    c->addItems(items);
    return c;
}

// The text template holds a fingering record (its five digits included).
bool holdsFingering(const std::vector<std::uint8_t>& t) {
    // The size is tested before the record is read. Six bytes cover the digits in the later
    // layout, which occupy bytes 3 to 5.
    return t.size() >= 6 && recordKind(t.data()) == SymbolKind::Text && textSubtype(t.data()) == 15;
}

// Places the active template in replace form over the caret symbol, as the
// symbol dialogs store their record: one undo step unless placing is armed
// (the insertion before the dialog took it). With reanchor, the record then
// moves to the note nearest its drawn box.
void storeTemplateOverCaret(RenderState& rs, bool reanchor = true) {
    // Both callers set the active kind to text beforehand, so that the template they have just
    // edited is the active one.
    placeActiveTemplate(rs, true, false, !placingArmed(), reanchor, false);
    // The stored length is taken from the record again after placing, so that it fits the record
    // as it now stands.
    if (const std::uint8_t* t = activeTemplate()) scoreCaretState().activeTemplateLength = symbolRecordLength(t);
    invalidateScoreView();
}

// A note of the Text dialog's buttons: value 3 eighth, 4 quarter, 5 half.
QIcon noteIcon(int value, bool dotted) {
    QPixmap pixmap(24, 28);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1.4));
    // A half note has an open head; the eighth and quarter notes are filled.
    p.setBrush(value == 5 ? Qt::NoBrush : QBrush(Qt::black));
    // The head is an ellipse tilted by 20 degrees. Restoring the painter afterwards lets the stem,
    // flag and dot use plain pixmap coordinates.
    p.save();
    p.translate(8, 21);
    p.rotate(-20);
    p.drawEllipse(QPointF(0, 0), 4.5, 3.2);
    p.restore();
    p.drawLine(QPointF(12, 20), QPointF(12, 3));
    if (value == 3) {
        QPainterPath flag(QPointF(12, 3));
        flag.cubicTo(QPointF(13, 9), QPointF(19, 10), QPointF(17, 17));
        p.setBrush(Qt::NoBrush);
        p.drawPath(flag);
    }
    if (dotted) {
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(18, 21), 1.6, 1.6);
    }
    return QIcon(pixmap);
}

// The picture of a time signature radio: the digits (or the common or cut
// time sign) on five staff lines, in the music font.
QIcon timeSignatureIcon(RenderState& rs, int numerator, int denominator, int signCode) {
    // The staff lines are 5 pixels apart, so in a pixmap 34 high they lie at 7, 12, 17, 22 and 27.
    // The music font is set to 15 spaces, or 75 pixels, to fit them.
    const double space = 5.0;
    QPixmap pixmap(30, 34);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double middle = pixmap.height() / 2.0;
    p.setPen(QPen(Qt::black, 1));
    for (int line = -2; line <= 2; ++line)
        p.drawLine(QPointF(0, middle + line * space), QPointF(pixmap.width(), middle + line * space));
    // Without the music font the picture keeps its staff lines and nothing is written on them.
    if (ensureMusicFontKnown(rs.musicFont)) {
        QFont font(QString::fromLatin1(kMusicFontFamily));
        font.setPixelSize(static_cast<int>(std::lround(15 * space)));
        p.setFont(font);
        const double left = pixmap.width() / 2.0 - 0.9 * space;
        if (signCode) {
            p.drawText(QPointF(left, middle), QString(QChar(signCode)));
        } else {
            // The font's digits follow each other from code 54, so 4 is character 58. One
            // character is drawn per number, which is why the callers pass single digits. The
            // lower number's baseline is two spaces below the upper one's.
            p.drawText(QPointF(left, middle), QString(QChar(54 + numerator)));
            p.drawText(QPointF(left, middle + 2 * space), QString(QChar(54 + denominator)));
        }
    }
    return QIcon(pixmap);
}

// The picture of a key signature radio: three sharps or three flats on
// five staff lines, in the music font.
QIcon keySignatureIcon(RenderState& rs, bool sharps) {
    const double space = 5.0;
    QPixmap pixmap(40, 34);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double middle = pixmap.height() / 2.0;
    // Staff positions count half spaces, with 16 on the middle line and larger values higher up.
    // Position 20 is the top line, 10 pixels above the middle; even positions from 12 to 20 are
    // lines.
    auto yOf = [&](int position) { return middle - (position - 16) * space / 2.0; };
    p.setPen(QPen(Qt::black, 1));
    for (int line = 12; line <= 20; line += 2) p.drawLine(QPointF(0, yOf(line)), QPointF(pixmap.width(), yOf(line)));
    if (ensureMusicFontKnown(rs.musicFont)) {
        QFont font(QString::fromLatin1(kMusicFontFamily));
        font.setPixelSize(static_cast<int>(std::lround(15 * space)));
        p.setFont(font);
        // F, C, G sharps; B, E, A flats (treble clef).
        static constexpr int kSharps[] = {20, 17, 21};
        static constexpr int kFlats[] = {16, 19, 15};
        // The signs stand 1.8 spaces, or 9 pixels, apart: at x 4, 13 and 22.
        for (int i = 0; i < 3; ++i)
            p.drawText(QPointF(4 + i * 1.8 * space, yOf(sharps ? kSharps[i] : kFlats[i])), QString(QChar(sharps ? 35 : 36)));
    }
    return QIcon(pixmap);
}

// The clef list: each item a clef picture 58 pixels high.
class ClefItemDelegate : public QStyledItemDelegate {
public:
    // rs is kept by reference and used whenever an item is painted, so it must outlive the list.
    ClefItemDelegate(RenderState& rs, QObject* parent) : QStyledItemDelegate(parent), rs_(rs) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        (void)index;
        // The width offered can be smaller than a clef needs, so at least 60 pixels are asked for.
        return {std::max(option.rect.width(), 60), 58};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const QColor back = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        painter->save();
        painter->setPen(back);
        painter->setBrush(back);
        // The outline drawn with a pen reaches one pixel past the rectangle at the right and
        // bottom, hence the smaller rectangle.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        // The picture is 23 pixels wide, 11 on either side of the middle. The items have no text;
        // the row number alone says which clef is drawn.
        const QRect picture(option.rect.center().x() - 11, option.rect.top(), 23, 58);
        drawClefPicture(rs_, *painter, picture, index.row(),
                        option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        // The dotted frame comes after the picture so that the background does not cover it.
        if (selected) {
            painter->setPen(QPen(option.palette.color(QPalette::HighlightedText), 1, Qt::DotLine));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option.rect.adjusted(1, 1, -2, -2));
        }
        painter->restore();
    }

private:
    RenderState& rs_;
};

// The clef records of the list, as the Create menu's clef items make them.
constexpr std::array<std::array<std::uint8_t, 2>, 17> kClefRecords = {{
    {0x09, 0x00}, {0x21, 0x00}, {0x29, 0x00}, {0x39, 0x00}, {0x09, 0x04}, {0x09, 0x02},
    {0x09, 0x01}, {0x01, 0x00}, {0x11, 0x00}, {0x19, 0x00}, {0x29, 0x01}, {0x39, 0x02},
    {0x39, 0x01}, {0x31, 0x00}, {0x49, 0x00}, {0x41, 0x00}, {0x51, 0x00},
}};

}  // namespace

// ---------------------------------------------------------------- clef picture

void drawClefPicture(RenderState& rs, QPainter& painter, const QRect& rect, int clefIndex, const QColor& colour) {
    // An index outside the table draws nothing, so a stray row leaves an empty item.
    if (clefIndex < 0 || clefIndex >= static_cast<int>(kClefRecords.size())) return;
    const auto& record = kClefRecords[static_cast<std::size_t>(clefIndex)];
    const int type = clefType(record.data());
    const int octave = clefOctave(record.data());
    const double space = 5.0;
    const double middle = rect.top() + rect.height() / 2.0;
    // The same scale as in the key signature pictures: position 16 is the middle line and a step
    // is 2.5 pixels.
    auto yOf = [&](int position) { return middle - (position - 16) * space / 2.0; };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 1));
    for (int line = 12; line <= 20; line += 2)
        painter.drawLine(QPointF(rect.left(), yOf(line)), QPointF(rect.right() + 1, yOf(line)));
    const double centre = rect.left() + rect.width() / 2.0;
    // This type needs no font: two upright bars, 2.5 pixels wide and three spaces high, are
    // centred on the middle line. It returns early and so restores the painter itself.
    if (type == 10) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawRect(QRectF(centre - 4, yOf(19), 2.5, 3 * space));
        painter.drawRect(QRectF(centre + 1.5, yOf(19), 2.5, 3 * space));
        painter.restore();
        return;
    }
    // The type picks the character and the line it sits on. Within the first three groups the next
    // type sits one line, or two positions, higher: types 2 to 5 stand at positions 12, 14, 16 and
    // 18. The amount subtracted moves the baseline to suit the shape of the character. For type 6
    // that is position 16 less one space, 5 pixels above the middle.
    int code = 0;
    double originY = 0;
    if (type <= 1) code = 93, originY = yOf(12 + 2 * type) - 4.6 * space;
    else if (type <= 5) code = 92, originY = yOf(8 + 2 * type) - 3.0 * space;
    else if (type <= 7) code = 91, originY = yOf(4 + 2 * type) - 1.0 * space;
    else if (type == 9) code = 107, originY = middle + 3.75 * space;
    else code = 108, originY = middle + 2.25 * space;
    if (ensureMusicFontKnown(rs.musicFont)) {
        QFont font(QString::fromLatin1(kMusicFontFamily));
        font.setPixelSize(static_cast<int>(std::lround(15 * space)));
        painter.setFont(font);
        painter.setPen(colour);
        // The characters 107 and 108 are set nearer the middle than the other three.
        const double originX = code >= 107 ? centre - 1.2 * space : centre - 1.75 * space;
        painter.drawText(QPointF(originX, originY), QString(QChar(code)));
        // An octave value of 1 puts its mark at the bottom of the picture, while 2 and 4 put it at
        // the top. Value 4 has a character of its own, set further left. Other values draw no
        // mark.
        if (octave == 1 || octave == 2 || octave == 4) {
            const QChar mark(octave == 4 ? 79 : 78);
            const double markX = centre - (octave == 4 ? 0.9 : 0.45) * space;
            const double markY = octave == 1 ? rect.bottom() - 1 : rect.top() + 1.6 * space;
            painter.drawText(QPointF(markX, markY), QString(mark));
        }
    }
    painter.restore();
}

// ---------------------------------------------------------------- time signature

TimeSignatureDialog::TimeSignatureDialog(RenderState& rs, QWidget* parent, bool fromTrackView)
    : QDialog(parent), rs_(rs), fromTrackView_(fromTrackView) {
    // The ids in the button group are the values of TimeChoice, which lets accept cast the checked
    // id straight back. The labels and pictures must therefore stay in the order of the enum.
    setWindowTitle(QStringLiteral("Time Signature"));
    ScoreDialogMemory& m = scoreDialogMemory();
    auto* grid = new QGridLayout;
    choices_ = new QButtonGroup(this);
    static constexpr const char* kLabels[] = {"2/2", "2/4", "3/4", "4/4", "6/8", "Cut time", "Common time", "&Other:"};
    for (int i = 0; i < 8; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(kLabels[i]), this);
        const int id = timeChoiceControlId(static_cast<TimeChoice>(i));
        radio->setObjectName(QStringLiteral("radio%1").arg(id));
        // Numerator, denominator and sign character. A sign character other than 0 is drawn in
        // place of the digits, as for cut and common time.
        static constexpr int kPictures[7][3] = {{2, 2, 0}, {2, 4, 0}, {3, 4, 0}, {4, 4, 0}, {6, 8, 0}, {0, 0, 81}, {0, 0, 80}};
        if (i < 7) {
            radio->setIcon(timeSignatureIcon(rs_, kPictures[i][0], kPictures[i][1], kPictures[i][2]));
            radio->setIconSize({30, 34});
        }
        choices_->addButton(radio, i);
        // Seven choices fill two columns from the top, ending at row 3; Other takes row 4, with
        // its two fields beside it.
        if (i < 7) grid->addWidget(radio, i / 2, i % 2);
        else grid->addWidget(radio, 4, 0);
    }
    numerator_ = combo(this, "numerator", {"2", "3", "4", "6", "9"}, true);
    denominator_ = combo(this, "denominator", {"2", "4", "8"}, true);
    // The fields start with the song's own time signature, whichever radio is chosen, so that
    // switching to Other begins from the present values.
    const TimeSignatureRecord& song = documentTiming().timeSignature;
    numerator_->setEditText(QString::number(song.numerator));
    denominator_->setEditText(QString::number(song.denominator));
    auto* other = new QHBoxLayout;
    other->addWidget(numerator_);
    other->addWidget(new QLabel(QStringLiteral("/"), this));
    other->addWidget(denominator_);
    grid->addLayout(other, 4, 1);
    hide_ = new QCheckBox(QStringLiteral("&Hide  (for pick-up and irregular bars)"), this);
    hide_->setObjectName(QStringLiteral("hide"));
    hide_->setChecked(m.hideTimeSignature);
    // From the track view the box still shows the remembered state but cannot be changed, so
    // accept stores that state back as it was.
    hide_->setEnabled(!fromTrackView);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(hide_);
    layout->addWidget(okCancel(this, "&OK", "Ca&ncel"));
    choices_->button(static_cast<int>(m.timeChoice))->setChecked(true);
    // idClicked is sent for the user's clicks and not for setChecked, so the first state of the
    // fields is set by the direct call below.
    connect(choices_, &QButtonGroup::idClicked, this, [this](int) { enableOther(); });
    enableOther();
}

// The fields matter for Other alone; with a preset they are greyed and accept takes no notice of
// their text.
void TimeSignatureDialog::enableOther() {
    const bool other = choices_->checkedId() == static_cast<int>(TimeChoice::Other);
    numerator_->setEnabled(other);
    denominator_->setEnabled(other);
}

void TimeSignatureDialog::accept() {
    const auto choice = static_cast<TimeChoice>(choices_->checkedId());
    const auto t = readTimeSignature(choice, u16(numerator_->currentText()), u16(denominator_->currentText()),
                                     hide_->isChecked());
    // A refused entry leaves the dialog open with the text as typed, and the remembered choice is
    // not touched.
    if (!t) {
        beep();
        return;
    }
    ScoreDialogMemory& m = scoreDialogMemory();
    m.timeChoice = choice;
    m.hideTimeSignature = hide_->isChecked();
    // Stored before the dialog closes, so the answer is already there for code that runs on its
    // closing.
    choice_ = t;
    QDialog::accept();
    // The template is set after the dialog has closed. Opened from the track view the dialog
    // changes nothing in the score, and the caller works from choice_.
    if (!fromTrackView_) setTimeSignatureTemplate(rs_, t->numerator, t->noteValueCode, t->symbol, t->hidden);
}

// ---------------------------------------------------------------- key signature

KeySignatureDialog::KeySignatureDialog(RenderState& rs, QWidget* parent, bool fromTrackView)
    : QDialog(parent), rs_(rs), fromTrackView_(fromTrackView) {
    setWindowTitle(QStringLiteral("Key Signature"));
    // The dialog opens at the side and count chosen last.
    const ScoreDialogMemory& m = scoreDialogMemory();
    const bool showSharps = m.keySharps;
    const int showCount = m.keyCount;
    // Both radios have the dialog as their parent, which is enough for Qt to make them exclusive;
    // no button group is needed.
    auto* flats = new QRadioButton(QStringLiteral("Flats"), this);
    flats->setObjectName(QStringLiteral("flats"));
    sharps_ = new QRadioButton(QStringLiteral("Sharps"), this);
    sharps_->setObjectName(QStringLiteral("sharps"));
    (showSharps ? sharps_ : flats)->setChecked(true);
    flats->setIcon(keySignatureIcon(rs_, false));
    sharps_->setIcon(keySignatureIcon(rs_, true));
    flats->setIconSize({40, 34});
    sharps_->setIconSize({40, 34});
    number_ = combo(this, "number", {"0", "1", "2", "3", "4", "5", "6", "7"}, true);
    // The list is editable, so text outside it can be typed; the range is checked on accept.
    number_->setEditText(QString::number(showCount));
    auto* label = new QLabel(QStringLiteral("N&umber:"), this);
    label->setBuddy(number_);
    auto* layout = new QVBoxLayout(this);
    auto* sides = new QHBoxLayout;
    sides->addWidget(flats);
    sides->addWidget(sharps_);
    layout->addLayout(sides);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(number_);
    layout->addLayout(row);
    layout->addWidget(okCancel(this, "&OK", "Ca&ncel"));
    number_->setFocus();
    // With the number selected and in focus, typing a digit replaces the remembered count at once.
    number_->lineEdit()->selectAll();
}

void KeySignatureDialog::accept() {
    const auto index = readKeySignature(sharps_->isChecked(), u16(number_->currentText()));
    // Unlike the time signature dialog, this one closes on a refused count. It ends as rejected,
    // so keyIndex_ is not set and nothing is remembered.
    if (!index) {
        beep();
        QDialog::reject();
        return;
    }
    ScoreDialogMemory& m = scoreDialogMemory();
    m.keySharps = sharps_->isChecked();
    // The distance from the middle index 7 is the count: index 4 gives 3. The side is remembered
    // separately because a count of 0 gives index 7 for flats and sharps alike.
    m.keyCount = std::abs(*index - 7);
    keyIndex_ = index;
    QDialog::accept();
    if (!fromTrackView_) setKeySignatureTemplate(rs_, *index);
}

// ---------------------------------------------------------------- clef

ClefDialog::ClefDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Clef"));
    // The caret's clef is put into the memory through this reference, so it stays the remembered
    // choice even when the dialog is cancelled.
    ScoreDialogMemory& m = scoreDialogMemory();
    // The caret's clef is the one chosen.
    if (const std::uint8_t* r = drawnSymbolRecord(rs_, rs_.editor.caretSymbol);
        r && recordKind(r) == SymbolKind::Clef)
        clefListIndex(r, m.clefChoice);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("clefList"));
    list_->setItemDelegate(new ClefItemDelegate(rs_, list_));
    // The empty items just provide rows for the delegate to paint. Their number has to match the
    // table of clef records, as do the limits of 0 and 16 used here and in accept.
    for (int i = 0; i < 17; ++i) list_->addItem(QString());
    list_->setFixedWidth(90);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for five clefs of 58 pixels, with 4 more for the frame; the others are reached by
    // scrolling.
    list_->setMinimumHeight(58 * 5 + 4);
    list_->setCurrentRow(std::clamp(m.clefChoice, 0, 16));
    rewrite_ = new QCheckBox(QStringLiteral("&Rewrite notes"), this);
    rewrite_->setObjectName(QStringLiteral("rewriteNotes"));
    rewrite_->setChecked(rewriteNotesOption());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 0, Qt::AlignHCenter);
    layout->addWidget(rewrite_);
    layout->addWidget(okCancel(this));
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
    list_->setFocus();
}

void ClefDialog::accept() {
    // The option is set before createClef runs, so that the command finds the new choice.
    rewriteNotesOption() = rewrite_->isChecked();
    // The row is -1 when nothing is current, which the clamp turns into the first clef.
    const int index = std::clamp(list_->currentRow(), 0, 16);
    scoreDialogMemory().clefChoice = index;
    QDialog::accept();
    createClef(rs_, index);
}

// ---------------------------------------------------------------- multirest

MultirestDialog::MultirestDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Multirest"));
    ScoreDialogMemory& m = scoreDialogMemory();
    // With the caret on a multi-bar rest its count replaces the remembered one, even if the dialog
    // is then cancelled. On another symbol, or none, the last count is shown.
    if (const auto bars = multiBarRestCount(drawnSymbolRecord(rs_, rs_.editor.caretSymbol))) m.multirestCount = *bars;
    count_ = new QLineEdit(QString::number(m.multirestCount), this);
    count_->setObjectName(QStringLiteral("count"));
    auto* up = new QToolButton(this);
    up->setObjectName(QStringLiteral("up"));
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setObjectName(QStringLiteral("down"));
    down->setArrowType(Qt::DownArrow);
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
    auto* spin = new QVBoxLayout;
    spin->setSpacing(0);
    spin->addWidget(up);
    spin->addWidget(down);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Number of bars:"), this));
    row->addWidget(count_);
    row->addLayout(spin);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(okCancel(this));
    count_->setFocus();
    count_->selectAll();
}

void MultirestDialog::step(int direction) {
    // The typed text is read afresh at each step, so a step goes on from what is in the field.
    // Text without a number counts as 0 and becomes 1 in either direction; 1023 stays at 1023
    // going up.
    count_->setText(QString::number(stepBarCount(readLeadingInteger(u16(count_->text()), 6), direction)));
}

void MultirestDialog::keyPressEvent(QKeyEvent* event) {
    // Up and Down work as the two spin buttons do. Other keys go on to QDialog, which handles
    // Enter and Escape.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    QDialog::keyPressEvent(event);
}

void MultirestDialog::accept() {
    const auto count = readBarCount(u16(count_->text()));
    // The dialog closes whether or not the count is good. A refused one just beeps: no rest is
    // made and the remembered count stays.
    QDialog::accept();
    if (!count) {
        beep();
        return;
    }
    scoreDialogMemory().multirestCount = *count;
    createBarRest(rs_, *count);
}

// ---------------------------------------------------------------- create bars

CreateBarsDialog::CreateBarsDialog(QWidget* parent, bool anyTrackSelected) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Create bars"));
    ScoreDialogMemory& m = scoreDialogMemory();
    // Selected tracks cannot be the target when none is selected, and that radio is disabled
    // below. The memory itself is changed, so the next opening starts with the current track too.
    if (!anyTrackSelected && m.createBarsTarget == 1) m.createBarsTarget = 0;
    count_ = new QLineEdit(QString::number(m.createBarsCount), this);
    count_->setObjectName(QStringLiteral("count"));
    auto* up = new QToolButton(this);
    up->setObjectName(QStringLiteral("up"));
    up->setArrowType(Qt::UpArrow);
    auto* down = new QToolButton(this);
    down->setObjectName(QStringLiteral("down"));
    down->setArrowType(Qt::DownArrow);
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
    auto* spin = new QVBoxLayout;
    spin->setSpacing(0);
    spin->addWidget(up);
    spin->addWidget(down);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Number of bars:"), this));
    row->addWidget(count_);
    row->addLayout(spin);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    target_ = new QButtonGroup(this);
    static constexpr const char* kTargets[] = {"&Current track", "&Selected tracks", "&All tracks"};
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(kTargets[i]), this);
        radio->setObjectName(QStringLiteral("target%1").arg(1250 + i));
        // The ids 0, 1 and 2 are the values remembered as the target and passed on in the result.
        target_->addButton(radio, i);
        layout->addWidget(radio);
    }
    target_->button(1)->setEnabled(anyTrackSelected);
    target_->button(std::clamp(m.createBarsTarget, 0, 2))->setChecked(true);
    fill_ = new QCheckBox(QStringLiteral("&Fill with notes"), this);
    fill_->setObjectName(QStringLiteral("fill"));
    fill_->setChecked(m.createBarsFill);
    layout->addWidget(fill_);
    layout->addWidget(okCancel(this));
    count_->setFocus();
    count_->selectAll();
}

void CreateBarsDialog::step(int direction) {
    count_->setText(QString::number(stepBarCount(readLeadingInteger(u16(count_->text()), 6), direction)));
}

void CreateBarsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        step(event->key() == Qt::Key_Up ? 1 : -1);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CreateBarsDialog::accept() {
    // The tracks take at most 255 new bars at a time: a larger count is
    // refused as one outside the field's range.
    const auto count = readBarCount(u16(count_->text()));
    QDialog::accept();
    // A count such as 300 passes readBarCount and is refused here. The dialog has ended as
    // accepted by then, so that outcome alone does not say there are bars to make: result_ is
    // filled just for a count from 1 to 255.
    if (!count || *count > kMaxInsertedBarCount) {
        beep();
        return;
    }
    ScoreDialogMemory& m = scoreDialogMemory();
    m.createBarsCount = *count;
    m.createBarsTarget = target_->checkedId();
    m.createBarsFill = fill_->isChecked();
    result_ = Result{*count, m.createBarsTarget, m.createBarsFill};
}

// ---------------------------------------------------------------- tuplet

TupletDialog::TupletDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Tuplet"));
    number_ = new QLineEdit(QString::number(scoreDialogMemory().tupletNumber), this);
    number_->setObjectName(QStringLiteral("number"));
    bracket_ = new QCheckBox(QStringLiteral("&Bracket"), this);
    bracket_->setObjectName(QStringLiteral("bracket"));
    bracket_->setChecked(symbolCommandState().tupletBracket);
    auto* all = new QPushButton(QStringLiteral("&Apply format to all tuplets and future tuplet recognition"), this);
    all->setObjectName(QStringLiteral("applyAll"));
    // Otherwise this button would become the default one while it has the focus, and Enter would
    // press it instead of OK.
    all->setAutoDefault(false);
    connect(all, &QPushButton::clicked, this, [this] { applyToAll(); });
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Tuplet number:"), this));
    row->addWidget(number_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(bracket_);
    layout->addWidget(all);
    layout->addWidget(okCancel(this));
    number_->setFocus();
    number_->selectAll();
}

// This takes effect at once and leaves the dialog open. Cancelling afterwards does not take it
// back; the score's undo does.
void TupletDialog::applyToAll() {
    const bool show = bracket_->isChecked();
    symbolCommandState().tupletBracket = show;
    // The brackets of the tuplets that score generation makes.
    appSettings().bracketTuplets = show;
    // The change of every tuplet is one step of the score's undo.
    if (scoreModel().pageCount > 0) {
        // The undo step is taken before the brackets change, so that it holds the old state. With
        // no pages there is no score to save, but the settings above are still changed.
        pushScoreUndo(currentScoreViewSlot(rs_));
        endScoreCommand();
    }
    showAllTupletBrackets(show);
}

void TupletDialog::accept() {
    const TupletEntry t = readTupletText(u16(number_->text()));
    // Remembered before the check, so a refused number is shown again at the next opening. The
    // part after the colon is not remembered.
    scoreDialogMemory().tupletNumber = t.number;
    symbolCommandState().tupletBracket = bracket_->isChecked();
    // Closed before the check, so the message appears without the dialog and a refused entry has
    // to be typed in a new one.
    QDialog::accept();
    // Numbers the tuplet cannot hold are refused with the caret as without
    // one (the caret's tuplet would otherwise drop them without a word).
    if (t.number < 2 || t.number > 127 || t.second < 0 || t.second > 126) {
        showInfoMessage(kNotValidTupletText);
        return;
    }
    // A second of 0 means no colon was typed: 3 passes 3 and 0, while 7:4 passes 7 and 4.
    createTupletFromDialog(rs_, t.number, t.second, bracket_->isChecked());
}

// ---------------------------------------------------------------- fingering

FingeringDialog::FingeringDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Fingering"));
    const std::vector<std::uint8_t>& t = textTemplate();
    // When the template holds something else, the digits count as 0 and the lists open at their
    // first entries.
    const std::uint8_t* record = holdsFingering(t) ? t.data() : nullptr;
    QStringList numbers;
    for (int i = 1; i <= 10; ++i) numbers << QString::number(i);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 5; ++i) {
        QStringList items = numbers;
        // The later lists start with a dash, so their index is the digit itself and 0 means none.
        // The first list has no dash and its index is the digit less one: a 3 is index 2 there and
        // index 3 in the others.
        if (i > 0) items.prepend(QStringLiteral("-"));
        auto* c = combo(this, "", items, false);
        c->setObjectName(QStringLiteral("digit%1").arg(i));
        const int value = record ? fingeringDigit(record, version(), i) : 0;
        // A digit has four bits and can be up to 15, while the lists end at 10; a first digit of 0
        // would give -1. The clamp brings both to the nearest entry.
        c->setCurrentIndex(std::clamp(i == 0 ? value - 1 : value, 0, static_cast<int>(items.size()) - 1));
        digits_[static_cast<std::size_t>(i)] = c;
        row->addWidget(c);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Fingering:"), this));
    layout->addLayout(row);
    QDialogButtonBox* buttons = okCancel(this);
    layout->addWidget(buttons);
    // Kept from the time of opening, so that reject still knows whether the symbol was placed for
    // this dialog.
    placedFingering_ = placingArmed();
    // With a placed symbol the button is hidden, but Escape or closing the window still leads to
    // reject.
    if (placedFingering_) buttons->findChild<QPushButton*>(QStringLiteral("cancel"))->hide();
    digits_[0]->setFocus();
}

void FingeringDialog::accept() {
    std::vector<std::uint8_t>& t = textTemplate();
    const bool fingering = holdsFingering(t);
    // Tested again because the template is shared. If it no longer holds a fingering, the dialog
    // closes and changes nothing.
    if (fingering) {
        for (int i = 0; i < 5; ++i) {
            const int position = digits_[static_cast<std::size_t>(i)]->currentIndex();
            // The reverse of the constructor's index, so the first digit is at least 1.
            setFingeringDigit(t.data(), version(), i, i == 0 ? position + 1 : position);
        }
        scoreCaretState().activeKind = static_cast<int>(SymbolKind::Text);
    }
    QDialog::accept();
    if (fingering) storeTemplateOverCaret(rs_);
}

void FingeringDialog::reject() {
    // Dismissing the dialog leaves nothing behind: the symbol placed for it goes as well, and the
    // view is repainted without it. A fingering that was there before the dialog stays as it is.
    if (placedFingering_) {
        withdrawPlacedSymbol(rs_);
        invalidateScoreView();
    }
    QDialog::reject();
}

// ---------------------------------------------------------------- reverb

ReverbDialog::ReverbDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Reverb"));
    const ScoreMidiState& state = scoreMidiState();
    const ScoreDialogMemory& m = scoreDialogMemory();
    choices_ = new QButtonGroup(this);
    static constexpr const char* kNames[] = {"&Dead", "&Small room", "&Large room", "Concert &hall", "Chu&rch",
                                             "C&athedral"};
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 6; ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(kNames[i]), this);
        radio->setObjectName(QStringLiteral("reverb%1").arg(kReverbPresets[static_cast<std::size_t>(i)].controlId));
        choices_->addButton(radio, i);
        layout->addWidget(radio);
    }
    auto* customRadio = new QRadioButton(this);
    customRadio->setObjectName(QStringLiteral("reverb1028"));
    choices_->addButton(customRadio, kReverbCustomChoice);
    custom_ = new QLineEdit(qs(m.reverbCustomText), this);
    custom_->setObjectName(QStringLiteral("custom"));
    // Off at first and switched on below when the custom radio is the starting one.
    custom_->setEnabled(false);
    auto* row = new QHBoxLayout;
    row->addWidget(customRadio);
    row->addWidget(custom_);
    row->addWidget(new QLabel(QStringLiteral("%"), this));
    layout->addLayout(row);
    use_ = new QCheckBox(QStringLiteral("&Use reverb"), this);
    use_->setObjectName(QStringLiteral("useReverb"));
    use_->setChecked(state.useReverb);
    layout->addWidget(use_);
    layout->addWidget(okCancel(this));
    // The level alone decides which radio is checked: 60 opens with the fourth preset, 64 with the
    // custom radio. The custom field shows the remembered text and not a percentage worked out
    // from the level.
    const int choice = reverbChoiceForLevel(state.reverbLevel);
    choices_->button(choice)->setChecked(true);
    if (choice == kReverbCustomChoice) {
        custom_->setEnabled(true);
        custom_->setFocus();
        custom_->selectAll();
    }
    connect(choices_, &QButtonGroup::idClicked, this, [this](int id) {
        custom_->setEnabled(id == kReverbCustomChoice);
        if (id == kReverbCustomChoice) custom_->setFocus();
    });
}

void ReverbDialog::accept() {
    ScoreMidiState& state = scoreMidiState();
    ScoreDialogMemory& m = scoreDialogMemory();
    state.useReverb = use_->isChecked();
    // A preset returns the remembered custom text unchanged, so picking one does not lose it. With
    // the custom radio, text without a number reads as 0 percent.
    const ReverbResult r = readReverb(choices_->checkedId(), u16(custom_->text()), m.reverbCustomText);
    // The level is stored even when reverb is switched off, so the dialog shows it again next
    // time.
    state.reverbLevel = r.level;
    m.reverbCustomText = r.customText;
    QDialog::accept();
}

// ---------------------------------------------------------------- text

TextDialog::TextDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Text"));
    const std::vector<std::uint8_t>& t = textTemplate();
    int type = 0;
    DialogText shown;
    // An empty template, or one of another kind, opens the dialog with type 0, no text and clear
    // boxes.
    if (!t.empty() && recordKind(t.data()) == SymbolKind::Text) {
        type = textSubtype(t.data());
        if (const auto text = textOfRecord(t.data(), t.size())) shown = loadTextForDialog(*text);
    }
    const bool relative = isRelativeTextSubtype(type);
    style_ = new QComboBox(this);
    style_->setObjectName(QStringLiteral("style"));
    for (int i = 0; i < kTextStyleCount; ++i)
        style_->addItem(i == kTextStyleSeparator ? QStringLiteral("---") : res(textStyleNameId(i)));
    // One list holds two groups: the relative styles start at 0, and the page styles follow the
    // separator from kPageTextStyleFirst. accept takes this offset off again.
    style_->setCurrentIndex(textStyleIndex(type) + (relative ? 0 : kPageTextStyleFirst));
    text_ = new QLineEdit(qs(shown.edit), this);
    text_->setObjectName(QStringLiteral("text"));
    // This counts tags in their written form. The format codes of the boxes are added later, and
    // storeTextFromDialog cuts the whole to the same limit.
    text_->setMaxLength(static_cast<int>(kMaxStoredTextLength));
    auto* styleLabel = new QLabel(QStringLiteral("Style:"), this);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(styleLabel);
    top->addWidget(style_, 1);
    layout->addLayout(top);
    auto* edit = new QHBoxLayout;
    edit->addWidget(text_, 1);
    struct Symbol {
        const char* name;
        int value;
        bool dotted;
    };
    static constexpr Symbol kSymbols[] = {{"eighth", 3, false}, {"quarter", 4, false}, {"dottedQuarter", 4, true},
                                          {"half", 5, false}};
    for (const Symbol& s : kSymbols) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(s.name));
        button->setIcon(noteIcon(s.value, s.dotted));
        button->setIconSize({24, 28});
        // A dotted note is the tag of its value followed by tag 7. What goes into the edit is
        // readable text; it becomes codes again on storing.
        const std::u16string tag = noteValueTag(s.value) + (s.dotted ? noteValueTag(7) : std::u16string());
        // The tag belongs to this turn of the loop, so the handler keeps a copy of it.
        connect(button, &QToolButton::clicked, this, [this, tag] { insertTag(tag); });
        edit->addWidget(button);
    }
    layout->addLayout(edit);
    auto* boxes = new QHBoxLayout;
    // The pointer is taken by reference, so the helper sets the dialog's own member.
    auto box = [&](QCheckBox*& out, const char* label, const char* name, bool checked) {
        out = new QCheckBox(QString::fromUtf8(label), this);
        out->setObjectName(QString::fromLatin1(name));
        out->setChecked(checked);
        boxes->addWidget(out);
    };
    box(bold_, "&Bold", "bold", shown.bold);
    box(italic_, "&Italic", "italic", shown.italic);
    box(underline_, "&Underline", "underline", shown.underline);
    box(hide_, "&Hide", "hide", shown.hide);
    layout->addLayout(boxes);
    layout->addWidget(new QLabel(QStringLiteral("Effect on MIDI files and playback:"), this));
    effect_ = new QLabel(this);
    effect_->setObjectName(QStringLiteral("effect"));
    effect_->setFrameShape(QFrame::StyledPanel);
    effect_->setMinimumWidth(420);
    layout->addWidget(effect_);
    QDialogButtonBox* buttons = okCancel(this);
    layout->addWidget(buttons);
    placedText_ = placingArmed();
    if (placedText_) buttons->findChild<QPushButton*>(QStringLiteral("cancel"))->hide();
    connect(style_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == kTextStyleSeparator) {
            // The separator is no style, so picking it moves on to the first page style. That
            // change calls this handler again, and the inner call updates the effect; hence the
            // return.
            style_->setCurrentIndex(kPageTextStyleFirst);
            return;
        }
        showEffect();
    });
    connect(text_, &QLineEdit::textChanged, this, [this] { showEffect(); });
    text_->setFocus();
    text_->selectAll();
    // The handlers run on later changes, so the first description is set here.
    showEffect();
}

void TextDialog::insertTag(const std::u16string& tag) {
    // Inserting replaces the selection. The text is selected when the dialog opens, so a note
    // button pressed straight away takes the place of the whole text.
    text_->insert(qs(tag));
    text_->setFocus();
}

void TextDialog::showEffect() {
    // The description follows the widgets as they stand, including text not yet stored; nothing in
    // the score changes here.
    const int position = style_->currentIndex();
    const bool relative = position < kTextStyleSeparator;
    const int type = textTypeForFindStyle(position);
    effect_->setText(qs(describeTextEffect(relative, type, u16(text_->text()))));
}

void TextDialog::accept() {
    const int position = style_->currentIndex();
    const bool relative = position < kTextStyleSeparator;
    const int type = textTypeForStyle(relative, relative ? position : position - kPageTextStyleFirst);
    DialogText shown;
    shown.edit = u16(text_->text());
    shown.bold = bold_->isChecked();
    shown.italic = italic_->isChecked();
    shown.underline = underline_->isChecked();
    shown.hide = hide_->isChecked();
    // If the command does not take the text, the dialog stays open with the entries as they are,
    // so it closes after the command and not before.
    if (!changeTextStyle(rs_, storeTextFromDialog(shown), type, !placingArmed())) return;
    invalidateScoreView();
    QDialog::accept();
}

void TextDialog::reject() {
    // As in the fingering dialog, a text placed just before the dialog opened is withdrawn, while
    // a text that was already in the score is left alone.
    if (placedText_) {
        withdrawPlacedSymbol(rs_);
        invalidateScoreView();
    }
    QDialog::reject();
}

// ---------------------------------------------------------------- chord diagram

FretDiagramView::FretDiagramView(RenderState& rs, FretDiagram& diagram, QWidget* parent)
    : QWidget(parent), rs_(rs), diagram_(diagram) {
    // diagram_ refers to the dialog's own diagram, so a click here changes directly what the
    // dialog later writes into the record.
    setObjectName(QStringLiteral("diagram"));
    // The size is fixed because drawing and hit testing both derive their spacing from the height,
    // and the layout must not stretch it.
    setFixedSize(sizeHint());
}

namespace {
// The base-fret label's font for a diagram of that height.
QFont fretLabelFont(RenderState& rs, int height) {
    if (FontHandle f = createViewFont(rs, QStringLiteral("Times New Roman"), fretLabelSize(height), 0, 0, false, true,
                                      false))
        return f->font;
    // Used when the view font cannot be made; the label then has the default size.
    return QFont(QStringLiteral("Times New Roman"));
}
}  // namespace

QSize FretDiagramView::sizeHint() const {
    // As high as the diagram's design and as wide as its widest picture:
    // the grid and the label of the highest base fret to its right.
    const int h = kFretDiagramHeight;
    const double s = fretSpacing(h);
    const double label = QFontMetricsF(fretLabelFont(rs_, h)).horizontalAdvance(QStringLiteral("15fr"));
    // With the spacing at 13, the label starts at 13 + 65 + 6.5 + 1 = 85.5, and half a spacing of
    // 6.5 is left free after it.
    return {static_cast<int>(std::ceil(s + 5 * s + s / 2 + 1 + label + s / 2)), h};
}

void FretDiagramView::setShown(bool shown) {
    shown_ = shown;
    update();
}

void FretDiagramView::paintEvent(QPaintEvent* event) {
    (void)event;
    const auto& colours = rs_.colourTables.colours;
    auto colour = [&](int i) {
        const std::uint32_t c = colours[static_cast<std::size_t>(i)];
        // Colours have red in the low byte and blue in the third. An entry 0 with the value 0 is
        // taken as white.
        return c == 0 && i == 0 ? QColor(Qt::white) : QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    };
    // Without a colour table (no display yet) the diagram is black on white.
    const bool table = colours[7] != 0 || colours[0] != 0;
    const QColor back = table ? colour(0) : QColor(Qt::white);
    // A diagram switched off is drawn in the grey ink on the dialog's own background, so it looks
    // disabled but can still be read.
    const QColor ink = shown_ ? (table ? colour(7) : QColor(Qt::black)) : (table ? colour(1) : QColor(Qt::gray));
    QPainter p(this);
    const int h = height();
    const double s = fretSpacing(h);
    p.fillRect(rect(), shown_ ? back : palette().color(QPalette::Window));
    p.setPen(table ? colour(7) : QColor(Qt::black));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // At a spacing of 13 the strings are bars 4 pixels wide from x = 13 to x = 78, starting at y =
    // 22.75. The frets are as thick, and 4 pixels longer than the five gaps so that they cover the
    // last string.
    for (int j = 0; j < 6; ++j) p.drawRect(QRectF(s + j * s, 1.75 * s, 4, 5 * s));
    for (int i = 0; i < 6; ++i) p.drawRect(QRectF(s, 1.75 * s + i * s, 5 * s + 4, 4));
    p.setRenderHint(QPainter::Antialiasing);
    for (int j = 0; j < 6; ++j) {
        const int v = diagram_.strings[static_cast<std::size_t>(j)];
        // The middle of the string's bar: 15 for the first string, 80 for the last.
        const double x = s + j * s + 2;
        // 0 is an open string and 7 a muted one, both marked above the grid. Other values are the
        // fret row that gets a dot.
        if (v == 0) {
            p.setPen(QPen(ink, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(x, s - 4), 2 * s / 5, 2 * s / 5);
        } else if (v == 7) {
            p.setPen(QPen(ink, 2));
            const double half = 2 * s / 5;
            const double y = s - 4;
            p.drawLine(QPointF(x - half, y - half), QPointF(x + half, y + half));
            p.drawLine(QPointF(x - half, y + half), QPointF(x + half, y - half));
        } else {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // Row 2 puts the dot at 22.75 + 13 + 6.5 - 2 = 40.25, the middle of the band from
            // 33.75 to 46.75 that clickFretDiagram takes as row 2. The two formulas have to be
            // changed together.
            p.drawEllipse(QPointF(x, 1.75 * s + (v - 1) * s + s / 2 - 2), s / 3, s / 3);
        }
    }
    // A base fret of 0 has no label; the grid then starts at the nut.
    if (diagram_.baseFret > 0) {
        p.setFont(fretLabelFont(rs_, h));
        p.setPen(ink);
        p.drawText(QPointF(s + 5 * s + s / 2 + 1, 2.75 * s), QStringLiteral("%1fr").arg(diagram_.baseFret));
    }
}

void FretDiagramView::mousePressEvent(QMouseEvent* event) {
    // Clicks on a diagram that is switched off change nothing, and a click that hits no string
    // causes no repaint.
    if (event->button() == Qt::LeftButton && shown_ &&
        clickFretDiagram(height(), event->position().x(), event->position().y(), diagram_))
        update();
    // Accepted in either case, so that the press is not passed on to the dialog.
    event->accept();
}

// Qt sends the second press of a quick pair as a double click. Treating it as a press lets fast
// clicks switch a string between muted and open without losing one.
void FretDiagramView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

ChordDialog::ChordDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Chord Symbol & Diagram"));
    const std::vector<std::uint8_t>& t = textTemplate();
    // The template must be long enough for a chord record of this version before its fields are
    // read; otherwise the dialog opens with the first entries and both boxes clear.
    const std::uint8_t* record = t.size() >= static_cast<std::size_t>(chordRecordSize(version())) ? t.data() : nullptr;
    const bool chord = record && isChordRecord(record);
    const int v = version();
    QStringList names;
    // The order of the strings is the order of the codes, so an index in these lists is the value
    // stored in the record. The bass uses the same names as the root.
    for (int i = 0; i < 17; ++i) names << res(12000 + i);
    QStringList types;
    for (int i = 0; i < 49; ++i) types << res(12100 + i);
    root_ = combo(this, "root", names, false);
    type_ = combo(this, "chordType", types, false);
    bass_ = combo(this, "bass", names, false);
    root_->setCurrentIndex(chord ? chordRoot(record, v) : 0);
    type_->setCurrentIndex(chord ? chordType(record, v) : 0);
    bass_->setCurrentIndex(chord ? chordBass(record, v) : 0);
    symbol_ = new QCheckBox(QStringLiteral("S&how chord symbol"), this);
    symbol_->setObjectName(QStringLiteral("showSymbol"));
    showDiagram_ = new QCheckBox(QStringLiteral("&Show chord diagram"), this);
    showDiagram_->setObjectName(QStringLiteral("showDiagram"));
    symbol_->setChecked(chord && chordShowsSymbol(record, v));
    showDiagram_->setChecked(chord && chordShowsDiagram(record, v));
    // Decoded before the view is made, which shows this same object. Without a chord the diagram
    // keeps its starting values.
    if (chord) decodeFretDiagram(record, v, diagram_);
    view_ = new FretDiagramView(rs_, diagram_, this);
    fret_ = new QScrollBar(Qt::Vertical, this);
    fret_->setObjectName(QStringLiteral("baseFret"));
    // The bar serves as a pair of arrow buttons. Its value rests at 0 in the middle of a wide
    // range, so neither arrow runs into an end; the base fret itself is kept in diagram_.
    fret_->setRange(-1000, 1000);
    fret_->setValue(0);
    fret_->setFixedHeight(view_->height());
    connect(fret_, &QScrollBar::actionTriggered, this, [this](int action) {
        int direction = 0;
        // The upper arrow, which would lower a scroll bar's value, raises the base fret, and the
        // lower arrow brings it down.
        if (action == QAbstractSlider::SliderSingleStepSub) direction = 1;
        if (action == QAbstractSlider::SliderSingleStepAdd) direction = -1;
        // actionTriggered comes before the bar takes over its new position, so setting it back
        // here keeps the value at 0 for the next step.
        fret_->setSliderPosition(0);
        const int next = stepBaseFret(diagram_.baseFret, direction);
        if (next != diagram_.baseFret) {
            diagram_.baseFret = next;
            view_->update();
        }
    });
    auto* layout = new QGridLayout(this);
    auto* chordLabel = new QLabel(QStringLiteral("Chord:"), this);
    auto* bassLabel = new QLabel(QStringLiteral("Bass:"), this);
    layout->addWidget(symbol_, 0, 0, 1, 3);
    layout->addWidget(chordLabel, 1, 0);
    layout->addWidget(root_, 1, 1);
    layout->addWidget(type_, 1, 2);
    layout->addWidget(bassLabel, 2, 0);
    layout->addWidget(bass_, 2, 1);
    layout->addWidget(showDiagram_, 3, 0, 1, 3);
    auto* diagramRow = new QHBoxLayout;
    diagramRow->addWidget(view_);
    diagramRow->addWidget(fret_);
    diagramRow->addStretch(1);
    layout->addLayout(diagramRow, 4, 0, 1, 3);
    QDialogButtonBox* buttons = okCancel(this);
    layout->addWidget(buttons, 5, 0, 1, 3);
    placedChord_ = placingArmed();
    if (placedChord_) buttons->findChild<QPushButton*>(QStringLiteral("cancel"))->hide();
    // clicked is sent for the user's clicks alone, so the setChecked calls in boxClicked do not
    // lead back into it.
    connect(symbol_, &QCheckBox::clicked, this, [this] { boxClicked(true); });
    connect(showDiagram_, &QCheckBox::clicked, this, [this] { boxClicked(false); });
    enableControls();
    // The focus goes to the root when there is a symbol to edit; otherwise the lists are disabled
    // and OK takes it.
    if (symbol_->isChecked()) root_->setFocus();
    else buttons->findChild<QPushButton*>(QStringLiteral("ok"))->setFocus();
}

void ChordDialog::enableControls() {
    const bool symbol = symbol_->isChecked();
    const bool diagram = showDiagram_->isChecked();
    root_->setEnabled(symbol);
    type_->setEnabled(symbol);
    bass_->setEnabled(symbol);
    // The view is told twice: the enabled state is Qt's own, while setShown chooses the colours
    // and decides whether clicks count.
    view_->setEnabled(diagram);
    view_->setShown(diagram);
    fret_->setEnabled(diagram);
}

void ChordDialog::boxClicked(bool symbolBox) {
    bool symbol = symbol_->isChecked();
    bool diagram = showDiagram_->isChecked();
    // If the symbol box was the only one checked and is clicked off, both are now clear and it is
    // checked again, so the user sees no change.
    keepOneChordBox(symbol, diagram, symbolBox);
    symbol_->setChecked(symbol);
    showDiagram_->setChecked(diagram);
    enableControls();
}

void ChordDialog::accept() {
    std::vector<std::uint8_t>& t = textTemplate();
    const int v = version();
    // Checked again as in the constructor, because the template is shared. If it is not a chord
    // record by now, the dialog closes without writing.
    const bool chord = t.size() >= static_cast<std::size_t>(chordRecordSize(v)) && isChordRecord(t.data());
    if (chord) {
        // The lists are read even while they are disabled, so the chosen names go along with the
        // state of the box.
        setChordSymbol(t.data(), v, symbol_->isChecked(), root_->currentIndex(), type_->currentIndex(),
                       bass_->currentIndex());
        encodeFretDiagram(t.data(), v, showDiagram_->isChecked(), diagram_);
        // Sets the kind that storeTemplateOverCaret relies on, so it has to come before that call.
        scoreCaretState().activeKind = static_cast<int>(SymbolKind::Text);
    }
    QDialog::accept();
    // A chord just placed stays with the note it was placed on. Its drawn box
    // is still the wide one given at placing, whose middle can lie nearer
    // the next note than its own, so it is not moved to the nearest note.
    if (chord) storeTemplateOverCaret(rs_, !placedChord_);
}

void ChordDialog::reject() {
    // A chord placed for this dialog is removed again. One that was there before keeps its record,
    // since the edits are held in the widgets and in diagram_ until accept.
    if (placedChord_) {
        withdrawPlacedSymbol(rs_);
        invalidateScoreView();
    }
    QDialog::reject();
}

// ---------------------------------------------------------------- find and replace

FindReplaceDialog::FindReplaceDialog(RenderState& rs, QWidget* parent) : QDialog(parent), rs_(rs) {
    setWindowTitle(QStringLiteral("Find and replace"));
    const ScoreDialogMemory& m = scoreDialogMemory();
    QStringList styles;
    for (int i = 0; i < kTextStyleCount; ++i)
        styles << (i == kTextStyleSeparator ? QStringLiteral("---") : res(textStyleNameId(i)));
    // Two entries go in front of the text styles, a general one and a separator, so style i of the
    // shared list stands at i + 2 here.
    findStyle_ = combo(this, "findStyle", QStringList{res(598), QStringLiteral("---")} + styles, false);
    replaceStyle_ = combo(this, "replaceStyle", QStringList{res(599), QStringLiteral("---")} + styles, false);
    find_ = new QLineEdit(qs(m.findText), this);
    find_->setObjectName(QStringLiteral("findText"));
    // The same limit is applied again when press stores the text.
    find_->setMaxLength(512);
    replace_ = new QLineEdit(qs(m.replaceText), this);
    replace_->setObjectName(QStringLiteral("replaceText"));
    replace_->setMaxLength(512);
    matchCase_ = new QCheckBox(QStringLiteral("&Match case"), this);
    matchCase_->setObjectName(QStringLiteral("matchCase"));
    matchCase_->setChecked(m.matchCase);
    wholeWords_ = new QCheckBox(QStringLiteral("F&ind whole words only"), this);
    wholeWords_->setObjectName(QStringLiteral("wholeWords"));
    wholeWords_->setChecked(m.wholeWords);
    // A newly opened dialog starts its search afresh: neither the position nor the match of an
    // earlier one is carried over, and Replace stays disabled until a search enables it.
    resetFindPosition();
    findReplaceState().matchFound = false;
    findStyle_->setCurrentIndex(std::clamp(m.findStyle, 0, 17));
    replaceStyle_->setCurrentIndex(std::clamp(m.replaceStyle, 0, 17));
    for (QComboBox* c : {findStyle_, replaceStyle_})
        connect(c, &QComboBox::currentIndexChanged, this, [c](int index) {
            // The separators stand at 1 and 11, so picking 1 moves to 2 and 11 to 12. The change
            // calls this handler again, which then finds nothing to move and stops.
            const int next = styleAfterSeparator(index, 1, 11);
            if (next != index) c->setCurrentIndex(next);
        });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Find:"), this), 0, 0);
    grid->addWidget(find_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Style:"), this), 0, 2);
    grid->addWidget(findStyle_, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Replace with:"), this), 1, 0);
    grid->addWidget(replace_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Style:"), this), 1, 2);
    grid->addWidget(replaceStyle_, 1, 3);
    grid->addWidget(matchCase_, 2, 1);
    grid->addWidget(wholeWords_, 3, 1);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* label, const char* name, int id) {
        auto* b = new QPushButton(QString::fromUtf8(label), this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        // Cancel passes 0 and is left out here; it is connected to reject instead. The other three
        // pass their number on to press.
        if (id > 0) connect(b, &QPushButton::clicked, this, [this, id] { press(id); });
        return b;
    };
    QPushButton* cancel = button("&Cancel", "cancel", 0);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    replaceButton_ = button("&Replace", "replace", kReplaceButton);
    replaceButton_->setEnabled(false);
    button("Replace &all", "replaceAll", kReplaceAllButton);
    QPushButton* next = button("Find &next", "findNext", kFindNextButton);
    // Enter finds the next match, and the dialog stays open for further searches.
    next->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    find_->setFocus();
    find_->selectAll();
}

void FindReplaceDialog::press(int button) {
    ScoreDialogMemory& m = scoreDialogMemory();
    // The fields are remembered at each press of a search button, before the command runs. Closing
    // the dialog does not undo that, while changes made since the last press are lost.
    m.findStyle = findStyle_->currentIndex();
    m.replaceStyle = replaceStyle_->currentIndex();
    m.findText = u16(find_->text()).substr(0, 512);
    m.replaceText = u16(replace_->text()).substr(0, 512);
    m.matchCase = matchCase_->isChecked();
    m.wholeWords = wholeWords_->isChecked();
    // The hooks live on this stack frame and are passed by pointer, so they are good for the
    // length of the command and must not be kept.
    FindDialogHooks hooks;
    hooks.enableReplace = [this](bool enabled) { replaceButton_->setEnabled(enabled); };
    hooks.uncoverSymbol = [this](int symbol) { uncover(symbol); };
    findReplaceCommand(rs_, &hooks, button, m.findStyle, m.findText, m.replaceStyle, m.replaceText, m.matchCase,
                       m.wholeWords);
}

void FindReplaceDialog::uncover(int symbol) {
    auto* window = dynamic_cast<ScoreWindow*>(scoreWindowHost());
    // Without a score window, or with an index outside the drawn symbols, the dialog stays where
    // it is.
    if (!window || !window->view() || symbol < 0 || symbol >= rs_.drawnSymbols.count) return;
    QWidget* view = window->view();
    const DrawnSymbol& d = rs_.drawnSymbols.entries[static_cast<std::size_t>(symbol)];
    // The view's origin is brought up to date before the symbol's box is converted from page to
    // window coordinates.
    syncScoreViewOrigin(rs_);
    // The dialog and the work area are in screen pixels, so the symbol's corners are taken there
    // too.
    const QPoint topLeft = view->mapToGlobal(QPointF(pageToWindowX(rs_, d.left), pageToWindowY(rs_, d.top)).toPoint());
    const QPoint bottomRight = view->mapToGlobal(QPointF(pageToWindowX(rs_, d.right), pageToWindowY(rs_, d.bottom)).toPoint());
    // The work area of the screen at the centre of the main window, less 6
    // pixels at the right and bottom.
    QWidget* frame = parentWidget() ? parentWidget()->window() : nullptr;
    QScreen* screen = frame ? QGuiApplication::screenAt(frame->geometry().center()) : nullptr;
    // screenAt finds nothing when the middle of the main window is off the screens, or when there
    // is no parent; the primary screen is used then.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry().adjusted(0, 0, -6, -6);
    const QRect client = geometry();
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // The right and bottom of a QRect are its last pixels, so 1 is added to get the edges that
    // placeOffSymbol compares. The box is the dialog without its frame, and the caption height is
    // given separately.
    const auto at = placeOffSymbol({client.left(), client.top(), client.right() + 1, client.bottom() + 1}, caption,
                                   {topLeft.x(), topLeft.y(), bottomRight.x(), bottomRight.y()},
                                   {area.left(), area.top(), area.right() + 1, area.bottom() + 1});
    // The answer is for the inside of the window, while move places its frame, so the frame's
    // offset is taken off. With the frame at (100, 100), the inside at (108, 131) and an answer of
    // (500, 300), the dialog moves to (492, 269).
    if (at) move(at->first - (client.left() - pos().x()), at->second - (client.top() - pos().y()));
}

void FindReplaceDialog::done(int result) {
    // Accepting and rejecting both end here, so the search position is dropped and the score
    // repainted however the dialog is closed.
    resetFindPosition();
    invalidateScoreView();
    QDialog::done(result);
}

}  // namespace cx
