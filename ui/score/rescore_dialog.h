// The Rescore dialog: which staves, and which voices of each, go into a new
// score, in which order, on which paper size and orientation. OK hands the
// list to score generation, which builds the new score.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <array>
#include <vector>

#include "scoreedit/rescore_list.h"

class QComboBox;
class QRadioButton;
class QToolButton;

namespace cx {

// The staff list: each row paints its name and the numbers of its chosen
// voices; a click toggles the row and picks voices by where it lands.
class RescoreStaffList : public QListWidget {
public:
    RescoreStaffList(std::vector<RescoreRow>& rows, QWidget* parent);
    // Rebuilds the items from the rows (every row's selection as it holds).
    void refill();
    // Sets the items' selection from the rows and repaints.
    void showRows();
    std::function<void()> changed;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void clickAt(QMouseEvent* event, bool doubleClick);
    std::vector<RescoreRow>& rows_;
};

class RescoreDialog : public QDialog {
public:
    explicit RescoreDialog(QWidget* parent);
    ~RescoreDialog() override;
    const std::vector<RescoreRow>& rows() const { return rows_; }

protected:
    void accept() override;
    void done(int result) override;

private:
    void move(RescoreMove move);
    void updateButtons();
    // Tells the page drawing which staff the current row stands for.
    void showCurrentStaff(int staff);
    std::vector<RescoreRow> rows_;
    RescoreStaffList* list_ = nullptr;
    std::array<QToolButton*, 6> moves_{};
    QComboBox* paper_ = nullptr;
    QRadioButton* portrait_ = nullptr;
    QRadioButton* landscape_ = nullptr;
};

}  // namespace cx
