#include "app/main_frame.h"

namespace cx {

MainFrame::MainFrame() : mdiArea_(new QMdiArea(this)) {
    setObjectName(QStringLiteral("CANTORIXON_APP"));
    setWindowTitle(QStringLiteral("Quillmark Cantorixon"));
    setCentralWidget(mdiArea_);
    resize(1024, 720);
}

}  // namespace cx
