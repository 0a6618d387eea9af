// Stand-ins for the controls and dialogs of the window system: they answer
// the control messages from plain fields and record what they were sent.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com_dialog.h"

namespace cx::test {

class FakeControl final : public Window {
public:
    std::intptr_t sendMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
        // Counts reads such as WM_GETTEXT and unknown messages too, so a count of 0 means that the
        // control was not contacted at all.
        ++messages;
        switch (message) {
            case WM_SETTEXT: text = reinterpret_cast<const char*>(lParam); return 1;
            case WM_GETTEXTLENGTH: return static_cast<std::intptr_t>(text.size());
            case WM_GETTEXT: {
                // wParam is the buffer size with the terminator and must be at least 1. With size
                // 4 and the text "37.500", n is 3 and the buffer gets "37." and a zero.
                const std::size_t n = std::min(text.size(), wParam - 1);
                std::memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
                reinterpret_cast<char*>(lParam)[n] = 0;
                return static_cast<std::intptr_t>(n);
            }
            case TBM_SETRANGE:
                // Each limit is a signed 16-bit half of lParam; without the cast a low limit of -5
                // would read as 65531.
                low = static_cast<std::int16_t>(lowWord(static_cast<std::uintptr_t>(lParam)));
                high = static_cast<std::int16_t>(highWord(static_cast<std::uintptr_t>(lParam)));
                return 0;
            case TBM_SETTICFREQ: tick = static_cast<int>(wParam); return 0;
            // Clamped to the range held at this moment, so the range has to be set before the
            // position: 250 in 0..100 is stored as 100.
            case TBM_SETPOS: position = static_cast<int>(std::clamp<std::intptr_t>(lParam, low, high)); return 0;
            case TBM_GETPOS: return position;
            case BM_SETCHECK: checked = wParam == BST_CHECKED; return 0;
            case BM_GETCHECK: return checked ? BST_CHECKED : BST_UNCHECKED;
            default: return 0;
        }
    }
    std::string text;
    int low = 0, high = 100, tick = 1, position = 0;
    bool checked = false;
    int messages = 0;
};

// A dialog whose controls are fakes, made from a template by FakeParent.
class FakeDialog final : public Window {
public:
    FakeDialog(const DialogTemplate& t, DialogProcedure p) : procedure(std::move(p)) {
        for (const auto& c : t.controls) {
            // Controls with the id -1 cannot be looked up, so they get no fake. A repeated id
            // replaces the fake made before it.
            if (c.id != -1) controls[c.id] = std::make_unique<FakeControl>();
        }
    }
    std::intptr_t sendMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
    HWND dialogItem(int id) override {
        auto it = controls.find(id);
        // An unknown id gives null here, while control() throws for it.
        return it == controls.end() ? nullptr : it->second.get();
    }
    void show(bool v) override { visible = v; }
    void move(const Rect& r) override { rect = r; }
    // Only marks the dialog: FakeParent still owns it, so a test can inspect it afterwards.
    void destroy() override { destroyed = true; }

    // Delivers a message to the dialog's procedure, as the user's action would.
    std::intptr_t deliver(std::uint32_t message, std::uintptr_t w, std::intptr_t l) {
        return procedure(this, message, w, l);
    }
    FakeControl& control(int id) { return *controls.at(id); }

    DialogProcedure procedure;
    std::map<int, std::unique_ptr<FakeControl>> controls;
    bool visible = false, destroyed = false;
    Rect rect;
};

class FakeParent final : public Window {
public:
    std::intptr_t sendMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
    HWND createDialog(const DialogTemplate& t, DialogProcedure p) override {
        // Stored before WM_INITDIALOG is delivered, so last() already finds the dialog while its
        // procedure runs. The raw pointer stays good even if the vector grows, since the dialog
        // itself lives on the heap.
        dialogs.push_back(std::make_unique<FakeDialog>(t, std::move(p)));
        FakeDialog* d = dialogs.back().get();
        initResult = d->deliver(WM_INITDIALOG, 0, 0);
        return d;
    }
    // Needs at least one created dialog; back() on an empty vector is undefined.
    FakeDialog& last() { return *dialogs.back(); }
    std::vector<std::unique_ptr<FakeDialog>> dialogs;
    std::intptr_t initResult = 0;
};

}  // namespace cx::test
