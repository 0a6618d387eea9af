/*
 * Routes a pointer event to the handler of the window it hit, after matching that window against a
 * table of roles. One shared state holds the role table, the tool windows' placements and slide
 * flags, the last mouse position and the hovered window. A drag on a tool window sets its slide
 * flag and hands two callbacks to the press-hold code, which then move the window step by step and
 * clear the flag. Work that belongs to other views goes out through optional service functions,
 * each tested before it is called. Windows must be entered under their roles before events can
 * reach them.
 */
#include "interface/pointer_dispatch.h"

#include <algorithm>
#include <array>

#include "common/ui_state.h"
#include "interface/press_hold.h"
#include "interface/view_windows.h"
#include "trackdoc/input_assistant_state.h"

namespace cx {

namespace {

// Zoom-box controls.
constexpr int kZoomControl50 = 1;
constexpr int kZoomControlFit = 6;
constexpr int kZoomControl100 = 8;
constexpr int kZoomControlApply = 10;
constexpr int kZoomControl25 = 11;
constexpr int kZoomControlClose = 12;
// This is the id of the box's text field, not a control kind that zoomBoxEvent switches on.
constexpr int kZoomPercentField = 5;
constexpr int kViewToolbarHeight = 26;

constexpr int kDetailAltSize[2] = {170, 220};
constexpr int kMeterDefaultSize[2] = {400, 256};

// The arrays are indexed by role through slot(). The slide points exist once for all roles, so
// they describe only the slide begun last.
struct DispatchState {
    std::array<WindowRef, kPointerWindowRoleCount> windows{};
    std::array<ToolWindowPlacement*, kPointerWindowRoleCount> placements{};
    std::array<bool, kPointerWindowRoleCount> sliding{};
    // The slide under way: the press point and the window's top-left corner
    // on the screen when it began.
    ScreenPoint slidePress;
    ScreenPoint slideStart;
    MousePosition mouse;
    WindowRef hover = kNoWindow;
};

DispatchState& state() {
    static DispatchState s;
    return s;
}

// Count is no valid index, so the public functions that accept a role rule it out before they come
// here.
std::size_t slot(PointerWindowRole role) { return static_cast<std::size_t>(role); }

bool isDoubleClick(int code) { return code == kPointerDoubleClick || code == kPointerAltDoubleClick; }

// Computes the new corner from the press point, the starting corner and the present cursor, so
// nothing is accumulated from step to step. The size is read afresh each time because the window
// may have been resized meanwhile.
void slideStep(PointerWindowRole role) {
    DispatchState& s = state();
    ToolWindowPlacement* p = s.placements[slot(role)];
    // The placement is looked up at each step, since registerToolWindow may have replaced or
    // removed it after the slide began.
    if (!p || p->window == kNoWindow) return;
    WindowHost& host = windowHost();
    const ScreenRect r = host.windowRect(p->window);
    const ScreenPoint to = slideToolWindowStep(*p, s.slidePress, s.slideStart, host.cursorPosition(),
                                               {r.width(), r.height()}, host.documentAreaRect(),
                                               !trayHelperModeActive());
    host.moveWindow(p->window, to);
}

// A drag of a tool window slides it until the button is released.
bool startSlide(PointerWindowRole role, const PointerEvent& e) {
    DispatchState& s = state();
    WindowHost& host = windowHost();
    const ScreenRect r = host.windowRect(e.window);
    s.sliding[slot(role)] = true;
    // Event y runs opposite to client y, hence the sign change: an event at (40, -12) is the
    // client point (40, 12).
    s.slidePress = host.clientToScreen(e.window, {e.x, -e.y});
    s.slideStart = {r.left, r.top};
    // The lambdas run after this function has returned, so they capture the role by value and
    // fetch the state anew.
    setPressHoldCallbacks([role] { slideStep(role); }, [role] { state().sliding[slot(role)] = false; });
    return true;
}

void resizeTool(PointerWindowRole role, const int (&size)[2]) {
    if (ToolWindowPlacement* p = state().placements[slot(role)]) resizeToolWindow(*p, size[0], size[1]);
}

// Consumes every event of the zoom box, even one on an unknown control. The presets and the fit
// only write the percent field; the zoom itself changes when the apply control is used.
bool zoomBoxEvent(const PointerEvent& e) {
    WindowHost& host = windowHost();
    const PointerDispatchServices& services = pointerDispatchServices();
    const WindowRef box = e.window;
    switch (e.controlKind) {
        case kZoomControl25: host.setFieldInt(box, kZoomPercentField, 25); break;
        case kZoomControl50: host.setFieldInt(box, kZoomPercentField, 50); break;
        case kZoomControl100: host.setFieldInt(box, kZoomPercentField, 100); break;
        case kZoomControlFit: {
            int width = 0, height = 0;
            // Without a page image size the field keeps its present value.
            if (!services.pageImageSize || !services.pageImageSize(width, height)) break;
            const ScreenSize view = measureActiveView();
            host.setFieldInt(box, kZoomPercentField, fitZoomPercent(view.width, view.height, width, height));
            break;
        }
        case kZoomControlApply:
            if (services.applyPageImageZoom) services.applyPageImageZoom(host.fieldInt(box, kZoomPercentField));
            // A double click applies and closes. The field has to be read first, while the box
            // still exists.
            if (isDoubleClick(e.buttonCode)) host.closeViewWindow(box);
            break;
        case kZoomControlClose: host.closeViewWindow(box); break;
        default: break;
    }
    return true;
}

// Returns true only for a double click on a shown image. A left press may start score tracking
// here but still returns false, so dispatchWindowEvent goes on with its remaining tests.
bool pageImageEvent(const PointerEvent& e) {
    const PointerDispatchServices& services = pointerDispatchServices();
    auto shown = [&] { return services.pageImageShown && services.pageImageShown(); };
    if (e.buttonCode == kPointerDoubleClick && shown()) {
        if (services.refreshPageView) services.refreshPageView();
        return true;
    }
    if (e.buttonCode == kPointerLeftPress && !shown()) {
        if (services.trackScoreViewPointer) services.trackScoreViewPointer(e);
        // Asked a second time because the tracking call may have made the image appear; only then
        // do both windows need repainting.
        if (shown()) {
            windowHost().invalidateWindow(e.window);
            windowHost().invalidateWindow(pointerWindow(PointerWindowRole::ScoreView));
        }
    }
    return false;
}

}  // namespace

bool isToolWindowRole(PointerWindowRole role) {
    switch (role) {
        case PointerWindowRole::Detail:
        case PointerWindowRole::RhythmError:
        case PointerWindowRole::RecordingMeter:
        case PointerWindowRole::TrainingWindow:
        case PointerWindowRole::Keypad: return true;
        default: return false;
    }
}

void setPointerWindow(PointerWindowRole role, WindowRef window) {
    if (role == PointerWindowRole::Count) return;
    state().windows[slot(role)] = window;
}

WindowRef pointerWindow(PointerWindowRole role) {
    return role == PointerWindowRole::Count ? kNoWindow : state().windows[slot(role)];
}

// With a window entered under several roles, the first in enum order wins; an unknown window gives
// Count.
PointerWindowRole pointerWindowRole(WindowRef window) {
    if (window == kNoWindow) return PointerWindowRole::Count;
    const auto& windows = state().windows;
    const auto it = std::find(windows.begin(), windows.end(), window);
    return it == windows.end() ? PointerWindowRole::Count : static_cast<PointerWindowRole>(it - windows.begin());
}

// Keeps the pointer, not a copy, so the placement must outlive its registration; null removes it.
// The window is copied into the role table now, so a placement that later gets another window must
// be registered again. Roles that are not tool windows are ignored.
void registerToolWindow(PointerWindowRole role, ToolWindowPlacement* placement) {
    if (!isToolWindowRole(role)) return;
    DispatchState& s = state();
    s.placements[slot(role)] = placement;
    s.windows[slot(role)] = placement ? placement->window : kNoWindow;
    s.sliding[slot(role)] = false;
}

ToolWindowPlacement* toolWindowPlacement(PointerWindowRole role) {
    return role == PointerWindowRole::Count ? nullptr : state().placements[slot(role)];
}

bool isToolWindowSliding(PointerWindowRole role) {
    return role != PointerWindowRole::Count && state().sliding[slot(role)];
}

// Clears only the flags, which makes the windows accept presses again in dispatchWindowEvent; the
// press-hold callbacks are not touched.
void endToolWindowSlides() { state().sliding.fill(false); }

PointerDispatchServices& pointerDispatchServices() {
    static PointerDispatchServices services;
    return services;
}

void resetPointerDispatchServices() { pointerDispatchServices() = PointerDispatchServices{}; }

bool dispatchWindowEvent(const PointerEvent& e) {
    // Roles without a window can hold kNoWindow, so an event without a window would otherwise
    // match one of them.
    if (e.window == kNoWindow) return false;
    const PointerDispatchServices& services = pointerDispatchServices();
    auto is = [&](PointerWindowRole role) { return e.window == pointerWindow(role); };
    // A tool window that is sliding does not count as free, so its further events skip the tool
    // branches and cannot start a second slide.
    auto free = [&](PointerWindowRole role) { return is(role) && !isToolWindowSliding(role); };

    if (is(PointerWindowRole::ZoomBox)) return zoomBoxEvent(e);
    // The scanned page takes no presses.
    if (is(PointerWindowRole::ScannedPage)) return false;
    if (is(PointerWindowRole::ScoreView)) return services.handleScoreClick && services.handleScoreClick(e);
    if (is(PointerWindowRole::PageImage) && pageImageEvent(e)) return true;

    if (free(PointerWindowRole::Detail)) {
        if (e.buttonCode == kPointerDrag) return startSlide(PointerWindowRole::Detail, e);
        if (e.buttonCode == kPointerAltLeftPress) {
            resizeTool(PointerWindowRole::Detail, kDetailAltSize);
            return true;
        }
        if (e.buttonCode == kPointerDoubleClick && services.pageImageShown && services.pageImageShown()) {
            if (services.refreshPageView) services.refreshPageView();
            return true;
        }
    }
    if (free(PointerWindowRole::RhythmError)) {
        if (e.buttonCode == kPointerDrag) return startSlide(PointerWindowRole::RhythmError, e);
        return false;
    }
    if (free(PointerWindowRole::RecordingMeter)) {
        if (e.buttonCode == kPointerDrag) return startSlide(PointerWindowRole::RecordingMeter, e);
        // Must precede the next test, which accepts the same press without Ctrl and would open
        // settings instead of restoring the size.
        if (e.buttonCode == kPointerAltLeftPress && isKeyDown(kKeyControl)) {
            resizeTool(PointerWindowRole::RecordingMeter, kMeterDefaultSize);
            return true;
        }
        if (e.buttonCode == kPointerAltLeftPress || isDoubleClick(e.buttonCode)) {
            if (trayHelperModeActive()) {
                if (services.openPreferencesFromMeter) services.openPreferencesFromMeter();
            } else {
                windowHost().openSoundSettings();
            }
            return true;
        }
    }
    if (free(PointerWindowRole::TrainingWindow)) {
        if (e.buttonCode == kPointerDrag) return startSlide(PointerWindowRole::TrainingWindow, e);
        return services.trainingWindowClick && services.trainingWindowClick(e);
    }
    if (free(PointerWindowRole::Keypad) && e.buttonCode == kPointerDrag) return startSlide(PointerWindowRole::Keypad, e);
    if (is(PointerWindowRole::WaveView)) return services.waveViewMouseDown && services.waveViewMouseDown(e);
    return false;
}

// Coordinates are narrowed to 16 signed bits, so 65535 is stored as -1.
void recordMousePosition(WindowRef window, int x, int y) {
    MousePosition& m = state().mouse;
    m.x = static_cast<std::int16_t>(x);
    m.y = static_cast<std::int16_t>(y);
    m.window = window;
}

// Flips y on a copy; the stored position stays as recorded and repeated calls agree.
MousePosition getMousePosition() {
    MousePosition m = state().mouse;
    m.y = -m.y;
    return m;
}

WindowRef hoverWindow() { return state().hover; }

// Ends the old window's button highlight and auto-scroll before starting the new one's
// auto-scroll. During these calls hoverWindow() still reports the old window, as the change is
// stored last.
void setHoverWindow(WindowRef window) {
    DispatchState& s = state();
    if (window == s.hover) return;
    const WindowRef score = pointerWindow(PointerWindowRole::ScoreView);
    // Moving from the score view onto one of its children keeps the score view hovered, so its
    // auto-scroll is not interrupted.
    if (score != kNoWindow && s.hover == score && windowHost().isChildWindow(window, score)) return;
    const PointerDispatchServices& services = pointerDispatchServices();
    if (s.hover != kNoWindow) {
        if (services.clearBarButtonHover) services.clearBarButtonHover(s.hover);
        if (services.stopPaneAutoScroll) services.stopPaneAutoScroll(s.hover);
    }
    if (window != kNoWindow && services.startPaneAutoScroll) services.startPaneAutoScroll(window);
    s.hover = window;
}

void clearHoverWindow() {
    DispatchState& s = state();
    if (s.hover == kNoWindow) return;
    const PointerDispatchServices& services = pointerDispatchServices();
    if (services.clearBarButtonHover) services.clearBarButtonHover(s.hover);
    if (services.stopPaneAutoScroll) services.stopPaneAutoScroll(s.hover);
    s.hover = kNoWindow;
}

// Picks the side that limits the image by comparing height-to-width ratios, scaled by 1024 to stay
// in integers. A view of 800 x 626 leaves 600 usable rows, ratio 768. An image of 1600 x 2400 has
// ratio 1536, so height limits: 600 * 100 / 2400 = 25. One of 1600 x 800 has 512, so width limits:
// 50.
int fitZoomPercent(int viewWidth, int viewHeight, int imageWidth, int imageHeight) {
    if (viewWidth <= 0 || imageWidth <= 0 || imageHeight <= 0) return 1;
    const long long usable = std::max(viewHeight - kViewToolbarHeight, 0);
    const long long viewRatio = usable * 1024 / viewWidth;
    const long long imageRatio = static_cast<long long>(imageHeight) * 1024 / imageWidth;
    const long long percent =
        viewRatio > imageRatio ? static_cast<long long>(viewWidth) * 100 / imageWidth : usable * 100 / imageHeight;
    // A view no taller than the toolbar gives 0 percent, which is raised to 1 here.
    return static_cast<int>(std::clamp<long long>(percent, 1, 999));
}

bool trayHelperModeActive() { return inputAssistantState().midiInputActive; }

// Drops roles, placements, slides, mouse and hover without calling the hover services; the service
// functions are kept and have their own reset.
void resetPointerDispatch() { state() = DispatchState{}; }

}  // namespace cx
