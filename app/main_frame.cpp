#include "app/main_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include "app/app_icons.h"
#include "app/command_availability.h"
#include "common/debug_stream.h"
#include "common/installed_programs.h"
#include "common/message_boxes.h"
#include "common/string_table.h"
#include "app/dropped_files.h"
#include "app/frame_services.h"
#include "render/render_state.h"
#include "ui/interface/button_bar_widget.h"
#include "ui/interface/option_controls_qt.h"
#include "ui/interface/qt_window_host.h"
#include "interface/document_window_arrangement.h"
#include "interface/view_windows.h"
#include "ui/interface/toolbar_layouts.h"
#include "app/menu_resources.h"
#include "app/open_queue.h"
#include "app/recent_files.h"
#include "app/symbol_menu.h"
#include "render/render_state.h"
#include "score/score_document.h"
#include "trackdoc/input_assistant_state.h"
#include "trackview/editor_state.h"

namespace cx {

namespace {
constexpr const char* kKindProperty = "cxDocumentKind";
constexpr const char* kWindowListProperty = "cxWindowList";
constexpr int kWindowListSpan = 1000;
constexpr int kRecentFileSpan = 10;

// Commands whose items carry a check mark, kept in step with the settings.
bool isCheckedCommand(int id) {
    switch (id) {
        case 42010: case 40083: case 40082: case 42018: case 42061: case 461: return true;
        case 42287: case 42288: case 42110: case 42111: return true;
        case 42230: return true;
        default: return false;
    }
}

int barOfKind(DocumentKind kind) {
    switch (kind) {
        case DocumentKind::Score:
        case DocumentKind::ScannedPage: return kScoreMenuBar;
        case DocumentKind::Wave: return kWaveMenuBar;
        case DocumentKind::None: break;
    }
    return kStartMenuBar;
}

DocumentKind kindOf(const QMdiSubWindow* w) {
    if (!w) return DocumentKind::None;
    const QVariant v = w->property(kKindProperty);
    return v.isValid() ? static_cast<DocumentKind>(v.toInt()) : DocumentKind::None;
}

int commandOf(const QAction* a) {
    bool ok = false;
    const int id = a->data().toInt(&ok);
    return ok ? id : 0;
}

bool ask(const std::function<bool()>& f) { return f && f(); }

bool headless() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }
}  // namespace

// Hands every key press of the program to a test before it reaches its
// widget; the test's true takes the key.
class KeyPressFilter : public QObject {
public:
    using Test = std::function<bool(QObject* receiver, const QKeyEvent& key)>;
    KeyPressFilter(QObject* parent, Test test) : QObject(parent), test_(std::move(test)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        return event->type() == QEvent::KeyPress && test_(watched, *static_cast<QKeyEvent*>(event));
    }

private:
    Test test_;
};

MainFrame::MainFrame(RenderState& rs, MainFrameOptions options) : rs_(rs), options_(options) {
    setObjectName(QStringLiteral("CANTORIXON_APP"));
    setWindowTitle(QString::fromStdString(loadResString(10311)));
    setWindowIcon(loadAppIcon(kAppIcon));
    setContextMenuPolicy(Qt::NoContextMenu);

    // The toolbar across the top (24 pixels) and the document area below it.
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolbar_ = new ButtonBarWidget(rs_, BarKind::MainToolbar, client);
    toolbar_->setFixedHeight(24);
    layout->addWidget(toolbar_);
    setMainToolbarWindow(windowRef(toolbar_));
    mdiArea_ = new QMdiArea(client);
    mdiArea_->setObjectName(QStringLiteral("MDICLIENT"));
    mdiArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(mdiArea_, 1);
    setCentralWidget(client);

    // The status bar's parts: a time, then the status text and hints.
    statusTimeLabel_ = new QLabel(this);
    statusTimeLabel_->setObjectName(QStringLiteral("statusTime"));
    statusTimeLabel_->setTextFormat(Qt::PlainText);
    statusTimeLabel_->setMinimumWidth(statusTimeLabel_->fontMetrics().horizontalAdvance(QStringLiteral("00m 00s")) + 8);
    statusBar()->addWidget(statusTimeLabel_);
    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusText"));
    statusLabel_->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(statusLabel_, 1);
    statusBar()->setSizeGripEnabled(true);

    buildMenuBars();
    buildPopupMenus();
    buildToolbar();
    buildAccelerators();
    keyFilter_ = new KeyPressFilter(this, [this](QObject* receiver, const QKeyEvent& key) {
        const int id = keypadAcceleratorOf(receiver, key);
        if (id) runAccelerator(id);
        return id != 0;
    });
    qApp->installEventFilter(keyFilter_);
    showMenuBar(kStartMenuBar);

    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] {
        updateMenuBarForActiveWindow();
        // A closing window is still current while it goes; look again afterwards.
        QTimer::singleShot(0, this, [this] { updateMenuBarForActiveWindow(); });
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (!manager.allowsInteraction()) return;
        const bool mayEnd = queryClose(CloseKind::EndSession);
        manager.release();
        if (!mayEnd) manager.cancel();
    });

    registered_ = registerFrameCommands(*this);
    updateMenuStates();
    // Owners register their handlers later: their items and buttons come alive.
    commandMap().setChangeListener([this] {
        if (statesPending_) return;
        statesPending_ = true;
        QTimer::singleShot(0, this, [this] {
            statesPending_ = false;
            updateMenuStates();
        });
    });
    resize(1024, 720);
}

