/*
 * Builds the list of staves and voices for a new score and hands it to score generation. The
 * dialog owns the rows; the list and its delegate only refer to them, so clicks and moves change
 * the rows first and showRows then copies the selection back to the items. Both kinds of change
 * end in updateButtons, which enables the move buttons and publishes the current row's staff for
 * the score view to use. That shared staff number goes back to 0 when the dialog finishes or is
 * destroyed.
 */
#include "ui/score/rescore_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "scoreedit/score_window_state.h"
#include "score/score_model.h"

namespace cx {

namespace {

constexpr int kRowHeight = 16;

// Paints a row as the list of staves and voices shows it: the name at the
// left and the chosen voices' numbers in their columns.
class RescoreRowDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference, not a copy, so a change to the rows shows at the next repaint; the vector
    // must live as long as rows are painted.
    RescoreRowDelegate(const std::vector<RescoreRow>& rows, QObject* parent)
        : QStyledItemDelegate(parent), rows_(rows) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(kRescoreVoiceColumnsX + 4 * kRescoreVoiceColumnWidth, kRowHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int r = index.row();
        // An index with no row behind it is left unpainted, so the items and the rows may briefly
        // differ in number.
        if (r < 0 || r >= int(rows_.size())) return;
        const RescoreRow& row = rows_[std::size_t(r)];
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& pal = option.palette;
        p->save();
        p->fillRect(option.rect, selected ? pal.highlight() : pal.base());
        p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
        p->setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
        // QRect's bottom is the last pixel inside, hence the + 1. A row from y 32 with height 16
        // has bottom 47, so the text stands on 48 - 4 = 44.
        const int baseline = option.rect.bottom() + 1 - 4;
        const int x = option.rect.left();
        p->drawText(QPoint(x + 2, baseline), QString::fromStdU16String(row.name));
        for (int v = 0; v < 4; ++v) {
            // Bit v of chosen stands for voice v + 1: a value of 5 (bits 0 and 2) prints 1 and 3
            // and leaves the other two columns empty.
            if (!(row.chosen & (1 << v))) continue;
            const QString digit = QString::number(v + 1);
            const int w = p->fontMetrics().horizontalAdvance(digit);
            // Centres the digit 8 pixels into its column: a digit 6 wide starts at 5.
            p->drawText(QPoint(x + kRescoreVoiceColumnsX + v * kRescoreVoiceColumnWidth + 8 - w / 2, baseline), digit);
        }
        if (option.state & QStyle::State_HasFocus) {
            QPen pen(pal.text().color(), 1, Qt::DotLine);
            p->setPen(pen);
            // A one-pixel outline is drawn one pixel beyond the rectangle's width and height, so
            // it is shrunk to stay inside the row.
            p->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    const std::vector<RescoreRow>& rows_;
};

// The picture of a move button: one or two triangles, with a bar for the
// moves to the top and the bottom.
QIcon moveIcon(RescoreMove move) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    const bool up = move == RescoreMove::Top || move == RescoreMove::UpFour || move == RescoreMove::UpOne;
    const bool two = move == RescoreMove::UpFour || move == RescoreMove::DownFour;
    const bool bar = move == RescoreMove::Top || move == RescoreMove::Bottom;
    // Draws a triangle 12 wide and 5 high whose top edge is y; the direction decides whether the
    // tip is at y or at y + 5.
    auto triangle = [&](double y) {
        QPainterPath path;
        if (up) {
            path.moveTo(8, y);
            path.lineTo(14, y + 5);
            path.lineTo(2, y + 5);
        } else {
            path.moveTo(8, y + 5);
            path.lineTo(14, y);
            path.lineTo(2, y);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    if (two) {
        triangle(2);
        triangle(9);
    } else {
        // A single triangle leaves room for the bar: upwards it fills 6 to 11 under a bar at 2 to
        // 4, downwards 5 to 10 over a bar at 12 to 14.
        triangle(up ? 6 : 5);
    }
    if (bar) p.drawRect(QRectF(2, up ? 2 : 12, 12, 2));
    return QIcon(pixmap);
}

}  // namespace

RescoreStaffList::RescoreStaffList(std::vector<RescoreRow>& rows, QWidget* parent) : QListWidget(parent), rows_(rows) {
    setObjectName(QStringLiteral("staves"));
    setSelectionMode(QAbstractItemView::MultiSelection);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted.
    setItemDelegate(new RescoreRowDelegate(rows_, this));
    setUniformItemSizes(true);
}

// Clearing also drops the current row, so a caller that needs one must set it again afterwards.
void RescoreStaffList::refill() {
    clear();
    for (const RescoreRow& row : rows_) addItem(QString::fromStdU16String(row.name));
    showRows();
}

void RescoreStaffList::showRows() {
    // Listeners to the list's signals must not take this copying for a change made by the user.
    const QSignalBlocker block(this);
    for (int i = 0; i < count() && i < int(rows_.size()); ++i) item(i)->setSelected(rows_[std::size_t(i)].selected);
    // Voice numbers live only in the rows, so the items cannot tell Qt that they changed; the
    // repaint is asked for here.
    viewport()->update();
}

void RescoreStaffList::mousePressEvent(QMouseEvent* event) { clickAt(event, false); }

void RescoreStaffList::mouseDoubleClickEvent(QMouseEvent* event) { clickAt(event, true); }

// Lets Qt handle the click first, then passes the outcome to the row and shows what the row made
// of it.
void RescoreStaffList::clickAt(QMouseEvent* event, bool doubleClick) {
    const QPoint pos = event->position().toPoint();
    const int under = indexAt(pos).row();
    // Must be read before the base handler runs, because that handler moves the current row to the
    // one clicked.
    const bool wasCurrent = under >= 0 && under == currentRow();
    if (doubleClick) QListWidget::mouseDoubleClickEvent(event);
    else QListWidget::mousePressEvent(event);
    const int r = currentRow();
    // A click below the last row has under = -1 and changes no row, but the listener is still
    // told.
    if (r < 0 || r >= int(rows_.size()) || r != under) {
        if (changed) changed();
        return;
    }
    // The position counts only on a row that was already current. A click at x = 200 on another
    // row passes 0, and the same click repeated passes 200.
    clickRescoreRow(rows_[std::size_t(r)], item(r)->isSelected(), wasCurrent ? pos.x() : 0);
    // The row has the last word on its selection, so it is written back over whatever Qt's own
    // handling left.
    showRows();
    if (changed) changed();
}

RescoreDialog::RescoreDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Rescore"));
    rows_ = buildRescoreRows(scoreModel());
    const RescoreMemory& memory = rescoreMemory();

    list_ = new RescoreStaffList(rows_, this);
    list_->refill();
    list_->setMinimumSize(kRescoreVoiceColumnsX + 4 * kRescoreVoiceColumnWidth + 24, 8 * kRowHeight);
    // Both callbacks reach updateButtons, which uses the move buttons. They are still null here,
    // so nothing may change the current row until the loop below has made them.
    list_->changed = [this] { updateButtons(); };
    // The arrow keys move the current row without a click, so changed alone would miss them.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });

    // Names and tips stand in the order of RescoreMove's values, because the loop turns the index
    // into the move.
    static const char* const kMoveNames[] = {"top", "upFour", "upOne", "downOne", "downFour", "bottom"};
    static const char* const kMoveTips[] = {"Move to the top", "Move up four", "Move up one",
                                            "Move down one", "Move down four", "Move to the bottom"};
    auto* moveColumn = new QVBoxLayout;
    for (int i = 0; i < 6; ++i) {
        const auto m = RescoreMove(i);
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(kMoveNames[i]));
        b->setIcon(moveIcon(m));
        b->setToolTip(QString::fromLatin1(kMoveTips[i]));
        connect(b, &QToolButton::clicked, this, [this, m] { move(m); });
        moves_[std::size_t(i)] = b;
        moveColumn->addWidget(b);
    }
    moveColumn->addStretch();

