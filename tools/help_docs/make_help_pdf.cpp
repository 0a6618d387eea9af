// Renders one help document, written in Markdown, into a PDF file of A4
// pages: the text in the Liberation fonts (embedded in the file), headings
// kept with the text that follows them, a contents list with page numbers
// where the source asks for one, and a footer with the title and the page
// number on every page.
//
//   cx_make_help_pdf --title TEXT SOURCE.md OUTPUT.pdf
//
// A paragraph holding only "[contents]" becomes the list of the second-level
// headings. Runs without a display (Qt's offscreen platform).
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kResolution = 300;  // dots per inch of the layout
constexpr double kMarginMm = 20.0;
constexpr double kFooterMm = 10.0;  // below the body, inside the bottom margin

const QString kTextFamily = QStringLiteral("Liberation Sans");
const QString kMonoFamily = QStringLiteral("Liberation Mono");
const QColor kHeadingColour(0x1f, 0x3a, 0x5f);
const QColor kRuleColour(0xb0, 0xb8, 0xc4);
const QColor kTableHeaderColour(0xe6, 0xec, 0xf2);
const QColor kFooterColour(0x60, 0x60, 0x60);

double mmToDots(double mm) { return mm / 25.4 * kResolution; }

bool fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "cx_make_help_pdf: %s%s%s\n", what, detail.isEmpty() ? "" : ": ",
                 detail.toLocal8Bit().constData());
    return false;
}

// The fonts must be the ones named: a substitute would be embedded silently.
bool checkFonts() {
    for (const QString& family : {kTextFamily, kMonoFamily}) {
        QFont font(family);
        if (QFontInfo(font).family() != family) return fail("font not installed", family);
    }
    return true;
}

struct HeadingStyle {
    double points;
    double spaceAbove;  // points
    double spaceBelow;
};

HeadingStyle headingStyle(int level) {
    switch (level) {
        case 1: return {20.0, 0.0, 10.0};
        case 2: return {14.5, 12.0, 5.0};
        case 3: return {12.0, 9.0, 3.0};
        default: return {10.5, 8.0, 2.0};
    }
}

double pointsToDots(double points) { return points / 72.0 * kResolution; }

// The look of the whole document: body text, headings, code and tables.
void styleDocument(QTextDocument& doc) {
    QFont body(kTextFamily);
    body.setPointSizeF(10.5);
    doc.setDefaultFont(body);
    doc.setDocumentMargin(0);

    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        const int level = format.headingLevel();
        if (level > 0) {
            const HeadingStyle style = headingStyle(level);
            format.setTopMargin(pointsToDots(style.spaceAbove));
            format.setBottomMargin(pointsToDots(style.spaceBelow));
            cursor.setBlockFormat(format);
            cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            // Replaced, not merged: the size adjustment that the Markdown
            // reader gives headings would override the point size.
            QTextCharFormat chars;
            chars.setFontFamilies({kTextFamily});
            chars.setFontPointSize(style.points);
            chars.setFontWeight(QFont::Bold);
            chars.setForeground(kHeadingColour);
            cursor.setCharFormat(chars);
        } else if (cursor.currentTable()) {
            format.setTopMargin(0);
            format.setBottomMargin(0);
            cursor.setBlockFormat(format);
        } else if (QTextList* list = block.textList()) {
            // The last item of a list keeps a paragraph's distance from what follows.
            const bool last = list->itemNumber(block) == list->count() - 1;
            format.setBottomMargin(pointsToDots(last ? 6.0 : 2.0));
            cursor.setBlockFormat(format);
        } else {
            format.setBottomMargin(pointsToDots(5.0));
            format.setLineHeight(115, QTextBlockFormat::ProportionalHeight);
            cursor.setBlockFormat(format);
        }
        // Code spans and blocks in the fixed-pitch face.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat chars = fragment.charFormat();
            if (chars.fontFixedPitch() || chars.fontFamilies().toStringList().contains(QStringLiteral("monospace"))) {
                QTextCursor span(&doc);
                span.setPosition(fragment.position());
                span.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                QTextCharFormat mono;
                mono.setFontFamilies({kMonoFamily});
                mono.setFontPointSize(9.5);
                span.mergeCharFormat(mono);
            }
        }
    }

    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        QTextTableFormat format = table->format();
        format.setBorder(pointsToDots(0.5));
        format.setBorderBrush(kRuleColour);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(true);
        format.setCellSpacing(0);
        format.setCellPadding(pointsToDots(2.0));
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setHeaderRowCount(1);
        format.setTopMargin(pointsToDots(3.0));
        format.setBottomMargin(pointsToDots(8.0));
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell cell = table->cellAt(0, column);
            QTextCharFormat cellFormat = cell.format();
            cellFormat.setBackground(kTableHeaderColour);
            cell.setFormat(cellFormat);
        }
    }
}

// Lays the whole document out again and returns its page count. Edits made
// after a layout can leave later blocks without a layout of their own, so
// every measurement below starts from a fresh one.
int layOut(QTextDocument& doc) {
    doc.markContentsDirty(0, doc.characterCount());
    return doc.pageCount();
}

