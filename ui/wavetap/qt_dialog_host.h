// The window a frame hands to a component's property page: a Qt widget that
// builds the page's dialog from its template (labels, edit fields, sliders,
// buttons placed in dialog units) and turns the user's actions into the
// dialog's messages.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "platform/com_dialog.h"

namespace cx {

class QtDialog;

class QtDialogHost : public Window {
public:
    // parent: the widget the dialogs are placed in (not owned).
    explicit QtDialogHost(QWidget* parent);
    ~QtDialogHost();
    QtDialogHost(const QtDialogHost&) = delete;
    QtDialogHost& operator=(const QtDialogHost&) = delete;

    std::intptr_t sendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override;
    HWND createDialog(const DialogTemplate& dialog, DialogProcedure procedure) override;

    QWidget* widget() const { return parent_; }
    // The widget of a dialog made here (null for another handle).
    QWidget* dialogWidget(HWND dialog) const;
    // The widget of a dialog's control.
    QWidget* controlWidget(HWND dialog, int id) const;
    std::size_t dialogCount() const { return dialogs_.size(); }

private:
    friend class QtDialog;
    void forget(QtDialog* dialog);

    QWidget* parent_;
    std::vector<std::unique_ptr<QtDialog>> dialogs_;
};

}  // namespace cx