MainFrame::~MainFrame() {
    qApp->removeEventFilter(keyFilter_);
    setMainToolbarWindow(kNoWindow);
    // The child widgets go after this frame has stopped being a MainFrame:
    // none of their signals (the MDI area announces a new active window as
    // each document window goes) may reach this frame's handlers then.
    if (mdiArea_) mdiArea_->disconnect(this);
    for (QMenu* menu : allMenus_) menu->disconnect(this);
    commandMap().setChangeListener(nullptr);
    for (const auto& [id, window] : registered_) commandMap().remove(id, window);
}

// ---------------------------------------------------------------- menus

QMenu* MainFrame::newMenu(const QString& title, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    allMenus_.push_back(menu);
    connect(menu, &QMenu::hovered, this, &MainFrame::onMenuHovered);
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        updateMenuStates();
        for (const auto& [bar, windowMenu] : windowMenus_) {
            if (windowMenu == menu) updateWindowList(menu);
        }
    });
    connect(menu, &QMenu::aboutToHide, this, &MainFrame::onMenuHidden);
    // Greyed items show their hints too, which the menu does not report.
    menu->installEventFilter(this);
    return menu;
}

QAction* MainFrame::newCommandAction(int id, const QString& text, QObject* parent) {
    auto* action = new QAction(text, parent);
    action->setData(id);
    if (isCheckedCommand(id)) action->setCheckable(true);
    connect(action, &QAction::triggered, this, [this, id] { sendCommand(id); });
    commandActions_.push_back(action);
    return action;
}

void MainFrame::buildMenu(QMenu* menu, const std::vector<MenuItemResource>& items, int bar) {
    for (const MenuItemResource& item : items) {
        switch (item.kind) {
            case MenuItemResource::Kind::Separator: menu->addSeparator(); break;
            case MenuItemResource::Kind::Command:
                menu->addAction(newCommandAction(item.id, QString::fromStdString(item.text), menu));
                break;
            case MenuItemResource::Kind::Popup: {
                QMenu* sub = newMenu(QString::fromStdString(item.text), menu);
                buildMenu(sub, item.items, bar);
                menu->addMenu(sub);
                break;
            }
        }
    }
}

void MainFrame::buildMenuBars() {
    for (int bar : {kStartMenuBar, kScoreMenuBar, kWaveMenuBar}) {
        auto& menus = bars_[bar];
        for (const MenuItemResource& top : menuBarResource(bar)) {
            QMenu* menu = newMenu(QString::fromStdString(top.text), this);
            buildMenu(menu, top.items, bar);
            menus.push_back(menu);
            if (top.text == "&File") fileMenus_[bar] = menu;
            if (top.text == "&Window") windowMenus_[bar] = menu;
            if (bar == kScoreMenuBar && top.text == "&Create") createMenu_ = menu;
        }
    }

    // Without translucent windows the score bar's "&Window" menu loses its
    // last item and the separator before it.
    if (!options_.layeredWindows) {
        if (QMenu* window = windowMenus_[kScoreMenuBar]) {
            const auto actions = window->actions();
            for (qsizetype i = 0; i < actions.size(); ++i) {
                if (commandOf(actions[i]) != 461) continue;
                if (i > 0 && actions[i - 1]->isSeparator()) window->removeAction(actions[i - 1]);
                removeCommand(461);
                break;
            }
        }
    }

    // "Send to" offers only the programs that are installed, and goes when
    // neither is.
    const bool engravia = findEngraviaProgram() != 0;
    const bool fretlab = findFretlabProgram() != 0;
    if (!engravia) removeCommand(42068);
    if (!fretlab) removeCommand(42069);
    if (!engravia && !fretlab) {
        for (const auto& [bar, file] : fileMenus_) {
            for (QAction* a : file->actions()) {
                if (a->menu() && a->text() == QLatin1String("Send &to")) {
                    file->removeAction(a);
                    break;
                }
            }
        }
    }

    buildSymbolPopups();
    syncCheckMarks();
}

