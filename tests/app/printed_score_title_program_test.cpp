// The title of a printed score in the running program (offscreen): the
// score created from a composition, printed to a PDF file through the print
// dialog, is titled "Notaviewer - " and the score's name, as its window is;
// once saved as a score file, by that file's name. Ctrl+P, File > Print and
// the score window's Print button print alike.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPrintDialog>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <optional>
#include <string>

#include "app/file_dialogs.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "app/score_window_setup.h"
#include "tests/app/wave_view_program_fixture.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/score/score_window.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

class PrintedScoreTitleProgram : public test::WaveViewProgramTest {
protected:
    void SetUp() override { prepare({{60, 0, 1}, {62, 1, 1}, {64, 2, 1}, {65, 3, 1}, {67, 4, 4}}); }
    void TearDown() override {
        setFileDialogRunner(nullptr);
        WaveViewProgramTest::TearDown();
    }

    // The print dialog answered as a user prints to a file: the PDF printer
    // chosen and the file named (looked for until it shows).
    static void answerPrintDialog(const fs::path& pdf, bool& seen, int turns = 50) {
        QTimer::singleShot(0, [&seen, pdf, turns] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                if (turns > 0) answerPrintDialog(pdf, seen, turns - 1);
                return;
            }
            seen = true;
            if (auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"))) {
                for (int i = 0; i < printers->count(); ++i)
                    if (printers->itemText(i).contains(QStringLiteral("PDF"))) printers->setCurrentIndex(i);
            }
            if (auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
                file->setText(QString::fromStdString(pdf.string()));
            dialog->accept();
        });
    }

    static std::string pdfTitle(const fs::path& pdf) {
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {QString::fromStdString(pdf.string())});
        if (!info.waitForFinished(30000)) return {};
        for (const QString& line : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QStringLiteral("Title:"))) return line.mid(6).trimmed().toStdString();
        }
        return {};
    }
};

TEST_F(PrintedScoreTitleProgram, APrintedScoreIsTitledByTheScoresName) {
    enum class Via { CtrlP, FileMenu, ToolbarButton };
    struct Case {
        const char* name;
        Via via;
        bool savedFirst;  // saved as a score file before printing
        const char* title;
    };
    const Case cases[] = {
        {"created, Ctrl+P", Via::CtrlP, false, "Notaviewer - four"},
        {"created, File > Print", Via::FileMenu, false, "Notaviewer - four"},
        {"created, the Print button", Via::ToolbarButton, false, "Notaviewer - four"},
        {"saved as song.opt, Ctrl+P", Via::CtrlP, true, "Notaviewer - song.opt"},
    };
    struct Seen {
        bool dialog = false;
        std::string windowTitle;
    };
    std::vector<Seen> seen(std::size(cases));
    run([&](MainFrame& frame) {
        ASSERT_TRUE(open());
        ASSERT_TRUE(frame.sendCommand(42118));
        QApplication::processEvents();
        ASSERT_EQ(frame.activeDocumentKind(), DocumentKind::Score);
        ScoreWindow* window = openScoreWindowWidget();
        ASSERT_NE(window, nullptr);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            if (c.savedFirst) {
                setFileDialogRunner([&](const FileDialogRequest&) {
                    return std::optional<FileDialogAnswer>(FileDialogAnswer{{(docs / "song.opt").string()}, 1});
                });
                ASSERT_TRUE(frame.sendCommand(40011));
            }
            seen[i].windowTitle = frame.documentWindow(DocumentKind::Score)->windowTitle().toStdString();
            // The frame has the keys again after the last print dialog.
            frame.activateWindow();
            QApplication::processEvents();
            answerPrintDialog(docs / (std::to_string(i) + ".pdf"), seen[i].dialog);
            switch (c.via) {
                case Via::CtrlP: QTest::keyClick(&frame, Qt::Key_P, Qt::ControlModifier); break;
                case Via::FileMenu: {
                    frame.updateMenuStates();
                    QAction* print = frame.findCommandAction(kScoreMenuBar, 57607);
                    ASSERT_TRUE(print && print->isEnabled());
                    print->trigger();
                    break;
                }
                case Via::ToolbarButton: {
                    ButtonBarWidget* bar = window->toolbar();
                    const int index = bar->indexOfKey(24);
                    ASSERT_GE(index, 0);
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->buttonRect(index).center());
                    break;
                }
            }
            QApplication::processEvents();
        }
    });
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(seen[i].dialog);
        const fs::path pdf = docs / (std::to_string(i) + ".pdf");
        ASSERT_TRUE(fs::exists(pdf));
        EXPECT_EQ(pdfTitle(pdf), cases[i].title);
        // The name the window shows is the one in the title.
        const std::string name = std::string(cases[i].title).substr(std::string("Notaviewer - ").size());
        EXPECT_NE(seen[i].windowTitle.find("Output - " + name), std::string::npos) << seen[i].windowTitle;
    }
}

}  // namespace
}  // namespace cx
