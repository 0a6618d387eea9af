/*
 * Builds a dialog's Qt widgets from a template and lets a procedure written for Win32 window
 * messages run them. The host owns its dialogs; each dialog owns the wrappers through which the
 * procedure reads and sets its controls, while the widgets themselves belong to Qt's parent tree.
 * User actions travel the other way: slider and button signals, and focus leaving an edit field,
 * become WM_HSCROLL or WM_COMMAND calls to the procedure. A dialog is stored in the host before it
 * receives WM_INITDIALOG, and destroying it goes back through the host, which deletes the object.
 */
#include "ui/wavetap/qt_dialog_host.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <algorithm>
#include <cstring>
#include <map>

namespace cx {

namespace {

// One control of a dialog as a window of the component's platform.
class QtControl final : public Window {
public:
    QtControl(QWidget* widget, ControlClass kind) : widget_(widget), kind_(kind) {}

    // Text messages are answered first, whatever the control's class; the slider and button
    // messages follow by the widget's actual type. A slider has no text here, so it reports length
    // 0, and WM_SETTEXT returns 1 without changing it.
    std::intptr_t sendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        if (!widget_) return 0;
        switch (message) {
            case WM_SETTEXT: setText(QString::fromUtf8(reinterpret_cast<const char*>(lParam))); return 1;
            case WM_GETTEXTLENGTH: return text().toUtf8().size();
            case WM_GETTEXT: {
                if (wParam == 0 || !lParam) return 0;
                const QByteArray bytes = text().toUtf8();
                // wParam is the buffer size including the terminating zero, and lengths count
                // UTF-8 bytes. With wParam 8 and a 10-byte text, 7 bytes are copied, out[7]
                // becomes 0 and 7 is returned.
                const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), wParam - 1);
                auto* out = reinterpret_cast<char*>(lParam);
                std::memcpy(out, bytes.constData(), n);
                out[n] = 0;
                return static_cast<std::intptr_t>(n);
            }
            default: break;
        }
        if (auto* slider = qobject_cast<QSlider*>(widget_)) {
            const QSignalBlocker quiet(slider);  // set by the program: no scroll message
            switch (message) {
                case TBM_GETPOS: return slider->value();
                // Qt clamps the value to the current range, so the range has to be set first: on a
                // new slider (0 to 99) position 150 would end as 99.
                case TBM_SETPOS: slider->setValue(static_cast<int>(lParam)); return 0;
                case TBM_SETRANGE:
                    // Both limits are packed into lParam, the minimum in the low word. The signed
                    // 16-bit casts keep negative limits: a low word of 0xFFF4 gives -12, not
                    // 65524.
                    slider->setRange(static_cast<std::int16_t>(lowWord(static_cast<std::uintptr_t>(lParam))),
                                     static_cast<std::int16_t>(highWord(static_cast<std::uintptr_t>(lParam))));
                    return 0;
                case TBM_SETTICFREQ: slider->setTickInterval(static_cast<int>(wParam)); return 0;
                case TBM_GETRANGEMIN: return slider->minimum();
                case TBM_GETRANGEMAX: return slider->maximum();
                case TBM_GETTICFREQ: return slider->tickInterval();
                default: return 0;
            }
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
            switch (message) {
                case BM_GETCHECK: return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
                case BM_SETCHECK: {
                    // The dialog listens to clicked, which setChecked does not emit; the blocker
                    // keeps toggled quiet as well.
                    const QSignalBlocker quiet(button);
                    button->setChecked(wParam == BST_CHECKED);
                    return 0;
                }
                default: return 0;
            }
        }
        return 0;
    }

    QWidget* widget() const { return widget_; }
    ControlClass kind() const { return kind_; }

private:
    QString text() const {
        if (auto* edit = qobject_cast<QLineEdit*>(widget_)) return edit->text();
        if (auto* label = qobject_cast<QLabel*>(widget_)) return label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget_)) return button->text();
        return {};
    }
    void setText(const QString& text) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget_)) edit->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(widget_)) label->setText(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) button->setText(text);
    }

    // Becomes null when Qt deletes the widget along with its parent; from then on sendMessage
    // answers 0.
    QPointer<QWidget> widget_;
    ControlClass kind_;
};

}  // namespace