void MainFrame::removeCommand(int id) {
    for (auto it = commandActions_.begin(); it != commandActions_.end();) {
        QAction* a = *it;
        if (commandOf(a) != id) {
            ++it;
            continue;
        }
        if (auto* owner = qobject_cast<QWidget*>(a->parent())) owner->removeAction(a);
        it = commandActions_.erase(it);
        a->deleteLater();
    }
}

void MainFrame::buildSymbolPopups() {
    if (!createMenu_) return;
    auto itemOf = [this](int id) -> QAction* {
        for (QAction* a : createMenu_->actions()) {
            if (commandOf(a) == id) return a;
        }
        return nullptr;
    };
    // A pop-up of owner-drawn items, put into the Create menu before an item.
    auto insertPopup = [&](const QString& title, const SymbolPopupResource& popup, SymbolItemKind kind,
                           QAction* before) {
        QMenu* menu = newMenu(title, createMenu_);
        makeSymbolMenu(rs_, menu, kind);
        menu->setObjectName(QStringLiteral("symbolPopup%1").arg(popup.firstId));
        for (int i = 0; i < popup.count; ++i) menu->addAction(newCommandAction(popup.firstId + i, QString(), menu));
        createMenu_->insertMenu(before, menu);
    };
    // The barline and symbol pop-ups stand in for their commands; the clef
    // pop-up follows the barlines.
    auto replace = [&](int itemId, const SymbolPopupResource& popup, SymbolItemKind kind) {
        QAction* item = itemOf(itemId);
        if (!item) return;
        insertPopup(item->text(), popup, kind, item);
        removeCommand(itemId);
    };
    replace(41000, barlinePopupResource(), SymbolItemKind::Barline);
    if (QAction* clefDialog = itemOf(41100))
        insertPopup(QStringLiteral("Cle&f"), clefPopupResource(), SymbolItemKind::Clef, clefDialog);
    replace(42251, symbolPopupResource(), SymbolItemKind::Symbol);
}

void MainFrame::buildPopupMenus() {
    auto copyOf = [this](QMenu* popup, std::initializer_list<int> ids) {
        for (int id : ids) {
            QAction* source = findCommandAction(kStartMenuBar, id);
            const QString text = source ? source->text() : QString();
            popup->addAction(newCommandAction(id, text, popup));
        }
    };
    recordPopup_ = newMenu(QString(), this);
    copyOf(recordPopup_, {42119, 42234, 42120});
    newTrackPopup_ = newMenu(QString(), this);
    copyOf(newTrackPopup_, {42246, 42247});
}

const std::vector<QMenu*>& MainFrame::menuBarMenus(int resourceId) const {
    static const std::vector<QMenu*> none;
    auto it = bars_.find(resourceId);
    return it != bars_.end() ? it->second : none;
}

QAction* MainFrame::findCommandAction(int resourceId, int id) const {
    std::function<QAction*(const QMenu*)> search = [&](const QMenu* menu) -> QAction* {
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                if (QAction* found = search(a->menu())) return found;
            } else if (!a->isSeparator() && commandOf(a) == id) {
                return a;
            }
        }
        return nullptr;
    };
    for (const QMenu* menu : menuBarMenus(resourceId)) {
        if (QAction* found = search(menu)) return found;
    }
    return nullptr;
}

void MainFrame::showMenuBar(int resourceId) {
    if (resourceId == currentBar_) return;
    QMenuBar* bar = menuBar();
    for (QAction* a : bar->actions()) bar->removeAction(a);
    for (QMenu* menu : menuBarMenus(resourceId)) bar->addMenu(menu);
    currentBar_ = resourceId;
    updateMenuStates();
}

