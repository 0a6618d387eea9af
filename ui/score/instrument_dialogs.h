// The instrument chooser (an instrument name by section and language, or
// any typed name) and the Instruments dialog, which lists the score's
// staves and renames, adds, deletes and reorders them.
#pragma once

#include <QDialog>
#include <array>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace cx {

struct RenderState;

// What the chooser is opened for; the table of names and buttons follows it.
enum class InstrumentChooserMode : int {
    StaffRow = 0,
    CurrentTrack = 1,
    RecordTrack = 2,
    CreateTrack = 3,
    OpenFile = 4,
    SelectedTracks = 5,
};

class InstrumentChooser : public QDialog {
public:
    // startName: the name shown at first; newStaff: mode 0 for a staff being
    // added; noTracks: modes 2-4 offer the default-instrument box.
    InstrumentChooser(QWidget* parent, InstrumentChooserMode mode, const std::u16string& startName, bool newStaff,
                      bool noTracks);
    // The name chosen with Continue.
    const std::optional<std::u16string>& name() const { return name_; }
    bool useForAllTracks() const;
    // A note above the buttons that says what the page takes over: the line
    // about the name carried over from the last track, shown while the Name
    // still reads the name the page opened with, and other lines (the
    // composition's time signature); hidden when empty.
    void setNote(const QString& carriedName, const QString& other = {});

    void accept() override;

private:
    void fillSections(bool relabel);
    void fillAvailable(bool relabel);
    // The item of the instrument the name stands for ("Piano" for "Acoustic
    // Grand Piano") is selected when the section shown lists it; the name
    // itself stays as it is.
    void markNameInSection();
    void updateNote();
    InstrumentChooserMode mode_;
    QString startName_;
    QString carriedNote_;
    QString otherNote_;
    std::optional<std::u16string> name_;
    QListWidget* sections_ = nullptr;
    QListWidget* available_ = nullptr;
    QButtonGroup* language_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QCheckBox* allTracks_ = nullptr;
    QLabel* note_ = nullptr;
};

// The section the chooser shows, remembered between openings.
int& chooserSection();

class StaffListDialog : public QDialog {
public:
    StaffListDialog(RenderState& rs, QWidget* parent);
    QListWidget* list() const { return list_; }

private:
    void fill();
    void updateButtons();
    void rename(int row);
    void move(int button);
    RenderState& rs_;
    QListWidget* list_ = nullptr;
    QPushButton* rename_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* delete_ = nullptr;
    std::array<QToolButton*, 6> moves_{};
};

}  // namespace cx