// The page on which the first line of a block is drawn (a block may start
// with space that stays on the page before).
int firstLinePageOf(QTextDocument& doc, const QTextBlock& block) {
    const QRectF box = doc.documentLayout()->blockBoundingRect(block);
    const QTextLayout* layout = block.layout();
    double top = box.top();
    if (layout && layout->lineCount() > 0) top += layout->lineAt(0).y();
    return static_cast<int>(std::floor(top / doc.pageSize().height()));
}

bool isHeading(const QTextBlock& block) { return block.isValid() && block.blockFormat().headingLevel() > 0; }

// A heading never stands alone at the foot of a page: it moves to the page
// of the text that follows it, together with the headings right above it.
void keepHeadingsWithText(QTextDocument& doc) {
    layOut(doc);
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (!isHeading(block)) continue;
        const QTextBlock next = block.next();
        if (!next.isValid()) continue;
        if (firstLinePageOf(doc, next) > firstLinePageOf(doc, block)) {
            QTextBlock first = block;
            while (isHeading(first.previous())) first = first.previous();
            QTextCursor cursor(first);
            QTextBlockFormat format = first.blockFormat();
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cursor.setBlockFormat(format);
            layOut(doc);
        }
    }
}

struct ContentsEntry {
    QTextBlock heading;
    QTextTableCell pageCell;
};

// Replaces the "[contents]" paragraph by a two-column table of the
// second-level headings; the page numbers are written later.
std::vector<ContentsEntry> insertContents(QTextDocument& doc) {
    std::vector<ContentsEntry> entries;
    QTextBlock marker;
    std::vector<QTextBlock> headings;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.text().trimmed() == QStringLiteral("[contents]")) marker = block;
        else if (block.blockFormat().headingLevel() == 2) headings.push_back(block);
    }
    if (!marker.isValid() || headings.empty()) return entries;

    QTextCursor cursor(marker);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();

    QTextTableFormat format;
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(pointsToDots(2.0));
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setColumnWidthConstraints(
        {QTextLength(QTextLength::PercentageLength, 90), QTextLength(QTextLength::PercentageLength, 10)});
    format.setBottomMargin(pointsToDots(10.0));
    QTextTable* table = cursor.insertTable(static_cast<int>(headings.size()), 2, format);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    for (int row = 0; row < static_cast<int>(headings.size()); ++row) {
        QTextCursor title = table->cellAt(row, 0).firstCursorPosition();
        title.insertText(headings[row].text());
        QTextCursor number = table->cellAt(row, 1).firstCursorPosition();
        number.setBlockFormat(right);
        number.insertText(QStringLiteral("00"));
        entries.push_back({headings[row], table->cellAt(row, 1)});
    }
    return entries;
}

void fillContents(QTextDocument& doc, std::vector<ContentsEntry>& entries) {
    // Every page is measured before the first number is written.
    layOut(doc);
    std::vector<int> pages;
    for (const ContentsEntry& entry : entries) pages.push_back(firstLinePageOf(doc, entry.heading) + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QTextCursor cursor = entries[i].pageCell.firstCursorPosition();
        cursor.setPosition(entries[i].pageCell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        cursor.insertText(QString::number(pages[i]));
    }
}

bool render(const QString& title, const QString& source, const QString& output) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return fail("cannot read", source);
    const QString markdown = QString::fromUtf8(in.readAll());

    QSaveFile out(output);
    if (!out.open(QIODevice::WriteOnly)) return fail("cannot write", output);
    QPdfWriter writer(&out);
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Quillmark Cantorixon"));

    const QRectF paper = writer.pageLayout().fullRectPixels(kResolution);
    const double margin = mmToDots(kMarginMm);
    const QRectF body(margin, margin, paper.width() - 2 * margin, paper.height() - 2 * margin);

    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    if (doc.isEmpty()) return fail("empty document", source);
    styleDocument(doc);
    doc.setPageSize(body.size());
    std::vector<ContentsEntry> contents = insertContents(doc);
    keepHeadingsWithText(doc);
    fillContents(doc, contents);

    const int pages = layOut(doc);
    QPainter painter;
    if (!painter.begin(&writer)) return fail("cannot start the PDF", output);
    QFont footerFont(kTextFamily);
    footerFont.setPointSizeF(8.5);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) writer.newPage();
        painter.save();
        painter.translate(body.left(), body.top() - page * body.height());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page * body.height(), body.width(), body.height());
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();

        const double footerTop = body.bottom() + mmToDots(kFooterMm) * 0.35;
        painter.setPen(QPen(kRuleColour, pointsToDots(0.5)));
        painter.drawLine(QPointF(body.left(), footerTop), QPointF(body.right(), footerTop));
        painter.setPen(kFooterColour);
        painter.setFont(footerFont);
        const QRectF footer(body.left(), footerTop + pointsToDots(3), body.width(), mmToDots(kFooterMm) * 0.6);
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignTop, title);
        painter.drawText(footer, Qt::AlignRight | Qt::AlignTop,
                         QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
    }
    if (!painter.end()) return fail("cannot finish the PDF", output);
    if (!out.commit()) return fail("cannot write", output);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // A build step: never needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 5 || args[1] != QStringLiteral("--title")) {
        std::fprintf(stderr, "usage: cx_make_help_pdf --title TEXT SOURCE.md OUTPUT.pdf\n");
        return 2;
    }
    if (!checkFonts()) return 1;
    return render(args[2], args[3], args[4]) ? 0 : 1;
}