void MainFrame::updateMenuBarForActiveWindow() {
    const int bar = barOfKind(activeDocumentKind());
    // The score window and the page image share one bar: when the one comes
    // in front of the other the bar stays, and its items and menus take the
    // states of the window now active.
    if (bar == currentBar_) updateMenuStates();
    else showMenuBar(bar);
}

bool MainFrame::isCommandEnabled(int id, DocumentKind active) const { return commandMap().isEnabled(id, active); }

void MainFrame::updateMenuStates() {
    const DocumentKind active = activeDocumentKind();
    for (QAction* a : commandActions_) a->setEnabled(isCommandEnabled(commandOf(a), active));
    if (createMenu_) {
        createMenu_->menuAction()->setEnabled(active == DocumentKind::Score && scoreEditable());
    }
    // The bars' buttons are greyed as the items of their commands are.
    refreshAllButtonBars();
    syncCheckMarks();
    updateRecentFileItems();
}

void MainFrame::syncCheckMarks() {
    const AppSettings& s = appSettings();
    for (QAction* a : commandActions_) {
        switch (commandOf(a)) {
            case 42010: a->setChecked(s.viewPalette); break;
            case 40083: a->setChecked(s.showBadTiming); break;
            case 40082: a->setChecked(s.showVoiceNumbers); break;
            case 42018: a->setChecked(s.showAttachment); break;
            case 42061: a->setChecked(s.shadeUnhighlightedMusic); break;
            case 42287: case 42288: case 42110: case 42111: a->setChecked(isViewCommandChecked(commandOf(a))); break;
            case 461: a->setChecked(s.translucentWindows); break;
            // View > Performance Mode while the mode is on.
            case 42230: a->setChecked(ask(frameServices().scoreViewLocked)); break;
            default: break;
        }
    }
}

void MainFrame::updateRecentFileItems() {
    const auto& recent = appSettings().recentFiles;
    if (recent == shownRecentFiles_) return;
    shownRecentFiles_ = recent;
    const int listed = static_cast<int>(recent.size());
    for (const auto& [bar, file] : fileMenus_) {
        for (QAction* a : file->actions()) {
            const int id = commandOf(a);
            if (id >= kFirstRecentFileId && id < kFirstRecentFileId + kRecentFileSpan) {
                file->removeAction(a);
                a->deleteLater();
            }
        }
        if (listed == 0) continue;
        QAction* exit = nullptr;
        for (QAction* a : file->actions()) {
            if (commandOf(a) == 40012) exit = a;
        }
        for (int i = 0; i < listed; ++i) {
            const int id = kFirstRecentFileId + i;
            QString text = QString::fromStdString(formatRecentFileMenuText(i));
            text.replace(QLatin1Char('&'), QStringLiteral("&&"));
            auto* item = new QAction(text, file);
            item->setData(id);
            connect(item, &QAction::triggered, this, [this, id] { sendCommand(id); });
            file->insertAction(exit, item);
        }
        auto* separator = new QAction(file);
        separator->setSeparator(true);
        separator->setData(kFirstRecentFileId + listed);
        file->insertAction(exit, separator);
    }
}

void MainFrame::updateWindowList(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->property(kWindowListProperty).toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    }
    const auto windows = mdiArea_->subWindowList();
    if (windows.isEmpty()) return;
    QAction* separator = menu->addSeparator();
    separator->setProperty(kWindowListProperty, true);
    QMdiSubWindow* current = mdiArea_->currentSubWindow();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        const int id = kFirstWindowListId + static_cast<int>(i);
        QString title = windows[i]->windowTitle();
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* item = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(title));
        item->setProperty(kWindowListProperty, true);
        item->setData(id);
        item->setCheckable(true);
        item->setChecked(windows[i] == current);
        connect(item, &QAction::triggered, this, [this, id] { sendCommand(id); });
    }
}

// ---------------------------------------------------------------- hints

void MainFrame::onMenuHovered(QAction* action) {
    if (!statusHeld_) {
        heldStatus_ = statusLabel_->text();
        statusHeld_ = true;
    }
    const int id = commandOf(action);
    if (action->menu() || action->isSeparator() || id == 0) {
        statusLabel_->setText(QString());
        return;
    }
    statusLabel_->setText(QString::fromStdString(commandMap().hintText(id, activeDocumentKind())));
}

void MainFrame::onMenuHidden() {
    // Opening a sub-menu or moving along the menu bar hides one menu and
    // shows another; the held text returns only when no menu is left open.
    QTimer::singleShot(0, this, [this] {
        if (!QApplication::activePopupWidget()) restoreStatusHint();
    });
}

