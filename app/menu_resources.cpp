/*
 * Builds the menu bars, the layouts of the symbol pop-ups and the shortcut table as plain data,
 * and hands out const references to them. Small helpers make commands, separators and nested
 * pop-ups; functions for the menus that several bars share combine these, and one function per bar
 * puts its top-level list together. The tables live in function-local statics, built on first use
 * and constant afterwards. Command ids tie the parts together: one id can stand in several bars
 * under different texts, and the accelerator table names it again.
 */
#include "app/menu_resources.h"

#include <utility>

namespace cx {

namespace {
using Item = MenuItemResource;
using Items = std::vector<MenuItemResource>;

// The braces fill the fields in declaration order (kind, id, text, items), so reordering
// MenuItemResource breaks these helpers. A key after "\t" is only text to show; the binding itself
// is a separate entry in acceleratorTable(), so a changed shortcut has to be edited in both
// places.
Item cmd(int id, std::string text) { return Item{Item::Kind::Command, id, std::move(text), {}}; }
// Relies on the default kind of MenuItemResource being Separator.
Item sep() { return Item{}; }
// A pop-up runs no command, so its id stays 0. The items are taken by value, which lets callers
// move a finished list in.
Item popup(std::string text, Items items) { return Item{Item::Kind::Popup, 0, std::move(text), std::move(items)}; }

// The File menu; the score bar lists its two track creation commands the
// other way round, under other names.
Item fileMenu(bool scoreBar) {
    // Ctrl+N is shown on 42246 in the usual arrangement and on 42247 in the score bar. The Ctrl+N
    // entry of acceleratorTable() holds the same two ids, so the three places must change
    // together.
    Items tracks = scoreBar
                       ? Items{cmd(42247, "Create &New Track\tCtrl+N"), cmd(42246, "Create &Empty Track")}
                       : Items{cmd(42246, "Create &New Track\tCtrl+N"), cmd(42247, "Create Not&e Filled Track")};
    Items items = {cmd(40017, "&Open...\tCtrl+O"),
                   cmd(kOpenCdTrackCommand, "Open CD &Track..."),
                   cmd(40039, "&Close\tCtrl+W"),
                   sep(),
                   cmd(42002, "&Save\tCtrl+S"),
                   cmd(40011, "Save &As..."),
                   popup("Send &to", {cmd(42068, "&Engravia\tCtrl+D"), cmd(42069, "&Fretlab\tCtrl+G")}),
                   sep(),
                   cmd(42119, "Select &Devices..."),
                   cmd(42234, "Record to C&urrent Track"),
                   cmd(42120, "Record Ne&w Track\t*"),
                   sep()};
    // The track commands go in behind the separator that ends the first part and ahead of Create
    // Score, so the three form one group.
    items.insert(items.end(), tracks.begin(), tracks.end());
    Items rest = {cmd(42118, "C&reate Score"),
                  sep(),
                  cmd(57607, "Pr&int...\tCtrl+P"),
                  sep(),
                  // No key opens the preferences, so the item shows none.
                  cmd(42088, "Pre&ferences..."),
                  sep(),
                  cmd(40012, "E&xit\tAlt+F4")};
    items.insert(items.end(), rest.begin(), rest.end());
    return popup("&File", std::move(items));
}

Item helpMenu() {
    return popup("&Help", {cmd(42005, "Quillmark Cantorixon &Help...\tF1"),
                           cmd(42064, "Quillmark Cantorixon &Quick Start Guide...\tF2"), sep(),
                           cmd(42045, "&Quillmark Web Site..."), sep(),
                           cmd(40002, "&About Quillmark Cantorixon...")});
}

// Returned by value: each bar appends its own commands to a separate copy. The list ends without a
// separator, so a caller adds one first.
Items editTop() {
    return {cmd(57643, "&Undo\tCtrl+Z"),   cmd(57644, "&Redo\tCtrl+Y"),       sep(),
            cmd(57635, "Cu&t\tCtrl+X"),    cmd(57634, "&Copy\tCtrl+C"),       cmd(57637, "&Paste\tCtrl+V"),
            cmd(42012, "&Delete\tDel"),    cmd(42013, "Select &All\tCtrl+A"), cmd(42014, "D&eselect All\tEsc")};
}

// The ids are the same in both bars that use this list; the fit item is present only when asked
// for, and the rest then follows it without a separator.
Items zoomItems(bool withFit) {
    Items items;
    if (withFit) items.push_back(cmd(42082, "Zoom to &fit"));
    items.push_back(cmd(42083, "Zoom to &50%"));
    items.push_back(cmd(42084, "Zoom to &100%"));
    items.push_back(cmd(42085, "Zoom to &200%"));
    items.push_back(sep());
    items.push_back(cmd(42075, "Zoom &In\tCtrl+NUM+"));
    items.push_back(cmd(42074, "Zoom &Out\tCtrl+NUM-"));
    return items;
}

// Major keys from seven flats to seven sharps, then the minor keys.
Item keySignatureMenu() {
    // The position in these lists decides the command id, so the order is part of the data and not
    // just of the display. Both lists need exactly 15 names, the fixed bound of the loop below.
    static const char* const major[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                        "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
    static const char* const minor[] = {"Ab", "Eb", "Bb", "F", "C",  "G",  "D", "A",
                                        "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
    // Numbers the names upwards from firstId. For the major keys, index 7 gives 40051 + 7 = 40058,
    // "C major"; for the minor keys it gives 40066 + 7 = 40073, "A minor".
    auto keys = [](int firstId, const char* const* names, const char* mode) {
        Items items;
        for (int i = 0; i < 15; ++i) {
            // Sets the key without sharps or flats, at index 7, between two separators: one goes
            // in before it and one before index 8. Separators take no id, so the numbering runs on
            // unbroken.
            if (i == 7 || i == 8) items.push_back(sep());
            items.push_back(cmd(firstId + i, std::string(names[i]) + " " + mode));
        }
        return items;
    };
    // The id ranges adjoin: 40051 to 40065 for major, 40066 to 40080 for minor, with 40050 used
    // here and 40081 by the time signature item. Neither list can grow without running into a
    // neighbour.
    return popup("&Key Signature", {popup("&Major Keys", keys(40051, major, "major")),
                                    popup("M&inor Keys", keys(40066, minor, "minor")), sep(),
                                    cmd(40050, "By &Number...")});
}

Item windowMenu(bool withKeypadItem) {
    Items items = {cmd(40028, "&Cascade"), cmd(40004, "Tile &Horizontally"), cmd(40005, "Tile &Vertically"),
                   cmd(40006, "Close &All")};
    if (withKeypadItem) {
        items.push_back(sep());
        items.push_back(cmd(461, "&Translucent Keypad"));
    }
    return popup("&Window", std::move(items));
}

// Takes the usual track creation arrangement, so the Ctrl+N text stands on 42246, the command that
// key runs outside the score window.
Items startBar() { return {fileMenu(false), helpMenu()}; }

Items scoreBar() {
    Items edit = editTop();
    edit.push_back(sep());
    edit.push_back(cmd(40034, "Delete Pa&ge"));
    edit.push_back(sep());
    edit.push_back(cmd(42296, "&Find and Replace...\tCtrl+F"));

    Items view = {cmd(42010, "&Keypad"),
                  sep(),
                  cmd(40083, "&Rhythm Playback Problems\tCtrl+T"),
                  cmd(40082, "&Voice Colors"),
                  cmd(42018, "&Attachment"),
                  cmd(42061, "S&haded Music\tCtrl+H"),
                  sep(),
                  popup("&Zoom", zoomItems(true)),
                  sep(),
                  cmd(42230, "&Performance Mode\tCtrl+M")};

    Items notes = {popup("Cross-&Staff Notes", {cmd(42254, "Move &Up a Staff\tCtrl+Shift+Up"),
                                                cmd(42255, "Move &Down a Staff\tCtrl+Shift+Down")}),
                   cmd(42256, "&Hide or Show Rests\tCtrl+I"), sep(), cmd(42072, "&Transpose...\tShift+T")};

    // The bar rest ids 40046 and 40047 also serve the wave bar's Insert Bar menu under other
    // texts, and one accelerator entry for each covers both bars. Renumbering one means changing
    // all three places.
    Items create = {
        popup("Bar &Rest", {cmd(40046, "&One\tCtrl+B"), cmd(40047, "&Multirest...\tAlt+B")}),
        cmd(41000, "B&arline"),
        cmd(41100, "&Clef...\tQ"),
        cmd(42208, "Chord &Diagram...\tShift+K"),
        keySignatureMenu(),
        popup("&Line", {cmd(42031, "&Crescendo\tH"), cmd(42032, "&Diminuendo\tShift+H"),
                        cmd(42033, "Slur (above staff)\tS"), cmd(42034, "Slur (below staff)\tShift+S"),
                        cmd(42035, "Repeat Ending")}),
        cmd(42200, "Re&hearsal Mark..."),
        cmd(42251, "Symbol\tZ"),
        popup("Te&xt", {cmd(42300, "&Expression..."), cmd(42301, "&Technique..."),
                        cmd(42302, "Tem&po...\tCtrl+Alt+T"), cmd(42303, "&Lyrics...\tCtrl+L"),
                        cmd(42304, "&Miscellaneous..."), cmd(42210, "C&hord symbol...\tCtrl+K"),
                        cmd(42212, "&Fingering..."), sep(), cmd(42305, "T&itle..."), cmd(42306, "&Subtitle..."),
                        cmd(42307, "C&omposer..."), cmd(42308, "L&yricist..."), cmd(42309, "Cop&yright...")}),
        cmd(40081, "&Time Signature...\tT"),
        cmd(42027, "Tu&plet...")};

    // In the score view S puts in a slur (as the Line menu shows), so Stop
    // shows no key here.
    Items play = {cmd(42028, "P&lay/Pause Score Preview\tSpace"), cmd(42244, "&Stop"), sep(),
                  cmd(42060, "&Reverb...")};

    // The local lists are moved into their pop-ups and must not be read after this. The order here
    // is the order of the menus on the bar.
    return {fileMenu(true),        popup("&Edit", std::move(edit)), popup("&View", std::move(view)),
            popup("&Notes", std::move(notes)), popup("&Create", std::move(create)), popup("&Play", std::move(play)),
            windowMenu(true),      helpMenu()};
}

Items waveBar() {
    Items edit = editTop();
    edit.push_back(sep());
    edit.push_back(cmd(42122, "Strip &Ends of Track\tCtrl+E"));
    edit.push_back(sep());
    edit.push_back(cmd(42242, "Delete Current Trac&k\tCtrl+Del"));
    edit.push_back(cmd(42240, "Delete Selected &Tracks"));

    Items view = {popup("&Mode", {cmd(42288, "&Transcription"), cmd(42287, "&Vivisonic™")}),
                  popup("&Layout", {cmd(42111, "&Chromatic"), cmd(42110, "&Diatonic")}), sep(),
                  popup("&Zoom", zoomItems(false)), sep(),
                  // The instrument training window has no opener of its own.
                  cmd(42401, "Instrument &Training")};

    Items notes = {
        cmd(42134, "&Join Notes into One\tCtrl+1"),
        cmd(42116, "&Split Note into Two\tCtrl+2"),
        cmd(42248, "Sp&lit Note into Three\tCtrl+3"),
        cmd(42264, "Spl&it Note into Four\tCtrl+4"),
        sep(),
        popup("&Pitch", {cmd(42164, "&Quantize\tCtrl+Q"), sep(), cmd(42165, "&Flatten\tCtrl+F"),
                         cmd(42167, "Slide &up"), cmd(42168, "Slide &down"), cmd(42166, "Add &vibrato")}),
        popup("&Volume", {cmd(42139, "&Increase (3dB Boost)"), cmd(42140, "&Decrease (3dB Cut)"),
                          cmd(42141, "D&ouble (10dB Boost)"), cmd(42142, "&Halve (10dB Cut)"), sep(),
                          cmd(42135, "Set to &25%"), cmd(42136, "Set to &50%"), cmd(42137, "Set to &75%"),
                          cmd(42138, "Set to &100%")}),
        popup("&Speed", {cmd(42181, "Speed &up (10%)"), cmd(42182, "Slow &down (10%)"), cmd(42183, "D&ouble speed"),
                         cmd(42184, "&Halve speed"), cmd(42185, "O&riginal speed"), sep(),
                         cmd(42186, "&Accelerando"), cmd(42187, "D&ecelerando"),
                         cmd(42190, "&Ritenuto (hold back)\tCtrl+R")}),
        sep(),
        popup("Insert &Bar", {cmd(40046, "&In Current Track\tCtrl+B"), cmd(42249, "In &All Tracks\tCtrl+Shift+B"),
                              cmd(40047, "&Other...\tAlt+B")}),
        sep(),
        cmd(42072, "&Transpose...\tShift+T"),
        sep(),
        cmd(42289, "&Move Notes To Track\tEnter"),
        cmd(42290, "&Copy Notes To Track\tShift+Enter")};

    // The key signature pop-up is the one the score bar nests under Create, with the same command
    // ids; here it stands directly in this menu.
    Items composition = {keySignatureMenu(), cmd(40081, "&Time Signature...\tT"), sep(),
                         cmd(42263, "Set &Instrument for Selected Tracks...")};

    Items play = {cmd(42233, "&Play/Pause Original\tO"), cmd(42231, "Pl&ay/Pause Performance"),
                  cmd(42028, "P&lay/Pause Score Preview\tSpace"), cmd(42244, "&Stop\tS"), sep(),
                  cmd(42060, "&Reverb...")};

    return {fileMenu(false),
            popup("&Edit", std::move(edit)),
            popup("&View", std::move(view)),
            popup("&Notes", std::move(notes)),
            popup("&Composition", std::move(composition)),
            popup("&Play", std::move(play)),
            windowMenu(false),
            helpMenu()};
}
}  // namespace

// The first call builds all three bars, whichever id it asks for; later calls only pick one. The
// references stay valid until the program ends.
const std::vector<MenuItemResource>& menuBarResource(int resourceId) {
    static const Items start = startBar();
    static const Items score = scoreBar();
    static const Items wave = waveBar();
    // Gives an unknown id something lasting to refer to; a temporary empty list would be gone once
    // the function returned.
    static const Items none;
    switch (resourceId) {
        case kStartMenuBar: return start;
        case kScoreMenuBar: return score;
        case kWaveMenuBar: return wave;
        default: return none;
    }
}

const SymbolPopupResource& barlinePopupResource() {
    // Index 4 is item 52004, so the first column holds four items and the second three.
    static const SymbolPopupResource r{52000, 7, {4}};
    return r;
}

const SymbolPopupResource& clefPopupResource() {
    // No column starts are listed, so all 17 items follow in a single column.
    static const SymbolPopupResource r{53000, 17, {}};
    return r;
}

const SymbolPopupResource& symbolPopupResource() {
    // Starts at 2 and 7 split the nine items into columns of two, five and two; the last begins at
    // 54007, "pedalengage".
    static const SymbolPopupResource r{54000, 9, {2, 7}};
    return r;
}

// The names follow the item order of symbolPopupResource(), whose first id and count are repeated
// here as 54000 and 9. A new symbol needs both functions changed.
const char* symbolPopupGlyphName(int id) {
    static const char* const names[] = {"segno",    "coda",  "trill", "mordentu",    "mordentl",
                                        "turn",     "turni", "pedalengage", "pedalrelease"};
    // For example, 54004 gives index 4, "mordentl". An id below 54000 gives a negative index and
    // one above 54008 an index of 9 or more; both return null, which callers must expect.
    const int i = id - 54000;
    return i >= 0 && i < 9 ? names[i] : nullptr;
}

const std::vector<AcceleratorResource>& acceleratorTable() {
    using K = QKeyCombination;
    // An entry with two values leaves scoreCommand at 0, so its key runs the same command
    // everywhere. With three, as for Ctrl+N, the score window gets 42247 and the others 42246. The
    // zoom entries carry the keypad modifier, so they differ from the plus and minus of the main
    // keys. Keep the order when adding entries, since it decides between duplicates.
    static const std::vector<AcceleratorResource> table = {
        {K(Qt::ControlModifier, Qt::Key_O), 40017},
        {K(Qt::ControlModifier, Qt::Key_S), 42002},
        {K(Qt::ControlModifier, Qt::Key_W), 40039},
        {K(Qt::AltModifier, Qt::Key_F4), 40012},
        // The score window's File menu shows Ctrl+N on its note-filled track
        // item, which it names Create New Track.
        {K(Qt::ControlModifier, Qt::Key_N), 42246, 42247},
        {K(Qt::ControlModifier, Qt::Key_P), 57607},
        {K(Qt::Key_Asterisk), 42120},  // the character "*", from any key that types it
        {K(Qt::ControlModifier, Qt::Key_D), 42068},
        {K(Qt::ControlModifier, Qt::Key_G), 42069},
        {K(Qt::Key_F1), 42005},
        {K(Qt::Key_F2), 42064},
        {K(Qt::ControlModifier, Qt::Key_B), 40046},
        {K(Qt::AltModifier, Qt::Key_B), 40047},
        {K(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_B), 42249},
        {K(Qt::ControlModifier, Qt::Key_Delete), 42242},
        {K(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Up), 42254},
        {K(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Down), 42255},
        {K(Qt::ControlModifier, Qt::Key_1), 42134},
        {K(Qt::ControlModifier, Qt::Key_2), 42116},
        {K(Qt::ControlModifier, Qt::Key_3), 42248},
        {K(Qt::ControlModifier, Qt::Key_4), 42264},
        {K(Qt::ControlModifier, Qt::Key_E), 42122},
        {K(Qt::ControlModifier, Qt::Key_Q), 42164},
        {K(Qt::ControlModifier, Qt::Key_F), 42165},
        {K(Qt::ControlModifier, Qt::Key_R), 42190},
        {K(Qt::ControlModifier, Qt::Key_I), 42256},
        {K(Qt::ShiftModifier, Qt::Key_T), 42072},
        {K(Qt::Key_Space), 42028},
        {K(Qt::ControlModifier, Qt::Key_T), 40083},
        {K(Qt::ControlModifier, Qt::Key_M), 42230},
        {K(Qt::ControlModifier, Qt::Key_H), 42061},
        {K(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus), 42075},
        {K(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus), 42074},
        {K(Qt::ControlModifier, Qt::Key_F), 42296},  // listed again; the entry above wins
    };
    return table;
}

}  // namespace cx