// A dialog made from a template: its widget, its controls by id, and the
// procedure that receives its messages.
class QtDialog final : public Window, public QObject {
public:
    QtDialog(QtDialogHost& host, const DialogTemplate& t, DialogProcedure procedure)
        : host_(host), procedure_(std::move(procedure)) {
        container_ = new QWidget(host.widget());
        container_->setObjectName(QString("dialog%1").arg(t.id));
        container_->setGeometry(0, 0, dialogUnitsToPixelsX(t.width), dialogUnitsToPixelsY(t.height));
        for (const DialogControlTemplate& c : t.controls) addControl(c);
        // Comes after the controls are built, so a visible dialog appears complete. A child added
        // to a parent already on screen stays hidden until it is shown explicitly.
        container_->setVisible((t.style & WS_VISIBLE) != 0);
    }
    ~QtDialog() {
        // The filters go before the container is hidden: hiding can take the focus from an edit
        // field, and that would send EN_KILLFOCUS to the procedure of a dialog being torn down.
        for (auto& c : controls_) {
            if (QWidget* w = c.second->widget()) w->removeEventFilter(this);
        }
        // Later, as the dialog may go from inside one of its own signals; the
        // connections end with this object.
        if (container_) {
            container_->hide();
            container_->deleteLater();
        }
    }

