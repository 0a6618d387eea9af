// The command map: every menu, accelerator, toolbar, keypad and tray command
// reaches the main frame by its numeric id and is handed from here to the
// handler its owner registered. A command acts on "the current document" by
// the active document window, so a handler may be registered for one kind of
// document window only; it then runs only while such a window is active.
//
// Owners register their handlers at start-up, one line each:
//
//   commandMap().add(42122, DocumentKind::Wave, [] { stripTrackEnds(); });
//   commandMap().addRange(52000, 52006, DocumentKind::Score,
//                         [](const CommandContext& c) { createBarline(c.id - 52000); });
//
// A command without a handler does nothing, and its menu item is greyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cx {

// The kinds of document window the frame tells apart; None when no document
// window is active.
enum class DocumentKind { None, Score, ScannedPage, Wave };

struct CommandContext {
    int id = 0;
    // The message's extra parameter: 0x100 with Save forces the score window.
    std::intptr_t param = 0;
    // The document window active when the command arrived.
    DocumentKind active = DocumentKind::None;
};

class CommandMap {
public:
    // Runs the command; false when it failed or was cancelled (the handler
    // has told the user why). Save relies on it.
    using Handler = std::function<bool(const CommandContext&)>;
    // Whether the handler can run now; empty means always.
    using Availability = std::function<bool()>;

    // A handler for any active window (also none).
    template <typename F>
    void add(int id, F&& handler, Availability available = {}) {
        addHandler(id, id, std::nullopt, wrap(std::forward<F>(handler)), std::move(available));
    }
    // A handler that runs only while a document window of that kind is active.
    template <typename F>
    void add(int id, DocumentKind window, F&& handler, Availability available = {}) {
        addHandler(id, id, window, wrap(std::forward<F>(handler)), std::move(available));
    }
    template <typename F>
    void addRange(int first, int last, F&& handler, Availability available = {}) {
        addHandler(first, last, std::nullopt, wrap(std::forward<F>(handler)), std::move(available));
    }
    template <typename F>
    void addRange(int first, int last, DocumentKind window, F&& handler, Availability available = {}) {
        addHandler(first, last, window, wrap(std::forward<F>(handler)), std::move(available));
    }

    // Removes the handler of the id for that window (nullopt: the one for any window).
    void remove(int id, std::optional<DocumentKind> window = std::nullopt);
    // Removes every handler (tests).
    void clear();

    // Whether a handler would run for the id with that window active. A
    // handler for the window comes before one for any window.
    bool hasHandler(int id, DocumentKind active) const;
    // Runs the command; nothing (nullopt) when no handler takes it.
    std::optional<bool> run(const CommandContext& context) const;

    // Told after every change of the registered handlers (the frame greys
    // and enables its items); an empty function removes it.
    void setChangeListener(std::function<void()> listener) { changed_ = std::move(listener); }

private:
    struct Entry {
        Handler handler;
        Availability available;
    };
    using Key = std::pair<int, int>;  // id, window (-1 for any)

    void addHandler(int first, int last, std::optional<DocumentKind> window, Handler handler,
                    Availability available);
    const Entry* find(int id, DocumentKind active) const;

    template <typename F>
    static Handler wrap(F&& f) {
        using Fn = std::decay_t<F>;
        if constexpr (std::is_invocable_v<Fn&, const CommandContext&>) {
            if constexpr (std::is_same_v<std::invoke_result_t<Fn&, const CommandContext&>, bool>) {
                return Handler(std::forward<F>(f));
            } else {
                return [g = Fn(std::forward<F>(f))](const CommandContext& c) mutable {
                    g(c);
                    return true;
                };
            }
        } else {
            static_assert(std::is_invocable_v<Fn&>, "a command handler takes a CommandContext or nothing");
            if constexpr (std::is_same_v<std::invoke_result_t<Fn&>, bool>) {
                return [g = Fn(std::forward<F>(f))](const CommandContext&) mutable { return g(); };
            } else {
                return [g = Fn(std::forward<F>(f))](const CommandContext&) mutable {
                    g();
                    return true;
                };
            }
        }
    }

    void notify() const {
        if (changed_) changed_();
    }

    std::map<Key, Entry> entries_;
    std::function<void()> changed_;
};

// The program's one command map.
CommandMap& commandMap();

// Who answers a command: the owning subsystem and what its handler does, for
// the commands that other subsystems register. Empty for an unknown id.
struct CommandRoute {
    int first = 0, last = 0;
    std::string_view owner;
    std::string_view service;
};
const CommandRoute* findCommandRoute(int id);
const std::vector<CommandRoute>& commandRoutes();

// The key code that the Edit commands hand to the score editor's and the wave
// view's key command: Delete 127, Select All 577, Deselect All 27, Copy 579,
// Cut 600, Paste 598, Undo 602, Redo 601; 0 for another id.
int editCommandKeyCode(int id);

}  // namespace cx
