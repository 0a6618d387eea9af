// Writes the program's icon as PNG files of the desktop's icon theme layout:
// <folder>/<n>x<n>/apps/<name>.png for every size given, each drawn at its
// own size from the program's own picture (not scaled from another size).
//
//   cx_make_app_icon <folder> <name> <size>...
#include <QGuiApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <cstdio>
#include <cstdlib>

#include "app/app_icons.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: cx_make_app_icon <folder> <name> <size>...\n");
        return 2;
    }
    // Drawing needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const QPixmap picture = cx::appIconPixmap(cx::kAppIcon, size);
        if (picture.isNull()) {
            std::fprintf(stderr, "cx_make_app_icon: cannot draw the icon at size %s\n", argv[i]);
            return 1;
        }
        const QString sizeFolder = folder + QStringLiteral("/%1x%1/apps").arg(size);
        const QString file = sizeFolder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (!QDir().mkpath(sizeFolder) || !picture.save(file, "PNG")) {
            std::fprintf(stderr, "cx_make_app_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
