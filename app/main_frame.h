// The main frame window "CANTORIXON_APP": the MDI frame that holds every
// document window, with the menu bars, the main toolbar, the status bar and
// the accelerators. Every command reaches it by id (sendCommand) and goes on
// through the command map by the active document window.
//
// A subsystem shows its document window in the frame with
//
//   QMdiSubWindow* w = frame.addDocumentWindow(widget, DocumentKind::Wave);
//
// The frame then shows that window kind's menu bar while it is active. The
// widget's closeEvent decides whether the window may close (ignore the event
// to refuse), for Close, Close All and the program's end alike.
#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/command_map.h"
#include "common/app_settings.h"

class QKeyEvent;
class QLabel;
class QMdiSubWindow;
class QMenu;
class QShortcut;
class QTimer;

namespace cx {

struct MenuItemResource;
struct RenderState;
class ButtonBarWidget;
class KeyPressFilter;

// With CX_DEVELOPER_TOOLS=1 in the environment the main toolbar ends with
// the developer buttons: the recorder and the recognition options.
constexpr const char* kDeveloperToolsVariable = "CX_DEVELOPER_TOOLS";
bool developerToolsEnabled();

// Show commands of a stored window placement.
constexpr int kShowHide = 0;
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
constexpr int kPlacementLength = 44;

// Window-list items of the "&Window" menus: the n-th document window.
constexpr int kFirstWindowListId = 50000;
// Recent-file items of the "&File" menus.
constexpr int kFirstRecentFileId = 55000;

enum class SaveAnswer { Yes, No, Cancel };

struct MainFrameOptions {
    // Whether windows can be made translucent; without it the score bar has
    // no "&Translucent Keypad" item.
    bool layeredWindows = true;
};

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    // The frame, its toolbar and the documents opened into it draw with the
    // given state.
    explicit MainFrame(RenderState& rs, MainFrameOptions options = {});
    ~MainFrame() override;

    QMdiArea* mdiArea() const { return mdiArea_; }
    RenderState& renderStateOfFrame() const { return rs_; }
    // The main toolbar: the program's own button bar (the command button
    // table's Open music, Record new track, Create track, preferences, help,
    // web page), greyed as the menu items of its commands are.
    ButtonBarWidget* mainToolbar() const { return toolbar_; }

    // Document windows.
    QMdiSubWindow* addDocumentWindow(QWidget* widget, DocumentKind kind);
    // Shows a new view's document window maximised over the document area,
    // with three quarters of the area as its restored size (what a document
    // window gets by default): restored later (Close All restores each window
    // before closing it, another maximised window restores this one) it
    // still shows its view, never only its toolbar.
    void showDocumentWindowMaximised(QMdiSubWindow* window);
    // The open document window of a kind, or null.
    QMdiSubWindow* documentWindow(DocumentKind kind) const;
    DocumentKind activeDocumentKind() const;
    // Activates the open window of that kind; false when there is none.
    bool activateDocumentWindow(DocumentKind kind);
    // Arranges the document windows one above the other (horizontally) or
    // side by side.
    void tileDocumentWindows(bool horizontally);
    // Staggers the document windows down and to the right, in their order
    // on the pile, each at a size that shows its contents.
    void cascadeDocumentWindows();
    // Restores each document window, asks it and closes it when it agrees;
    // those that refuse keep the state they had, and the window that was
    // active stays so.
    void closeAllDocumentWindows();

    // Runs a command as the frame receives it (menus, accelerators, toolbar,
    // child windows). False when nothing ran or the command failed.
    bool sendCommand(int id, std::intptr_t param = 0);

    // Start-up: places and shows the window as stored in "Main window
    // position", maximised when nothing is stored, or hidden and handed to
    // the notification area when the main window is not to be shown.
    void place();
    // The window's placement as it is stored.
    WindowPlacementRecord placement() const;

    // Closes the program even in the plug-in and driver modes (the immediate
    // exit of other programs and of the tray).
    void requestImmediateExit();

    // Menus.
    // The resource id of the menu bar shown (107, 110 or 105).
    int currentMenuBar() const { return currentBar_; }
    // The top-level menus of a menu bar.
    const std::vector<QMenu*>& menuBarMenus(int resourceId) const;
    // The items carrying a command in a menu bar (first found, or null).
    QAction* findCommandAction(int resourceId, int id) const;
    // The pop-up menus of the record and new-track buttons.
    QMenu* recordPopup() const { return recordPopup_; }
    QMenu* newTrackPopup() const { return newTrackPopup_; }
    // Refreshes enabled and checked states and the recent-file items, as
    // every menu does before it opens.
    void updateMenuStates();