void MainFrame::showStatusHint(const QString& hint) {
    if (!statusHeld_) {
        heldStatus_ = statusLabel_->text();
        statusHeld_ = true;
    }
    statusLabel_->setText(hint);
}

void MainFrame::restoreStatusHint() {
    if (!statusHeld_) return;
    statusLabel_->setText(heldStatus_);
    statusHeld_ = false;
}

void MainFrame::setStatusText(const QString& text) {
    // While a hint covers the status text, the new text waits for its return.
    if (statusHeld_) heldStatus_ = text;
    else statusLabel_->setText(text);
}

QString MainFrame::statusText() const { return statusLabel_->text(); }

void MainFrame::setStatusTimeText(const QString& text) { statusTimeLabel_->setText(text); }

QString MainFrame::statusTimeText() const { return statusTimeLabel_->text(); }

// ---------------------------------------------------------------- toolbar and accelerators

bool developerToolsEnabled() {
    const char* value = std::getenv(kDeveloperToolsVariable);
    return value && std::string_view(value) == "1";
}

void MainFrame::buildToolbar() {
    fillMainToolbar(*toolbar_, developerToolsEnabled());
    toolbar_->setCommandSink([this](int id) { sendCommand(id); });
    // Greyed as the items of the window that is active.
    toolbar_->setCommandEnabled([this](int id) { return isCommandEnabled(id, activeDocumentKind()); });
    toolbar_->setHintSink([this](const std::string& hint) { showStatusHint(QString::fromStdString(hint)); },
                          [this] { restoreStatusHint(); });
    registerOptionWindow(OptionWindow::MainToolbar, toolbar_);
    toolbar_->setDropDownMenu(4097, recordPopup_);
    toolbar_->setDropDownMenu(4099, newTrackPopup_);
    // The states that grey the buttons change without a menu opening (a
    // recording starts or ends, a file is opened): the bars follow them.
    barStatesTimer_ = new QTimer(this);
    barStatesTimer_->setObjectName(QStringLiteral("barStatesTimer"));
    connect(barStatesTimer_, &QTimer::timeout, this, [] { refreshAllButtonBars(); });
    barStatesTimer_->start(250);
}

void MainFrame::closeOpenMenus() {
    while (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) menu->close();
}

void MainFrame::runAccelerator(int id) {
    // As with the menu: a command whose item is greyed in the menu bar shown
    // does not run.
    updateMenuStates();
    if (QAction* item = findCommandAction(currentBar_, id); item && !item->isEnabled()) return;
    sendCommand(id);
}

void MainFrame::buildAccelerators() {
    std::set<int> taken;
    auto add = [this](const QKeySequence& keys, int id, int scoreId) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, id, scoreId] {
            // A key of the frame typed while one of its menus is open (the
            // key the menu's item shows) closes the menu first: left open,
            // it would take the keys meant for the view afterwards.
            closeOpenMenus();
            runAccelerator(scoreId != 0 && currentBar_ == kScoreMenuBar ? scoreId : id);
        });
        shortcuts_.push_back(shortcut);
    };
    for (const AcceleratorResource& acc : acceleratorTable()) {
        if (!taken.insert(acc.keys.toCombined()).second) continue;  // the first entry of a key wins
        // A key of the numeric keypad is told from its twin on the main
        // keyboard only by the key press itself: the X11 shortcut matching
        // leaves the keypad out. The frame takes these keys as they are
        // pressed (keypadAcceleratorOf).
        if (acc.keys.keyboardModifiers().testFlag(Qt::KeypadModifier)) {
            keypadAccelerators_.emplace_back(acc.keys, acc.command);
            continue;
        }
        add(QKeySequence(acc.keys), acc.command, acc.scoreCommand);
        // A character accelerator answers to the character however it is typed.
        if (acc.keys == QKeyCombination(Qt::Key_Asterisk))
            add(QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Asterisk)), acc.command, acc.scoreCommand);
    }
}