    auto* staves = new QGroupBox(QStringLiteral("Staves and voices to include"), this);
    auto* header = new QHBoxLayout;
    header->addStretch();
    header->addWidget(new QLabel(QStringLiteral("Voices:"), staves));
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(list_);
    listRow->addLayout(moveColumn);
    auto* stavesLayout = new QVBoxLayout(staves);
    stavesLayout->addLayout(header);
    stavesLayout->addLayout(listRow);

    auto* page = new QGroupBox(QStringLiteral("Page size"), this);
    paper_ = new QComboBox(page);
    paper_->setObjectName(QStringLiteral("paper"));
    for (const PaperSize& size : kPaperSizes) paper_->addItem(QString::fromStdU16String(size.name));
    // A remembered index outside the table is brought to its nearest end; -1 selects the first
    // size.
    paper_->setCurrentIndex(std::clamp(memory.paperSize, 0, int(kPaperSizes.size()) - 1));
    // The two radio buttons share the page box as parent, which is what makes Qt keep them
    // exclusive.
    portrait_ = new QRadioButton(QStringLiteral("&Portrait"), page);
    portrait_->setObjectName(QStringLiteral("portrait"));
    landscape_ = new QRadioButton(QStringLiteral("&Landscape"), page);
    landscape_->setObjectName(QStringLiteral("landscape"));
    (memory.portrait ? portrait_ : landscape_)->setChecked(true);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->addWidget(paper_, 1);
    pageLayout->addWidget(portrait_);
    pageLayout->addWidget(landscape_);

