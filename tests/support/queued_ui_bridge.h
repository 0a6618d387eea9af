// The recording user-interface bridge with the program's thread rules: work
// posted from another thread runs on the user-interface thread's event loop,
// and runAndWait blocks until it has run there.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <functional>
#include <utility>

#include "tests/support/recording_ui_bridge.h"

namespace cx::test {

class QueuedUiBridge : public RecordingUiBridge {
public:
    void post(std::function<void()> fn) override {
        QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
    }
    void runAndWait(const std::function<void()>& fn) override {
        if (isUiThread()) fn();
        else QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
    }
    bool isUiThread() const override { return QThread::currentThread() == qApp->thread(); }
};

}  // namespace cx::test
