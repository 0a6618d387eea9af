/*
 * Filters the application's events for two dialogs, told apart by window title, and answers each
 * from the event loop after it shows. Two flags, read when the dialog shows, switch the answers,
 * and the show event still reaches the dialog.
 */
#include "tests/support/new_track_pages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace cx::test {
namespace {

bool answering = true;
bool answeringInstruments = true;

class Answerer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog) return false;
        QPointer<QDialog> page(dialog);
        if (answering && dialog->windowTitle() == QStringLiteral("Please choose the Tempo and Time Signature")) {
            // The zero timer lets the show event finish first. A dialog destroyed or hidden before
            // then is left alone.
            QTimer::singleShot(0, dialog, [page] {
                if (page && page->isVisible()) page->close();
            });
        } else if (answeringInstruments && dialog->windowTitle() == QStringLiteral("Please choose an Instrument")) {
            QTimer::singleShot(0, dialog, [page] {
                if (!page || !page->isVisible()) return;
                // Found by object name, not by label; without such a button the page stays open.
                if (auto* next = page->findChild<QAbstractButton*>(QStringLiteral("continue"))) next->click();
            });
        }
        return false;
    }
};

}  // namespace

void setNewTrackPagesAnsweredByClosing(bool on) { answering = on; }
bool newTrackPagesAnsweredByClosing() { return answering; }
void setInstrumentPagesAnsweredByDefault(bool on) { answeringInstruments = on; }

// Needs an existing application, which owns the filter. Each call adds another filter.
void installNewTrackPageAnswerer() { qApp->installEventFilter(new Answerer(qApp)); }

}  // namespace cx::test