    auto* box = new QDialogButtonBox(this);
    QPushButton* ok = box->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = box->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("cancel"));
    // accept is virtual, so naming QDialog's still runs this class's own, where the score is made.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(staves, 1);
    layout->addWidget(page);
    layout->addWidget(box);

    // Every row selected, the first one current.
    if (!rows_.empty()) {
        const QSignalBlocker block(list_);
        // NoUpdate moves only the current row and leaves the selection to the rows. The signal is
        // blocked since updateButtons is called just below.
        list_->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    }
    list_->showRows();
    updateButtons();
    list_->setFocus();
}

// Exchanges the current row with the move's target; only these two items need a new text.
void RescoreDialog::move(RescoreMove m) {
    const int a = list_->currentRow();
    const int count = int(rows_.size());
    // With no current row a is -1, so this test has to come before the target is worked out and
    // used as an index.
    if (!rescoreMoveEnabled(m, a, count)) return;
    const int b = rescoreMoveTarget(m, a, count);
    swapRescoreRows(rows_, a, b);
    for (int i : {a, b}) list_->item(i)->setText(QString::fromStdU16String(rows_[std::size_t(i)].name));
    list_->showRows();
    list_->setFocus();
    // A swap gives no current-row signal, though another staff may now stand at that row, so the
    // refresh is made by hand.
    updateButtons();
}

// Covers a dialog destroyed without going through done; after done the value is already 0 and
// nothing happens.
RescoreDialog::~RescoreDialog() { showCurrentStaff(0); }

void RescoreDialog::updateButtons() {
    const int current = list_->currentRow();
    for (int i = 0; i < 6; ++i)
        moves_[std::size_t(i)]->setEnabled(rescoreMoveEnabled(RescoreMove(i), current, int(rows_.size())));
    // Without a valid current row the staff is 0, the same value that closing leaves behind.
    showCurrentStaff(current >= 0 && current < int(rows_.size()) ? rows_[std::size_t(current)].staff : 0);
}

void RescoreDialog::showCurrentStaff(int staff) {
    // The score view is redrawn only when the staff really changes, as updateButtons may run
    // several times for one click.
    if (rescoreCurrentStaff() == staff) return;
    rescoreCurrentStaff() = staff;
    invalidateScoreView();
}

// Both accept and reject end here, so OK, Cancel and Escape all reset the staff before the dialog
// reports its result.
void RescoreDialog::done(int result) {
    showCurrentStaff(0);
    QDialog::done(result);
}

void RescoreDialog::accept() {
    // The paper and orientation are remembered before the score is made, so they are kept even if
    // that fails.
    RescoreMemory& memory = rescoreMemory();
    memory.portrait = portrait_->isChecked();
    memory.paperSize = paper_->currentIndex();
    const PaperSize& size = kPaperSizes[std::size_t(std::clamp(memory.paperSize, 0, int(kPaperSizes.size()) - 1))];
    // A result of 0 leaves the dialog open with its rows as they were, so the user can change them
    // or cancel.
    if (createScoreForInstruments(rescoreEntries(rows_), {size.width, size.height}, memory.portrait) == 0) return;
    QDialog::accept();
}

}  // namespace cx
