/*
 * Fills the command map with the score document's creation and editing commands and sets the
 * editor, playback and view slots that lead to them. A menu item or key arrives as a command id;
 * its handler turns the id into an index or code and calls the matching symbol template function
 * or the editor's key command. Items that need a dialog go through the openScoreDialog slot, which
 * is read anew at each use, so that slot may be filled before or after this setup. Handlers and
 * slots hold the drawing state by reference, so it must outlive them.
 */
#include "app/score_create_commands.h"

#include <QCursor>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "app/command_availability.h"
#include "app/command_map.h"
#include "interface/keypad.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "playback/score_playback.h"
#include "scoreedit/score_editor_keys.h"
#include "render/score_view_services.h"
#include "scoreedit/symbol_templates.h"
#include "score/score_document.h"
#include "score/score_model.h"

namespace cx {

namespace {

// A QPointer becomes null when the frame is destroyed, so the slots that stay installed can test
// it and do nothing.
QPointer<MainFrame> gCreateFrame;

// The Create menu works while a score page is shown and the view is not
// locked.
bool createAvailable() { return scoreModel().pageCount > 0 && !servicePerformanceMode(); }

// Tested at each query, so a dialog item becomes available once the slot is filled, with no new
// registration.
bool dialogAvailable() { return createAvailable() && static_cast<bool>(scoreEditorServices().openScoreDialog); }

void openDialog(ScoreDialog dialog) {
    if (const auto& open = scoreEditorServices().openScoreDialog) open(dialog);
}

// A sub-menu of the score bar's Create menu by its title.
QMenu* createSubMenu(const QString& title) {
    if (!gCreateFrame) return nullptr;
    // Both levels are matched by their exact titles, ampersand included. A changed title makes the
    // lookup return null, and the pop-up then silently stays away.
    for (QMenu* top : gCreateFrame->menuBarMenus(kScoreMenuBar)) {
        if (top->title() != QLatin1String("&Create")) continue;
        for (QAction* a : top->actions())
            if (a->menu() && a->menu()->title() == title) return a->menu();
    }
    return nullptr;
}

void showCreatePopup(CreatePopup popup) {
    if (!gCreateFrame) return;
    QMenu* menu = nullptr;
    switch (popup) {
        case CreatePopup::KeySignature: menu = createSubMenu(QStringLiteral("&Key Signature")); break;
        case CreatePopup::Line: menu = createSubMenu(QStringLiteral("&Line")); break;
        // This pop-up is found by its object name among the frame's children, not through the
        // Create menu.
        case CreatePopup::Symbol: menu = gCreateFrame->findChild<QMenu*>(QStringLiteral("symbolPopup54000")); break;
    }
    if (menu) {
        // The states are refreshed before the menu shows, so its items are greyed for the present
        // document and selection.
        gCreateFrame->updateMenuStates();
        menu->popup(QCursor::pos());
    }
}

}  // namespace

void installScoreCreateCommands(MainFrame& frame, RenderState& rs) {
    gCreateFrame = &frame;
    // The templates' defaults at start-up, and the editor's keys for score
    // playback (the page turns of the performance mode).
    scoreViewHooks().initSymbolTemplates = [] { initSymbolTemplateBuffers(); };
    scorePlaybackServices().scoreKeyCommand = [&rs](int code) { scoreKeyCommand(rs, code); };
    ScoreEditorServices& editor = scoreEditorServices();
    editor.showCreatePopup = &showCreatePopup;
    // The keypad shows the caret's voice and the selection's properties.
    editor.selectKeypadVoice = [](int voice) { noteKeypad().selectKeypadVoice(voice); };
    editor.updateKeypadState = [] { noteKeypad().updateKeypadState(); };

    // Remembers each id with its document kind, so that exactly these entries can be taken out
    // again when the frame goes.
    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    // Adds one handler for an inclusive id range. The map takes the range in one call, but the ids
    // are recorded singly because removal works id by id.
    auto in = [&](int first, int last, auto handler, CommandMap::Availability available, CommandItem item = {}) {
        map.addRange(first, last, DocumentKind::Score, std::move(handler), std::move(available), std::move(item));
        for (int id = first; id <= last; ++id) registered.emplace_back(id, DocumentKind::Score);
    };
    auto create = [&](int first, int last, auto handler) { in(first, last, std::move(handler), &createAvailable); };
    auto dialog = [&](int id, ScoreDialog which) { in(id, id, [which] { openDialog(which); }, &dialogAvailable); };

    // Bar Rest, Barline, Clef, Key Signature, Time Signature, Tuplet.
    create(40046, 40046, [&rs] { createBarRest(rs, 1); });
    dialog(40047, ScoreDialog::Multirest);
    // The handlers of a range subtract its first id to get a zero-based index: 52000 gives 0 and
    // 52006 gives 6.
    create(52000, 52006, [&rs](const CommandContext& c) { createBarline(rs, c.id - 52000); });
    create(53000, 53016, [&rs](const CommandContext& c) { createClef(rs, c.id - 53000); });
    dialog(41100, ScoreDialog::Clef);
    create(40051, 40065, [&rs](const CommandContext& c) { createKeySignatureFromMenu(rs, c.id - 40051); });
    // A second block of 15 ids for the same key signatures: 40066 and 40051 both give 0, 40080 and
    // 40065 both give 14.
    create(40066, 40080, [&rs](const CommandContext& c) { createKeySignatureFromMenu(rs, c.id - 40066); });
    dialog(40050, ScoreDialog::KeySignature);
    dialog(40081, ScoreDialog::TimeSignature);
    dialog(42027, ScoreDialog::Tuplet);
    // The three direct tuplet items differ only in the number passed, 2, 3 or 4. The bracket
    // setting is read when the command runs, not when it is registered.
    create(42116, 42116, [&rs] { applyTupletToCaret(rs, 2, 0, symbolCommandState().tupletBracket); });
    create(42248, 42248, [&rs] { applyTupletToCaret(rs, 3, 0, symbolCommandState().tupletBracket); });
    create(42264, 42264, [&rs] { applyTupletToCaret(rs, 4, 0, symbolCommandState().tupletBracket); });
    // Lines, texts, chords, fingering, the symbol pop-up and the page texts.
    create(42031, 42035, [&rs](const CommandContext& c) { createLine(rs, c.id - 42031); });
    create(42300, 42304, [&rs](const CommandContext& c) { createTextSymbol(rs, c.id - 42300); });
    create(42200, 42200, [&rs] { createTextSymbol(rs, 256); });
    create(42208, 42208, [&rs] { createChordDiagram(rs); });
    create(42210, 42210, [&rs] { createChordSymbol(rs); });
    create(42212, 42212, [&rs] { createFingering(rs); });
    create(54000, 54008, [&rs](const CommandContext& c) {
        // The symbol codes are not consecutive, so a table maps the ids: 54000 gives 225, 54003
        // gives 212 and 54008 gives 209. The table must keep one entry for each id of the range,
        // as the index is not checked.
        static constexpr std::array<int, 9> kPalette = {225, 224, 211, 212, 213, 214, 215, 208, 209};
        createSymbolFromPalette(rs, kPalette[static_cast<std::size_t>(c.id - 54000)]);
    });
    // The base is 42300, not the first id of the range, so the codes run from 5 to 9 and follow
    // the 0 to 4 of the text symbols above.
    create(42305, 42309, [&rs](const CommandContext& c) { createTitleText(rs, c.id - 42300); });
    // The Edit commands of the score window go to the editor's key command.
    const auto key = [&rs](const CommandContext& c) { scoreKeyCommand(rs, editCommandKeyCode(c.id)); };
    // These edit commands pass no availability function and carry their test in the CommandItem
    // instead. The first four need an editable selection, while the two below have tests of their
    // own.
    for (int id : {57634, 57635, 42012, 42014}) in(id, id, key, {}, CommandItem{[&rs] { return scoreSelectionEditable(rs); }});
    in(57637, 57637, key, {}, CommandItem{&scorePasteAvailable});
    in(42013, 42013, key, {}, CommandItem{&scoreEditable});

    // The list is captured by value because the local vector is gone long before the frame is
    // destroyed.
    QObject::connect(&frame, &QObject::destroyed, [registered] {
        for (const auto& [id, window] : registered) commandMap().remove(id, window);
    });
}

}  // namespace cx