int MainFrame::keypadAcceleratorOf(QObject* receiver, const QKeyEvent& key) const {
    if (!key.modifiers().testFlag(Qt::KeypadModifier) || keypadAccelerators_.empty()) return 0;
    // Only keys typed into this frame's windows, while no menu is open and
    // no dialog holds the program.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || widget->window() != this || QApplication::activePopupWidget() ||
        QApplication::activeModalWidget())
        return 0;
    const QKeyCombination pressed(key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                     Qt::MetaModifier | Qt::KeypadModifier),
                                  Qt::Key(key.key()));
    for (const auto& [keys, id] : keypadAccelerators_) {
        if (keys == pressed) return id;
    }
    return 0;
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (auto* menu = qobject_cast<QMenu*>(watched); menu && event->type() == QEvent::MouseMove) {
        QAction* a = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (a && !a->isEnabled()) onMenuHovered(a);
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- document windows

QMdiSubWindow* MainFrame::addDocumentWindow(QWidget* widget, DocumentKind kind) {
    QMdiSubWindow* window = mdiArea_->addSubWindow(widget);
    window->setProperty(kKindProperty, static_cast<int>(kind));
    switch (kind) {
        case DocumentKind::Score: window->setWindowIcon(loadAppIcon(kScoreViewSmallIcon)); break;
        case DocumentKind::ScannedPage: window->setWindowIcon(loadAppIcon(kScannedPageIcon)); break;
        default: window->setWindowIcon(loadAppIcon(kAppSmallIcon)); break;
    }
    // The frame's accelerators stay the frame's: the window's own menu keeps
    // only the usual Ctrl+F4 to close it.
    if (QMenu* system = window->systemMenu()) {
        for (QAction* a : system->actions()) a->setShortcut(QKeySequence());
    }
    auto* closeKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4), window);
    closeKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(closeKey, &QShortcut::activated, window, &QWidget::close);
    window->show();
    mdiArea_->setActiveSubWindow(window);
    updateMenuBarForActiveWindow();
    return window;
}

void MainFrame::showDocumentWindowMaximised(QMdiSubWindow* window) {
    const QSize area = mdiArea_->viewport()->size();
    window->resize(std::max(window->width(), area.width() * 3 / 4), std::max(window->height(), area.height() * 3 / 4));
    window->showMaximized();
}

QMdiSubWindow* MainFrame::documentWindow(DocumentKind kind) const {
    for (QMdiSubWindow* w : mdiArea_->subWindowList()) {
        if (kindOf(w) == kind) return w;
    }
    return nullptr;
}

DocumentKind MainFrame::activeDocumentKind() const { return kindOf(mdiArea_->currentSubWindow()); }

bool MainFrame::activateDocumentWindow(DocumentKind kind) {
    QMdiSubWindow* w = documentWindow(kind);
    if (!w) return false;
    mdiArea_->setActiveSubWindow(w);
    updateMenuBarForActiveWindow();
    return true;
}

namespace {

// The document windows an arrangement moves: those shown and not minimised,
// from the bottom of the pile to the top.
QList<QMdiSubWindow*> arrangedWindows(const QMdiArea& area) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* w : area.subWindowList(QMdiArea::StackingOrder)) {
        if (w->isVisible() && !w->isMinimized()) windows.push_back(w);
    }
    return windows;
}

// Moves a window to its place in the arrangement. A window that was
// maximised is restored first; the view inside lays itself out and draws at
// the new size at once, not only when the pointer next passes over it.
void placeArrangedWindow(QMdiSubWindow* w, const ScreenRect& r) {
    if (w->isMaximized()) w->showNormal();
    w->setGeometry(r.left, r.top, r.width(), r.height());
    // The window's own layout gives the view its new size now, not when an
    // event of the pointer next asks the window for its layout.
    if (QLayout* layout = w->layout()) layout->activate();
    w->update();
    // Drawn again once the window system has taken the new geometry: the
    // parts of the view that the smaller window did not cover are not left
    // as they were until the pointer passes over them.
    QTimer::singleShot(0, w, [w] {
        if (QWidget* content = w->widget()) {
            content->update();
            for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->update();
        }
    });
}

}  // namespace

void MainFrame::tileDocumentWindows(bool horizontally) {
    const QList<QMdiSubWindow*> windows = arrangedWindows(*mdiArea_);
    if (windows.isEmpty()) return;
    const QSize area = mdiArea_->viewport()->size();
    const std::vector<ScreenRect> rects =
        tileWindowRects({area.width(), area.height()}, static_cast<int>(windows.size()), horizontally);
    for (qsizetype i = 0; i < windows.size(); ++i) placeArrangedWindow(windows[i], rects[static_cast<std::size_t>(i)]);
}

