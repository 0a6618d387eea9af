#include "app/file_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace cx {

namespace {
FileDialogRunner& runner() {
    static FileDialogRunner r;
    return r;
}

std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> o;
    return o;
}

QString filterText(const FileFilter& f) {
    return QString::fromStdString(f.description) + QStringLiteral(" (") +
           QString::fromStdString(f.patterns).replace(QLatin1Char(';'), QLatin1Char(' ')).simplified() +
           QLatin1Char(')');
}
}  // namespace

void setFileDialogRunner(FileDialogRunner r) { runner() = std::move(r); }

std::optional<FileDialogAnswer> runFileDialog(QWidget* owner, const FileDialogRequest& request) {
    if (runner()) return runner()(request);
    QFileDialog dialog(owner);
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
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    FileDialogAnswer answer;
    answer.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    if (answer.filterIndex < 1) answer.filterIndex = 1;
    for (const QString& file : dialog.selectedFiles()) answer.paths.push_back(file.toStdString());
    if (answer.paths.empty()) return std::nullopt;
    return answer;
}

void setShellOpener(std::function<bool(const std::string&)> o) { opener() = std::move(o); }

bool shellOpenDocument(const std::string& pathOrAddress) {
    if (opener()) return opener()(pathOrAddress);
    const QString text = QString::fromStdString(pathOrAddress);
    const QUrl url = text.contains(QStringLiteral("://")) ? QUrl(text) : QUrl::fromLocalFile(text);
    return QDesktopServices::openUrl(url);
}

}  // namespace cx
