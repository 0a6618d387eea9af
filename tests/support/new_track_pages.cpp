#include "tests/support/new_track_pages.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace cx::test {
namespace {

bool answering = true;

class Answerer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !answering) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || dialog->windowTitle() != QStringLiteral("Please choose the Tempo and Time Signature"))
            return false;
        QPointer<QDialog> page(dialog);
        QTimer::singleShot(0, dialog, [page] {
            if (page && page->isVisible()) page->close();
        });
        return false;
    }
};

}  // namespace

void setNewTrackPagesAnsweredByClosing(bool on) { answering = on; }
bool newTrackPagesAnsweredByClosing() { return answering; }

void installNewTrackPageAnswerer() { qApp->installEventFilter(new Answerer(qApp)); }

}  // namespace cx::test
