// The Transpose dialog: what to transpose (the whole score, a staff, all or
// the selected tracks, or a track) and the interval, up or down. It answers
// the chosen list item and interval and remembers the interval; the opener
// transposes.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "scoreedit/score_transposition.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;

namespace cx {

class TransposeDialog : public QDialog {
public:
    // The list's items and the one first selected; fromTrackView greys the
    // key signature box.
    TransposeDialog(QWidget* parent, const std::vector<std::u16string>& targets, int selected, bool fromTrackView);

    struct Result {
        int item = 0;
        TransposeChoice choice;
    };
    const std::optional<Result>& result() const { return result_; }

protected:
    void accept() override;

private:
    std::optional<Result> result_;
    QComboBox* target_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* quality_ = nullptr;
    QButtonGroup* direction_ = nullptr;
    QCheckBox* keys_ = nullptr;
};

}  // namespace cx
