#include "app/file_dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <map>

#include "app/desktop_handlers.h"
#include "interface/file_dialog_rules.h"

namespace cx {

namespace {
FileDialogRunner& runner() {
    static FileDialogRunner r;
    return r;
}

ShellOpener& opener() {
    static ShellOpener o;
    return o;
}

QString filterText(const FileFilter& f) {
    return QString::fromStdString(f.description) + QStringLiteral(" (") +
           QString::fromStdString(f.patterns).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified() +
           QLatin1Char(')');
}

// A save dialog's names without an extension get the default one.
std::optional<FileDialogAnswer> withDefaultExtension(std::optional<FileDialogAnswer> answer,
                                                     const FileDialogRequest& request) {
    if (!answer || !request.save || request.defaultExtension.empty()) return answer;
    for (std::string& path : answer->paths)
        if (QFileInfo(QString::fromStdString(path)).suffix().isEmpty()) path += "." + request.defaultExtension;
    return answer;
}

std::optional<FileDialogAnswer> showFileDialog(QWidget* owner, const FileDialogRequest& request) {
    QFileDialog dialog(owner);
    // Extra controls and the name box following the file type need the
    // dialog's own widgets.
    const bool hooked = request.makePanel || request.typeExtension;
    if (hooked) dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save            ? QFileDialog::AnyFile
                       : request.multipleFiles ? QFileDialog::ExistingFiles
                                               : QFileDialog::ExistingFile);
    QStringList filters;
    for (const FileFilter& f : request.filters) filters << filterText(f);
    dialog.setNameFilters(filters);
    const int index = request.filterIndex >= 1 && request.filterIndex <= filters.size() ? request.filterIndex : 1;
    if (!filters.isEmpty()) dialog.selectNameFilter(filters[index - 1]);
    if (!request.folder.empty()) dialog.setDirectory(QString::fromStdString(request.folder));
    if (!request.fileName.empty()) dialog.selectFile(QString::fromStdString(request.fileName));
    // A name typed without an extension gets the chosen type's (or the
    // request's default) before the dialog asks whether to replace a file.
    const auto suffixOf = [&request](int type) {
        const std::string extension = request.typeExtension ? request.typeExtension(type) : request.defaultExtension;
        return QString::fromStdString(extension.starts_with('.') ? extension.substr(1) : extension);
    };
    if (request.save) dialog.setDefaultSuffix(suffixOf(index));
    FileDialogPanel* panel = nullptr;
    if (request.makePanel) panel = request.makePanel();
    if (panel) {
        panel->setParent(&dialog);
        panel->setObjectName(QStringLiteral("saveOptionsPanel"));
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        } else if (dialog.layout()) {
            dialog.layout()->addWidget(panel);
        }
        panel->fileTypeChanged(index);
    }
    if (hooked) {
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog, &request, panel, filters, suffixOf](const QString& filter) {
                             const int chosen = static_cast<int>(filters.indexOf(filter)) + 1;
                             if (chosen < 1) return;
                             if (panel) panel->fileTypeChanged(chosen);
                             dialog.setDefaultSuffix(suffixOf(chosen));
                             const std::string extension = request.typeExtension ? request.typeExtension(chosen) : "";
                             auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                             if (extension.empty() || !nameBox) return;
                             // The name box keeps only the file's name.
                             const QString name = QFileInfo(nameBox->text()).fileName();
                             nameBox->setText(QString::fromStdString(
                                 replaceFileExtension(name.toStdString(), extension)));
                         });
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    FileDialogAnswer answer;
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex < 1) answer.filterIndex = 1;
    for (const QString& file : dialog.selectedFiles()) answer.paths.push_back(file.toStdString());
    if (answer.paths.empty()) return std::nullopt;
    return answer;
}
}  // namespace

void setFileDialogRunner(FileDialogRunner r) { runner() = std::move(r); }

std::optional<FileDialogAnswer> runFileDialog(QWidget* owner, const FileDialogRequest& request) {
    return withDefaultExtension(runner() ? runner()(request) : showFileDialog(owner, request), request);
}

void setShellOpener(ShellOpener o) { opener() = std::move(o); }

void shellOpenDocument(const std::string& pathOrAddress, ShellAnswer answer) {
    if (opener()) opener()(pathOrAddress, std::move(answer));
    else openWithDesktop(pathOrAddress, std::move(answer));
}

namespace {
// The MIME type of a file to open, by its name: the help documents are PDF
// files; other names as the type database knows them (empty when it does
// not).
QString fileTypeForDesktop(const QString& path) {
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) return QStringLiteral("application/pdf");
    const QString type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name();
    return type == QLatin1String("application/octet-stream") ? QString() : type;
}

// The applications found, by MIME type.
std::map<std::string, DesktopApplication>& foundApplications() {
    static std::map<std::string, DesktopApplication> found;
    return found;
}
}  // namespace

bool desktopOpensFilesOfType(const std::string& mimeType) {
    // An application found stays found for the run; while none is, each
    // request looks again (a viewer may have been installed meanwhile),
    // which takes a few file reads.
    auto& found = foundApplications();
    if (found.count(mimeType)) return true;
    const std::optional<DesktopApplication> app = findDesktopApplication(mimeType);
    if (app) found.emplace(mimeType, *app);
    return app.has_value();
}

void forgetDesktopApplications() { foundApplications().clear(); }

void openWithDesktop(const std::string& pathOrAddress, ShellAnswer answer) {
    const QString target = QString::fromStdString(pathOrAddress);
    auto tell = [answer = std::move(answer)](bool opened) {
        if (answer && !QCoreApplication::closingDown()) answer(opened);
    };
    // A file that no installed application opens is answered at once: the
    // desktop's opener would try its fallbacks for seconds before saying so.
    if (!target.contains(QStringLiteral("://"))) {
        const QString type = fileTypeForDesktop(target);
        if (!type.isEmpty() && !desktopOpensFilesOfType(type.toStdString())) {
            tell(false);
            return;
        }
    }
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        const QUrl url = target.contains(QStringLiteral("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
        tell(QDesktopServices::openUrl(url));
        return;
    }
    // The launcher's exit status says whether anything could open the target.
    // Without a parent the process is left running when the program ends, so
    // that a viewer started by it stays open.
    auto* process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({target});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        tell(false);
        process->deleteLater();
    });
    process->start();
}

}  // namespace cx