void MainFrame::cascadeDocumentWindows() {
    const QList<QMdiSubWindow*> windows = arrangedWindows(*mdiArea_);
    if (windows.isEmpty()) return;
    QMdiSubWindow* active = mdiArea_->currentSubWindow();
    // One step of the pile: a window's caption with its frame.
    QStyleOptionTitleBar options;
    options.initFrom(windows.front());
    QStyle* style = windows.front()->style();
    const int spacing = style->pixelMetric(QStyle::PM_TitleBarHeight, &options, windows.front()) +
                        style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, windows.front());
    const QSize area = mdiArea_->viewport()->size();
    const std::vector<ScreenRect> rects =
        cascadeWindowRects({area.width(), area.height()}, static_cast<int>(windows.size()), spacing);
    for (qsizetype i = 0; i < windows.size(); ++i) {
        placeArrangedWindow(windows[i], rects[static_cast<std::size_t>(i)]);
        windows[i]->raise();
    }
    if (active) mdiArea_->setActiveSubWindow(active);
}

void MainFrame::closeAllDocumentWindows() {
    QPointer<QMdiSubWindow> active = mdiArea_->currentSubWindow();
    std::vector<std::pair<QPointer<QMdiSubWindow>, Qt::WindowStates>> kept;
    // A window's close may close another (the wave view's save closes a
    // created score first): one already closed is left alone, not shown
    // again to be asked.
    std::vector<std::pair<QPointer<QMdiSubWindow>, bool>> windows;
    for (QMdiSubWindow* w : mdiArea_->subWindowList()) windows.emplace_back(w, w->isVisible());
    for (const auto& [window, shown] : windows) {
        if (!window || (shown && !window->isVisible())) continue;
        const Qt::WindowStates state = window->windowState();
        window->showNormal();
        if (window && !window->close() && window) kept.emplace_back(window, state);
    }
    // A window that refused (Cancel to its question) is as it was.
    for (const auto& [window, state] : kept) {
        if (!window) continue;
        if (state & Qt::WindowMinimized) window->showMinimized();
        else if (state & Qt::WindowMaximized) window->showMaximized();
    }
    if (active && active->isVisible()) {
        mdiArea_->setActiveSubWindow(active);
        for (const auto& [window, state] : kept) {
            if (window == active && (state & Qt::WindowMaximized) && !active->isMaximized()) active->showMaximized();
        }
    }
    updateMenuBarForActiveWindow();
}

// ---------------------------------------------------------------- commands

bool MainFrame::sendCommand(int id, std::intptr_t param) {
    const CommandContext context{id, param, activeDocumentKind()};
    const std::optional<bool> result = commandMap().run(context);
    if (!result) {
        if (id >= kFirstWindowListId && id < kFirstWindowListId + kWindowListSpan) {
            // The window list of the "&Window" menu: activate that window.
            const auto windows = mdiArea_->subWindowList();
            const qsizetype index = id - kFirstWindowListId;
            if (index < windows.size()) {
                if (windows[index]->isMinimized()) windows[index]->showNormal();
                mdiArea_->setActiveSubWindow(windows[index]);
            }
        } else if (const CommandRoute* route = findCommandRoute(id)) {
            debugStream() << "command " << id << " goes to " << route->owner << " (" << route->service
                          << "), which is not in place" << std::endl;
        }
    }
    syncCheckMarks();
    refreshAllButtonBars();
    return result.value_or(false);
}

// ---------------------------------------------------------------- timers

void MainFrame::startFrameTimer(int id, int intervalMs, std::function<void()> proc) {
    QTimer*& timer = frameTimers_[id];
    if (!timer) {
        timer = new QTimer(this);
        timer->setObjectName(QStringLiteral("frameTimer%1").arg(id));
        timer->setSingleShot(true);
    }
    timer->stop();
    QObject::disconnect(timer, &QTimer::timeout, nullptr, nullptr);
    connect(timer, &QTimer::timeout, this, [proc = std::move(proc)] {
        if (proc) proc();
    });
    timer->start(std::max(0, intervalMs));
}

void MainFrame::stopFrameTimer(int id) {
    const auto it = frameTimers_.find(id);
    if (it != frameTimers_.end()) it->second->stop();
}

QTimer* MainFrame::runningFrameTimer(int id) const {
    const auto it = frameTimers_.find(id);
    return it != frameTimers_.end() && it->second->isActive() ? it->second : nullptr;
}

