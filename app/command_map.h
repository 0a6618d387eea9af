// The command map: every menu, accelerator, toolbar, keypad and tray command
// reaches the main frame by its numeric id and is handed from here to the
// handler its owner registered. A command acts on "the current document" by
// the active document window, so a handler may be registered for one kind of
// document window only; it then runs only while such a window is active.
//
// Owners register their handlers at start-up, one line each, with when the
// handler can run at all, when its menu items and buttons are enabled, and,
// where it is not the default one, its hint:
//
//   commandMap().add(42122, DocumentKind::Wave, [] { stripTrackEnds(); }, {}, CommandItem{&waveTrackHasNotes});
//   commandMap().addRange(52000, 52006, DocumentKind::Score,
//                         [](const CommandContext& c) { createBarline(c.id - 52000); }, &scoreHasPage);
//   commandMap().add(40039, [] { closeActiveWindow(); }, {}, CommandItem{{}, CommandHint{0}});
//
// A command without a handler does nothing, and its menu item is greyed. The
// main frame asks only this map whether an item is enabled and what its hint is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace cx {

// The kinds of document window the frame tells apart; None when no document
// window is active.
enum class DocumentKind { None, Score, ScannedPage, Wave };

// The status-bar hint of a command: a string-table text, 0 for none; by
// default the text of the command's own id.
struct CommandHint {
    static constexpr int kDefault = -1;
    int text = kDefault;
};

// A test of the moment with the given document window active; empty means
// always. Made from a predicate that takes the active window or one that
// takes nothing.
class CommandAvailability {
public:
    CommandAvailability() = default;
    template <typename P>
        requires(std::is_invocable_r_v<bool, P&, DocumentKind> || std::is_invocable_r_v<bool, P&>)
    CommandAvailability(P predicate) {
        if constexpr (std::is_invocable_r_v<bool, P&, DocumentKind>) {
            test_ = std::move(predicate);
        } else {
            test_ = [p = std::move(predicate)](DocumentKind) mutable { return p(); };
        }
    }
    bool operator()(DocumentKind active) const { return !test_ || test_(active); }

private:
    std::function<bool(DocumentKind)> test_;
};

// How a command's menu items and toolbar buttons show it: when they are
// enabled, besides the handler being able to run (a greyed item's command may
// still run from elsewhere, a key of a view or another program), and its hint.
struct CommandItem {
    CommandAvailability enabled;
    CommandHint hint;
};

// Save's extra parameters: the score window's document whatever window is
// active; the document of the window active, saved because its window or
// the program is closing (Yes to the question whether to save it).
inline constexpr std::intptr_t kSaveScoreDocument = 0x100;
inline constexpr std::intptr_t kSaveAsDocumentCloses = 0x200;

struct CommandContext {
    int id = 0;
    // The message's extra parameter (with Save, one of the two above).
    std::intptr_t param = 0;
    // The document window active when the command arrived.
    DocumentKind active = DocumentKind::None;
};

class CommandMap {
public:
    // Runs the command; false when it failed or was cancelled (the handler
    // has told the user why). Save relies on it.
    using Handler = std::function<bool(const CommandContext&)>;
    // Whether the handler can run now (else it counts as none).
    using Availability = CommandAvailability;

    // A handler for any active window (also none).
    template <typename F>
    void add(int id, F&& handler, Availability available = {}, CommandItem item = {}) {
        addHandler(id, id, std::nullopt, wrap(std::forward<F>(handler)), std::move(available), std::move(item));
    }
    // A handler that runs only while a document window of that kind is active.
    template <typename F>
    void add(int id, DocumentKind window, F&& handler, Availability available = {}, CommandItem item = {}) {
        addHandler(id, id, window, wrap(std::forward<F>(handler)), std::move(available), std::move(item));
    }
    template <typename F>
    void addRange(int first, int last, F&& handler, Availability available = {}, CommandItem item = {}) {
        addHandler(first, last, std::nullopt, wrap(std::forward<F>(handler)), std::move(available), std::move(item));
    }
    template <typename F>
    void addRange(int first, int last, DocumentKind window, F&& handler, Availability available = {},
                  CommandItem item = {}) {
        addHandler(first, last, window, wrap(std::forward<F>(handler)), std::move(available), std::move(item));
    }

    // Removes the handler of the id for that window (nullopt: the one for any window).
    void remove(int id, std::optional<DocumentKind> window = std::nullopt);
    // Removes every handler (tests).
    void clear();

    // Whether a handler would run for the id with that window active: one is
    // registered and can run now. A handler for the window comes before one
    // for any window.
    bool hasHandler(int id, DocumentKind active) const;
    // Whether the command's items and buttons are enabled with that window
    // active: a handler would run and its item's test allows it.
    bool isEnabled(int id, DocumentKind active) const;
    // Whether any handler is registered for the id, whatever can run now.
    bool isRegistered(int id) const;
    // The hint registered with the command's handler for that window (else
    // with any of its handlers); nothing when no handler is registered.
    std::optional<CommandHint> hint(int id, DocumentKind active) const;
    // The text of that hint (the default one while no handler is registered).
    std::string hintText(int id, DocumentKind active) const;
    // Runs the command; nothing (nullopt) when no handler takes it.
    std::optional<bool> run(const CommandContext& context) const;

    // Told after every change of the registered handlers (the frame greys
    // and enables its items); an empty function removes it.
    void setChangeListener(std::function<void()> listener) { changed_ = std::move(listener); }

private:
    struct Entry {
        Handler handler;
        Availability available;
        CommandItem item;
    };
    using Key = std::pair<int, int>;  // id, window (-1 for any)

    void addHandler(int first, int last, std::optional<DocumentKind> window, Handler handler,
                    Availability available, CommandItem item);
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