    std::intptr_t sendMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
    HWND dialogItem(int id) override {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : it->second;
    }
    void show(bool visible) override {
        if (container_) container_->setVisible(visible);
    }
    // The rectangle is in pixels of the parent widget, with right and bottom exclusive: left 10
    // and right 110 give a width of 100.
    void move(const Rect& r) override {
        if (container_) container_->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    // The host erases its owning pointer, so this object no longer exists when the call returns;
    // nothing may use the dialog afterwards.
    void destroy() override { host_.forget(this); }

    // Kept out of the constructor so that the procedure first runs when every control can be found
    // by id and the host already lists the dialog.
    void initialise() { deliver(WM_INITDIALOG, 0, 0); }
    QWidget* widget() const { return container_; }
    QWidget* controlWidget(int id) const {
        auto it = byId_.find(id);
        return it == byId_.end() ? nullptr : static_cast<QtControl*>(it->second)->widget();
    }

protected:
    // Turns focus loss into EN_KILLFOCUS for edit fields. The event is passed on rather than
    // consumed, so the field still does its own focus handling.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut) {
            for (auto& [widget, control] : controls_) {
                if (widget == watched && control->kind() == ControlClass::Edit)
                    deliver(WM_COMMAND, makeWParam(static_cast<std::uint32_t>(idOf(control.get())), EN_KILLFOCUS),
                            handleParam(control.get()));
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        if (procedure_) procedure_(this, message, wParam, lParam);
    }

    // Reverse search of the id map; -1 for a control that was created without an id.
    int idOf(const QtControl* control) const {
        for (const auto& [id, window] : byId_) {
            if (window == control) return id;
        }
        return -1;
    }

    void addControl(const DialogControlTemplate& c) {
        QWidget* w = nullptr;
        const QString text = QString::fromUtf8(c.text.c_str());
        switch (c.kind) {
            case ControlClass::Static: {
                auto* label = new QLabel(text, container_);
                label->setAlignment((c.style & SS_RIGHT) ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
                w = label;
                break;
            }
            case ControlClass::Edit: {
                auto* edit = new QLineEdit(text, container_);
                edit->setReadOnly((c.style & ES_READONLY) != 0);
                edit->setFrame((c.style & WS_BORDER) != 0);
                w = edit;
                break;
            }
            case ControlClass::Trackbar: {
                auto* slider = new QSlider(Qt::Horizontal, container_);
                slider->setTickPosition((c.style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBothSides);
                w = slider;
                break;
            }
            case ControlClass::PushButton: w = new QPushButton(text, container_); break;
            // Qt makes radio buttons with the same parent exclude one another, so those of one
            // dialog form a single group.
            case ControlClass::RadioButton: w = new QRadioButton(text, container_); break;
            case ControlClass::CheckBox: w = new QCheckBox(text, container_); break;
        }
        w->setGeometry(dialogUnitsToPixelsX(c.x), dialogUnitsToPixelsY(c.y), dialogUnitsToPixelsX(c.width),
                       dialogUnitsToPixelsY(c.height));
        w->setVisible((c.style & WS_VISIBLE) != 0);
        auto control = std::make_unique<QtControl>(w, c.kind);
        QtControl* handle = control.get();
        // Controls with id -1 cannot be looked up. If an id occurs twice, the later control
        // replaces the earlier one in the map.
        if (c.id != -1) byId_[c.id] = handle;
        const auto id = static_cast<std::uint32_t>(c.id);
        if (auto* slider = qobject_cast<QSlider*>(w)) {
            QObject::connect(slider, &QSlider::valueChanged, this, [this, slider, handle](int position) {
                // A change while the handle is held reports TB_THUMBTRACK; one made by key or
                // wheel reports TB_ENDTRACK. Positions set through sendMessage do not arrive here,
                // as signals are blocked there.
                const std::uint32_t code = slider->isSliderDown() ? TB_THUMBTRACK : TB_ENDTRACK;
                deliver(WM_HSCROLL, makeWParam(code, static_cast<std::uint32_t>(position)), handleParam(handle));
            });
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            QObject::connect(button, &QAbstractButton::clicked, this, [this, id, handle] {
                deliver(WM_COMMAND, makeWParam(id, BN_CLICKED), handleParam(handle));
            });
        } else if (qobject_cast<QLineEdit*>(w)) {
            w->installEventFilter(this);
        }
        controls_.emplace_back(w, std::move(control));
    }

    QtDialogHost& host_;
    DialogProcedure procedure_;
    QPointer<QWidget> container_;
    // The raw pointer serves only for comparison with an event's sender; access goes through the
    // wrapper, which notices a deleted widget. Wrappers are held by unique_ptr so that the handles
    // in byId_ stay valid as the vector grows.
    std::vector<std::pair<QWidget*, std::unique_ptr<QtControl>>> controls_;
    std::map<int, HWND> byId_;
};

QtDialogHost::QtDialogHost(QWidget* parent) : parent_(parent) {}

QtDialogHost::~QtDialogHost() { dialogs_.clear(); }

std::intptr_t QtDialogHost::sendMessage(std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// Returns null without a parent widget. The raw pointer is taken before initialise, so it stays
// correct even if the procedure creates further dialogs and the vector reallocates.
HWND QtDialogHost::createDialog(const DialogTemplate& dialog, DialogProcedure procedure) {
    if (!parent_) return nullptr;
    dialogs_.push_back(std::make_unique<QtDialog>(*this, dialog, std::move(procedure)));
    QtDialog* made = dialogs_.back().get();
    made->initialise();
    return made;
}

void QtDialogHost::forget(QtDialog* dialog) {
    auto it = std::find_if(dialogs_.begin(), dialogs_.end(), [dialog](const auto& d) { return d.get() == dialog; });
    if (it != dialogs_.end()) dialogs_.erase(it);
}

QWidget* QtDialogHost::dialogWidget(HWND dialog) const {
    for (const auto& d : dialogs_) {
        if (d.get() == dialog) return d->widget();
    }
    return nullptr;
}

// Null for an unknown dialog or id, and also once the control's widget has been deleted.
QWidget* QtDialogHost::controlWidget(HWND dialog, int id) const {
    for (const auto& d : dialogs_) {
        if (d.get() == dialog) return d->controlWidget(id);
    }
    return nullptr;
}

}  // namespace cx