    // The status bar's text.
    void setStatusText(const QString& text);
    QString statusText() const;
    // The status bar's first part, which shows a time.
    void setStatusTimeText(const QString& text);
    QString statusTimeText() const;
    // A hint (of a menu item or a bar button) shown over the status text,
    // which is held once and put back.
    void showStatusHint(const QString& hint);
    void restoreStatusHint();

    // The save question of the close (Yes, No or Cancel); tests replace it.
    using SaveQuestion = std::function<SaveAnswer(const std::string& caption, const std::string& text)>;
    void setSaveQuestion(SaveQuestion question) { saveQuestion_ = std::move(question); }
    // Asks it (Yes, No or Cancel) with the warning caption over the frame.
    SaveAnswer askSaveQuestion(const std::string& text);

    // Whether the command's item is enabled with the given window active.
    bool isCommandEnabled(int id, DocumentKind active) const;

    // The frame's timers, by id: each runs its procedure once when its
    // interval has passed, unless it is stopped first; starting an id again
    // replaces its interval and procedure.
    void startFrameTimer(int id, int intervalMs, std::function<void()> proc);
    void stopFrameTimer(int id);
    // The timer of an id while it runs, else null.
    QTimer* runningFrameTimer(int id) const;

Q_SIGNALS:
    // The frame has agreed to close: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class CloseKind { Close, ImmediateExit, EndSession };

    // The closing questions and refusals; true when the frame may close.
    bool queryClose(CloseKind kind);
    bool askToSave(int textId, DocumentKind window, bool (*isSaved)(), void (*markSaved)(bool));

    void buildMenuBars();
    void buildMenu(QMenu* menu, const std::vector<MenuItemResource>& items, int bar);
    void buildSymbolPopups();
    void buildPopupMenus();
    void buildToolbar();
    void buildAccelerators();
    void runAccelerator(int id);
    // Closes the menus of the frame that are open (a menu of the bar and
    // the sub-menus opened from it).
    static void closeOpenMenus();
    // The command of an accelerator of the numeric keypad that a key press
    // to a widget of this frame is, or 0.
    int keypadAcceleratorOf(QObject* receiver, const QKeyEvent& key) const;
    QMenu* newMenu(const QString& title, QWidget* parent);
    QAction* newCommandAction(int id, const QString& text, QObject* parent);
    void showMenuBar(int resourceId);
    void updateMenuBarForActiveWindow();
    void updateRecentFileItems();
    void updateWindowList(QMenu* menu);
    void syncCheckMarks();
    void removeCommand(int id);

    void onMenuHovered(QAction* action);
    void onMenuHidden();

    RenderState& rs_;
    MainFrameOptions options_;
    QMdiArea* mdiArea_ = nullptr;
    ButtonBarWidget* toolbar_ = nullptr;
    QTimer* barStatesTimer_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QLabel* statusTimeLabel_ = nullptr;
    std::map<int, std::vector<QMenu*>> bars_;
    int currentBar_ = 0;
    std::vector<QAction*> commandActions_;
    std::vector<QMenu*> allMenus_;
    std::map<int, QMenu*> fileMenus_;
    std::map<int, QMenu*> windowMenus_;
    QMenu* createMenu_ = nullptr;
    QMenu* recordPopup_ = nullptr;
    QMenu* newTrackPopup_ = nullptr;
    std::vector<QShortcut*> shortcuts_;
    std::vector<std::pair<QKeyCombination, int>> keypadAccelerators_;
    KeyPressFilter* keyFilter_ = nullptr;
    // The status text held while a menu or a toolbar hint covers it.
    bool statusHeld_ = false;
    QString heldStatus_;
    bool immediateExit_ = false;
    SaveQuestion saveQuestion_;
    std::vector<std::pair<int, std::optional<DocumentKind>>> registered_;
    bool statesPending_ = false;
    std::vector<std::string> shownRecentFiles_;
    std::map<int, QTimer*> frameTimers_;
};

// Registers the frame's own commands (window arrangement, open, recent
// files, close, exit, help, the score display switches, save); the handlers
// act on that frame. Returns what was registered, for unregistering.
std::vector<std::pair<int, std::optional<DocumentKind>>> registerFrameCommands(MainFrame& frame);

}  // namespace cx
