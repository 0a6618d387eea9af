// Dialog windows for components that have no user-interface library of
// their own (a property page in a shared library): a dialog is described by
// a template of controls placed in dialog units, created as a child of a
// window that the host's user interface supplies, and driven by messages.
//
// A window is reached through its handle and talks through sendMessage, as
// the controls of a dialog do: edit fields and static texts answer the text
// messages, trackbars the TBM_ messages, buttons the BM_ messages. The dialog
// tells its procedure about the user's actions with WM_COMMAND (the control
// id in the low word, the notification in the high word, the control's handle
// as the long parameter) and WM_HSCROLL (the scroll code in the low word, the
// trackbar's handle as the long parameter).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cx {

class Window;
using HWND = Window*;

// Messages.
constexpr std::uint32_t WM_SETTEXT = 0x000C;         // long parameter: const char* (UTF-8)
constexpr std::uint32_t WM_GETTEXT = 0x000D;         // word: capacity in bytes; long: char*; result: length
constexpr std::uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr std::uint32_t WM_INITDIALOG = 0x0110;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_HSCROLL = 0x0114;
constexpr std::uint32_t BM_GETCHECK = 0x00F0;
constexpr std::uint32_t BM_SETCHECK = 0x00F1;
constexpr std::uint32_t TBM_GETPOS = 0x0400;
constexpr std::uint32_t TBM_SETPOS = 0x0405;       // word: redraw; long: position
constexpr std::uint32_t TBM_SETRANGE = 0x0406;     // word: redraw; long: low word minimum, high word maximum
constexpr std::uint32_t TBM_SETTICFREQ = 0x0414;   // word: frequency
constexpr std::uint32_t TBM_GETRANGEMIN = 0x0401;
constexpr std::uint32_t TBM_GETRANGEMAX = 0x0402;
constexpr std::uint32_t TBM_GETTICFREQ = 0x0480;   // answered by this platform's trackbars
// Notifications and codes.
constexpr std::uint32_t BN_CLICKED = 0;
constexpr std::uint32_t EN_KILLFOCUS = 0x0200;
constexpr std::uint32_t BST_UNCHECKED = 0;
constexpr std::uint32_t BST_CHECKED = 1;
constexpr std::uint32_t TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
                        TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;
// Window styles the templates use.
constexpr std::uint32_t WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_BORDER = 0x00800000,
                        WS_TABSTOP = 0x00010000, WS_GROUP = 0x00020000, DS_SETFONT = 0x40;
constexpr std::uint32_t SS_LEFT = 0x0, SS_RIGHT = 0x2, ES_READONLY = 0x0800, TBS_BOTH = 0x0008,
                        TBS_NOTICKS = 0x0010;

constexpr std::uintptr_t makeWParam(std::uint32_t low, std::uint32_t high) {
    return (low & 0xFFFFu) | (static_cast<std::uintptr_t>(high & 0xFFFFu) << 16);
}
constexpr std::intptr_t makeLParam(std::uint32_t low, std::uint32_t high) {
    return static_cast<std::intptr_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr std::uint32_t lowWord(std::uintptr_t v) { return static_cast<std::uint32_t>(v & 0xFFFFu); }
constexpr std::uint32_t highWord(std::uintptr_t v) { return static_cast<std::uint32_t>((v >> 16) & 0xFFFFu); }
inline std::intptr_t handleParam(HWND window) { return reinterpret_cast<std::intptr_t>(window); }

enum class ControlClass { Static, Edit, Trackbar, PushButton, RadioButton, CheckBox };

struct DialogControlTemplate {
    int id = -1;  // -1: a control nobody addresses
    ControlClass kind = ControlClass::Static;
    std::string text;
    std::uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0;  // dialog units
};

struct DialogTemplate {
    int id = 0;
    std::uint32_t style = 0;
    int width = 0, height = 0;  // dialog units
    std::string fontName;
    int fontPointSize = 8;
    std::vector<DialogControlTemplate> controls;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Dialog units at this platform's standard dialog font: a horizontal unit is
// a quarter of the average character width, a vertical unit an eighth of
// the character height (6 by 13 pixels).
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;
constexpr int dialogUnitsToPixelsX(int units) { return units * kDialogBaseUnitX / 4; }
constexpr int dialogUnitsToPixelsY(int units) { return units * kDialogBaseUnitY / 8; }

// Receives the dialog's messages: (dialog, message, word, long) -> result.
using DialogProcedure = std::function<std::intptr_t(HWND dialog, std::uint32_t message, std::uintptr_t wParam,
                                                    std::intptr_t lParam)>;

class Window {
public:
    virtual std::intptr_t sendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    // Creates a child dialog from the template, sends it WM_INITDIALOG and
    // returns it (owned by this window until destroyed); null when this
    // window cannot hold dialogs.
    virtual HWND createDialog(const DialogTemplate& dialog, DialogProcedure procedure) { return nullptr; }
    // A control of a dialog by its id; null when there is none.
    virtual HWND dialogItem(int id) { return nullptr; }
    virtual void show(bool visible) {}
    virtual void move(const Rect& rect) {}
    // Destroys a dialog made by createDialog; the handle is invalid afterwards.
    virtual void destroy() {}

protected:
    ~Window() = default;
};

inline std::intptr_t sendMessage(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    return window ? window->sendMessage(message, wParam, lParam) : 0;
}
inline HWND getDlgItem(HWND dialog, int id) { return dialog ? dialog->dialogItem(id) : nullptr; }
inline void checkDlgButton(HWND dialog, int id, std::uint32_t state) {
    sendMessage(getDlgItem(dialog, id), BM_SETCHECK, state, 0);
}
inline std::uint32_t isDlgButtonChecked(HWND dialog, int id) {
    return static_cast<std::uint32_t>(sendMessage(getDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

}  // namespace cx