// ---------------------------------------------------------------- placement

WindowPlacementRecord MainFrame::placement() const {
    WindowPlacementRecord r;
    r.length = kPlacementLength;
    r.flags = 0;
    r.showCommand = isMaximized() ? kShowMaximized : isMinimized() ? kShowMinimized : kShowNormal;
    r.minX = r.minY = r.maxX = r.maxY = -1;
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    r.left = normal.left();
    r.top = normal.top();
    r.right = normal.left() + normal.width();
    r.bottom = normal.top() + normal.height();
    return r;
}

void MainFrame::place() {
    const WindowPlacementRecord& stored = appSettings().mainWindowPosition;
    int show = kShowMaximized;
    if (stored.length != 0) {
        show = stored.showCommand == kShowNormal || stored.showCommand == kShowMaximized ? stored.showCommand
                                                                                           : kShowMaximized;
        const QRect normal(stored.left, stored.top, stored.right - stored.left, stored.bottom - stored.top);
        // A rectangle that no screen shows any more keeps the default size.
        bool visible = false;
        for (QScreen* screen : QGuiApplication::screens()) visible = visible || screen->geometry().intersects(normal);
        if (normal.isValid() && visible) setGeometry(normal);
    }
    if (!inputAssistantState().mainWindowOpen) {
        hide();
        if (const auto& toTray = frameServices().minimiseWindowToTray) toTray();
        return;
    }
    if (show == kShowMaximized) showMaximized();
    else showNormal();
}

// ---------------------------------------------------------------- closing

void MainFrame::requestImmediateExit() {
    immediateExit_ = true;
    close();
    immediateExit_ = false;
}

SaveAnswer MainFrame::askSaveQuestion(const std::string& text) {
    const std::string caption = loadResString(kWarningCaptionId);
    if (saveQuestion_) return saveQuestion_(caption, text);
    if (headless()) {
        // Nobody can answer on the offscreen platform: the close is cancelled.
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return SaveAnswer::Cancel;
    }
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, this);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
        case QMessageBox::Yes: return SaveAnswer::Yes;
        case QMessageBox::No: return SaveAnswer::No;
        default: return SaveAnswer::Cancel;
    }
}

bool MainFrame::askToSave(int textId, DocumentKind window, bool (*isSaved)(), void (*markSaved)(bool)) {
    if (isSaved()) return true;
    const SaveAnswer answer = askSaveQuestion(loadResString(textId));
    if (answer == SaveAnswer::Cancel) return false;
    if (answer == SaveAnswer::Yes) {
        activateDocumentWindow(window);
        // Saved as that window's document even when its window is not open;
        // a failed or cancelled save keeps the program running. A save that
        // wrote an export is the save the user chose: the program goes on.
        const CommandContext save{42002, window == DocumentKind::Score ? kSaveScoreDocument : kSaveAsDocumentCloses,
                                  window};
        if (!commandMap().run(save).value_or(false)) return false;
    }
    markSaved(true);
    return true;
}

bool MainFrame::queryClose(CloseKind kind) {
    if (frameIsRecordingAudio()) {
        showInfoMessage(10334);
        return false;
    }
    if (frameIsOpeningAudio()) {
        showInfoMessage(10335);
        return false;
    }
    const InputAssistantState& modes = inputAssistantState();
    if (!modes.startedAsApplication && kind == CloseKind::Close) {
        const FrameServices& s = frameServices();
        if (s.closeMainWindowToTray && s.closeMainWindowToTray() && s.startMidiInputMode) s.startMidiInputMode();
        return false;
    }
    if (!askToSave(10475, DocumentKind::Score, &isScoreSaved, &setScoreSaved)) return false;
    if (modes.mainWindowOpen &&
        !askToSave(10477, DocumentKind::Wave, &frameIsTrackDocumentSaved, &frameSetTrackDocumentSaved))
        return false;
    appSettings().mainWindowPosition = placement();
    setAcceptDrops(false);
    return true;
}

void MainFrame::closeEvent(QCloseEvent* event) {
    const CloseKind kind = immediateExit_ ? CloseKind::ImmediateExit : CloseKind::Close;
    if (!queryClose(kind)) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT closed();
}

// ---------------------------------------------------------------- dropped files

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    }
    event->acceptProposedAction();
    queueDroppedFiles(files);
    raise();
    activateWindow();
    drainOpenQueue(rs_);
}

}  // namespace cx
