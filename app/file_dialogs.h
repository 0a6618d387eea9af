// The open and save dialogs of the main frame, and opening documents with
// the desktop. Tests replace the dialog with a script of answers.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cx {

struct FileFilter {
    std::string description;  // "MIDI files"
    std::string patterns;     // "*.mid", or several: "*.qcx; *.mid"
};

// Controls a save dialog shows under its file list; told the file type the
// dialog opens with and each one the user picks.
class FileDialogPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void fileTypeChanged(int filterIndex) = 0;
};

struct FileDialogRequest {
    bool save = false;
    bool multipleFiles = false;       // open: several files may be chosen
    std::vector<FileFilter> filters;  // in order; the index below counts from 1
    int filterIndex = 1;
    std::string folder;               // initial folder; empty for the default
    std::string fileName;             // the name the name box starts with
    // Save dialogs: the extension that a file type gives the name in the
    // name box when the user picks it (empty: the name stays).
    std::function<std::string(int filterIndex)> typeExtension;
    // Save dialogs: the extension a chosen name without one gets ("wav").
    std::string defaultExtension;
    // Save dialogs: extra controls, made when the dialog opens.
    std::function<FileDialogPanel*()> makePanel;
};

struct FileDialogAnswer {
    std::vector<std::string> paths;  // full paths of the chosen files
    int filterIndex = 1;             // the filter chosen, from 1
};

// Shows the dialog over the owner; nothing when the user cancels or the
// dialog fails.
std::optional<FileDialogAnswer> runFileDialog(QWidget* owner, const FileDialogRequest& request);

using FileDialogRunner = std::function<std::optional<FileDialogAnswer>(const FileDialogRequest&)>;
// Replaces the dialog (tests); an empty runner restores it.
void setFileDialogRunner(FileDialogRunner runner);

// The desktop's answer to a request to open something: true when it was
// opened, false when nothing could open it (no launcher, no program for that
// kind of file). It may come later, on the user-interface thread.
using ShellAnswer = std::function<void(bool opened)>;
using ShellOpener = std::function<void(const std::string& pathOrAddress, ShellAnswer answer)>;

// Asks the desktop to open a document or a web address; answer (when given)
// hears how it went. Tests replace the opener; an empty one restores the
// desktop's.
void shellOpenDocument(const std::string& pathOrAddress, ShellAnswer answer = {});
void setShellOpener(ShellOpener opener);

// The desktop's opener: runs xdg-open and answers when it has finished
// (with some desktops only once the viewer it started is closed); without
// xdg-open, Qt's desktop services answer at once. A file of a type that no
// installed application of the desktop opens is answered no at once.
void openWithDesktop(const std::string& pathOrAddress, ShellAnswer answer);

// Whether an installed application of the desktop opens files of the MIME
// type ("application/pdf"); found once and kept for the run.
bool desktopOpensFilesOfType(const std::string& mimeType);
// Forgets the applications found (tests that change the desktop).
void forgetDesktopApplications();

}  // namespace cx
