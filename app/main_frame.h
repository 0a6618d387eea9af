// The main frame window: the MDI frame that holds every document window.
#pragma once

#include <QMainWindow>
#include <QMdiArea>

namespace cx {

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    MainFrame();
    QMdiArea* mdiArea() const { return mdiArea_; }

private:
    QMdiArea* mdiArea_;
};

}  // namespace cx
