#include "app/score_click_setup.h"

#include <QActionGroup>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "interface/button_bar.h"
#include "interface/keypad.h"
#include "interface/pointer_dispatch.h"
#include "interface/press_hold.h"
#include "ui/interface/toolbar_layouts.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "render/render_state.h"
#include "scoreedit/keypad_input.h"
#include "scoreedit/score_clicks.h"
#include "scoreedit/staff_choice_menu.h"
#include "scoreedit/symbol_templates.h"
#include "score/score_model.h"
#include "score/score_undo_ring.h"

namespace cx {

namespace {

QPointer<MainFrame> gClickFrame;

// The score window's Create menu of the frame's menu bar.
QMenu* createMenu() {
    if (!gClickFrame) return nullptr;
    for (QMenu* top : gClickFrame->menuBarMenus(kScoreMenuBar))
        if (top->title() == QLatin1String("&Create")) return top;
    return nullptr;
}

void showContextMenu(ScoreContextMenu which, int x, int y) {
    if (!gClickFrame) return;
    QMenu* menu = which == ScoreContextMenu::Barline
                      ? gClickFrame->findChild<QMenu*>(QStringLiteral("symbolPopup52000"))
                      : createMenu();
    auto* view = reinterpret_cast<QWidget*>(pointerWindow(PointerWindowRole::ScoreView));
    if (!menu || !view) return;
    gClickFrame->updateMenuStates();
    menu->popup(view->mapToGlobal(QPoint(x, y)));
}

// The staff choice pop-up of a staff row's label, made anew for each click.
// A staff item moves the row to that staff; the last item opens the
// Instruments dialog.
void showStaffChoiceMenu(RenderState& rs, int row, int x, int y) {
    auto* view = reinterpret_cast<QWidget*>(pointerWindow(PointerWindowRole::ScoreView));
    if (!gClickFrame || !view) return;
    static QPointer<QMenu> menu;
    delete menu.data();
    const std::vector<StaffChoiceItem> items = staffChoiceMenuItems(rs, row);
    if (items.empty()) return;
    menu = new QMenu(view);
    menu->setObjectName(QStringLiteral("staffChoiceMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const StaffChoiceItem& item : items) {
        if (item.separatorBefore) menu->addSeparator();
        QAction* action = menu->addAction(QString::fromStdU16String(item.text));
        action->setData(item.id);
        action->setEnabled(item.enabled);
        const bool instruments = item.id == scoreModel().staffCount;
        if (!instruments) {
            action->setCheckable(true);
            action->setChecked(item.checked);
            group->addAction(action);
        }
        QObject::connect(action, &QAction::triggered, menu, [&rs, row, id = item.id, instruments] {
            if (instruments) {
                if (const auto& open = scoreClickServices().openInstrumentsDialog) open();
            } else {
                moveLineToStaffByMenu(rs, row, id);
            }
        });
    }
    view->repaint();
    menu->popup(view->mapToGlobal(QPoint(x, y)));
}

}  // namespace

void installScoreClickServices(MainFrame& frame, RenderState& rs) {
    gClickFrame = &frame;
    // The keypad's buttons apply to the selection, the caret or arm placing.
    keypadServices().applyKeypadButtonToSelection = [&rs](const KeypadInput& input) {
        return applyKeypadButtonToSelection(rs, input);
    };
    ScoreClickServices& clicks = scoreClickServices();
    // The strip of Play and Stop takes its own presses.
    clicks.pointOnViewStrip = [](int x, int y) {
        const ViewStrip& strip = scoreViewStrip();
        for (int i = 0; i < static_cast<int>(strip.items.size()); ++i) {
            const auto r = stripItemRect(strip, i);
            if (r && x >= (*r)[0] && x < (*r)[2] && y >= (*r)[1] && y < (*r)[3]) return true;
        }
        return false;
    };
    clicks.showContextMenu = &showContextMenu;
    clicks.showStaffChoiceMenu = [&rs](int row, int x, int y) { showStaffChoiceMenu(rs, row, x, y); };
    // Every press of the score view goes to the click handler.
    pointerDispatchServices().handleScoreClick = [&rs](const PointerEvent& e) { return handleScoreClick(rs, e); };
    // The end of a press: a marquee or hand drag that never started is
    // forgotten, and a symbol drag's claim goes (the next command takes its
    // own undo step).
    PressHoldServices& press = pressHoldServices();
    press.clearScoreViewDragFlags = [] {
        scoreClickState().marqueeActive = false;
        scoreClickState().handDragActive = false;
    };
    press.stopScoreDragScroll = [] {
        if (symbolCommandState().symbolDragActive) endSymbolDrag();
        else scoreUndoRing().undoPointTaken = false;
    };
    // A key command stops a running symbol drag.
    scoreEditorServices().cancelSymbolDrag = [] { cancelSymbolDrag(); };
}

}  // namespace cx
