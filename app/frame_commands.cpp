// The main frame's own commands: opening documents, the recent files,
// closing and arranging document windows, leaving the program, the help
// documents, the score display switches and saving by the active window.
#include <QMdiSubWindow>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <vector>

#include "common/app_settings.h"
#include "common/message_boxes.h"
#include "app/score_export_commands.h"
#include "exchange/musicxml_export.h"
#include "exchange/niff_export.h"
#include "common/string_table.h"
#include "common/ui_state.h"
#include "app/file_dialogs.h"
#include "app/frame_services.h"
#include "app/help_documents.h"
#include "app/main_frame.h"
#include "app/menu_resources.h"
#include "interface/file_dialog_rules.h"
#include "interface/save_option_panel.h"
#include "app/document_dispatch.h"
#include "app/open_queue.h"
#include "app/save_options_panel.h"
#include "platform/ui_bridge.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "playback/midi_to_wave.h"
#include "playback/score_midi_writer.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_audio_settings.h"
#include "trackdoc/track_document_observer.h"
#include "trackview/track_midi_export.h"
#include "ui/interface/tool_window.h"
#include "ui/trackdoc/cd_track_chooser.h"

namespace cx {

namespace {
namespace fs = std::filesystem;

constexpr int kWebAddressString = 10449;

// The document kinds of the score's Save As list, in order (also the "Save
// Filter" setting): 1 score file, 2 and 3 older score files, 4 MIDI,
// 5 MusicXML, 6 NIFF, 7 wave.
const std::vector<FileFilter>& scoreSaveFilters() {
    static const std::vector<FileFilter> filters = {
        {"Notaviewer files", "*.opt"},
        {"Notaviewer files for Engravia 4", "*.opt"},
        {"Notaviewer files for Engravia & Fretlab 3", "*.opt"},
        {"MIDI files", "*.mid"},
        {"MusicXML files", "*.xml"},
        {"NIFF files", "*.nif"},
        {"Wave audio files", "*.wav"},
    };
    return filters;
}

// The track document's Save As list: 1 project, 2 MIDI, 3 MusicXML, 4 NIFF,
// 5 score file.
const std::vector<FileFilter>& trackSaveFilters() {
    static const std::vector<FileFilter> filters = {
        {"Cantorixon files", "*.qcx"}, {"MIDI files", "*.mid"},       {"MusicXML files", "*.xml"},
        {"NIFF files", "*.nif"},       {"Notaviewer files", "*.opt"},
    };
    return filters;
}

const std::vector<FileFilter>& pageSaveFilters() {
    static const std::vector<FileFilter> filters = {{"TIFF files", "*.tif"}, {"Windows bitmap files", "*.bmp"}};
    return filters;
}

// The name a save dialog proposes: the document's file name with the
// extension of the file type the dialog opens with.
std::string proposedName(const std::string& documentPath, const std::string& extension) {
    if (documentPath.empty()) return {};
    return replaceFileExtension(fs::path(documentPath).filename().string(), extension);
}

// The folder a save dialog starts in: where the document itself lives, else
// where the last save went ("Save Directory").
std::string saveFolderFor(const std::string& documentPath) {
    if (!documentPath.empty()) {
        std::error_code ec;
        const fs::path folder = fs::path(documentPath).parent_path();
        if (!folder.empty() && fs::is_directory(folder, ec)) return folder.string();
    }
    return appSettings().saveDirectory;
}

// The folder of a chosen save becomes the "Save Directory", so that the next
// save of a document without a folder of its own starts there, in this run
// and the next ones.
void rememberSaveFolder(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    if (folder.empty() || folder.string() == appSettings().saveDirectory) return;
    appSettings().saveDirectory = folder.string();
    writeDocumentFolders();
}

bool call(const std::function<bool(const std::string&)>& writer, const std::string& path) {
    return writer && writer(path);
}

// The file and type a save dialog's answer writes: its first file, with the
// type and the extension made to agree. A name that took an extension
// replaces a file of that name only when the user agrees (the dialog asked
// about the name as typed); nothing when the user does not.
std::optional<SaveTarget> chosenSaveTarget(const FileDialogAnswer& answer, int typeCount,
                                           const std::function<std::string(int)>& extensionOf) {
    const int type = answer.filterIndex >= 1 && answer.filterIndex <= typeCount ? answer.filterIndex : 1;
    const SaveTarget target = settleSaveTarget(answer.paths.front(), type, typeCount, extensionOf);
    std::error_code ec;
    if (target.path != answer.paths.front() && fs::exists(target.path, ec) &&
        askYesNo(fs::path(target.path).filename().string() + " already exists.\nDo you want to replace it?") != kAnswerYes)
        return std::nullopt;
    return target;
}

// ---- Score

// The score's Save As types: 1 the score file, 2 and 3 the score file in
// format version 4 or 3, then the exports: 4 MIDI, 5 MusicXML, 6 NIFF,
// 7 wave.
constexpr int kScoreSaveTypes = 7;

int scoreFileVersionOfType(int kind) { return kind == 2 ? 4 : kind == 3 ? 3 : 0; }

bool writeScoreKind(int kind, const std::string& path) {
    const FrameServices& s = frameServices();
    switch (kind) {
        case 1:
        case 2:
        case 3: return s.writeScoreFile && s.writeScoreFile(path, scoreFileVersionOfType(kind));
        case 4:
        case 5:
        case 6: {
            showWaitCursor();
            const ScoreModel& model = scoreModel();
            const bool ok = kind == 4   ? writeScoreMidiFile(model, path, nullptr, nullptr, nullptr, false)
                            : kind == 5 ? exportMusicXml(model, path)
                                        : exportNiff(model, path);
            showArrowCursor();
            return ok;
        }
        case 7: return exportScoreAsWave(path);
        default: return false;
    }
}

int scoreKind() {
    const int kind = appSettings().saveFilter;
    return kind >= 1 && kind <= kScoreSaveTypes ? kind : 1;
}

bool saveScoreAs(MainFrame& frame) {
    FileDialogRequest request;
    request.save = true;
    request.filters = scoreSaveFilters();
    request.filterIndex = scoreKind();
    const FrameServices& s = frameServices();
    const std::string document = s.scoreDocumentName ? s.scoreDocumentName() : std::string();
    request.folder = saveFolderFor(document);
    request.fileName = proposedName(document, scoreSaveTypeExtension(request.filterIndex));
    request.typeExtension = scoreSaveTypeExtension;
    request.makePanel = [] { return new ScoreSaveOptionsPanel; };
    const auto answer = runFileDialog(&frame, request);
    if (!answer || answer->paths.empty()) return false;
    rememberSaveFolder(answer->paths.front());
    const auto target = chosenSaveTarget(*answer, kScoreSaveTypes, scoreSaveTypeExtension);
    if (!target) return false;
    appSettings().saveFilter = static_cast<std::uint8_t>(target->fileType);
    if (!writeScoreKind(target->fileType, target->path)) return false;
    // A score file chosen here is the one Save writes from now on, in the
    // version chosen; an export leaves Save as it was.
    if (target->fileType <= 3) scoreDocument().saveVersion = scoreFileVersionOfType(target->fileType);
    return true;
}

// Save writes the score file of the document, in the version of the last
// Save As of a score file; a score without one asks where with Save As.
bool saveScore(MainFrame& frame) {
    const FrameServices& s = frameServices();
    if (!(s.scoreHasPage && s.scoreHasPage())) return false;
    const std::string name = s.scoreDocumentName ? s.scoreDocumentName() : std::string();
    if (name.empty()) return saveScoreAs(frame);
    return s.writeScoreFile && s.writeScoreFile(name, scoreDocument().saveVersion);
}

// ---- Track document

// A MusicXML, NIFF or score file written from the tracks is the document's
// file from now on, as a project file or a MIDI file is: the wave view is
// titled by it and Save writes that kind there again. The saved mark stays
// as it was: only a project file keeps the whole document.
void rememberTrackFile(TrackDocumentOrigin origin, const std::string& path) {
    TrackDocumentFile& file = trackDocumentFile();
    file.documentPath = path;
    file.documentTitle = fs::path(path).stem().string();
    file.origin = origin;
    if (const auto& changed = projectFileServices().documentSavedChanged) changed(isTrackDocumentSaved());
}

// A composition saved as a kind that is made by creating a score, as its
// window or the program closes: a created score standing open goes first,
// through its window's own close (which asks about it while it is unsaved),
// as the program's end would close it. False when it stays (Cancel to its
// question, or a save of it that did not happen). Without a closing the
// export refuses while the score is open, and says why.
bool closeCreatedScoreFirst(MainFrame& frame) {
    if (scoreModel().pageCount <= 0) return true;
    QMdiSubWindow* score = frame.documentWindow(DocumentKind::Score);
    return !score || score->close();
}

bool writeTrackKind(MainFrame& frame, int kind, const std::string& path, bool closing) {
    const FrameServices& s = frameServices();
    bool written = false;
    if (closing && kind >= 3 && kind <= 5 && !closeCreatedScoreFirst(frame)) return false;
    switch (kind) {
        case 1: return call(s.writeProjectFile, path);
        case 2: {
            const int timing = s.saveTiming ? s.saveTiming() : 0;
            return timing == 1 ? exportMidiPerformance(path)
                   : timing == 2 ? exportMidiVivisonic(path)
                                 : exportMidiScore(path);
        }
        case 3: written = createScoreAndExportMusicXml(path); break;
        case 4: written = createScoreAndExportNiff(path); break;
        case 5: written = createScoreAndSaveOpt(path); break;
        default: return false;
    }
    if (written) rememberTrackFile(static_cast<TrackDocumentOrigin>(kind), path);
    return written;
}

bool saveTracksAs(MainFrame& frame, bool closing) {
    SaveOptions& options = saveOptions();
    FileDialogRequest request;
    request.save = true;
    request.filters = trackSaveFilters();
    request.filterIndex = options.saveFileType >= 1 && options.saveFileType <= 5 ? options.saveFileType : 1;
    const std::string document = trackDocumentFile().documentPath.string();
    request.folder = saveFolderFor(document);
    request.fileName = proposedName(document, saveTypeExtension(request.filterIndex));
    request.typeExtension = saveTypeExtension;
    // The options panel: what it starts from is read as the dialog opens.
    const SaveOptionContext context = currentSaveOptionContext();
    options.saveHasTimeSelection = context.hasTimeSelection;
    options.saveHasSelectedTracks = context.hasSelectedTracks;
    request.makePanel = [context] { return new TrackSaveOptionsPanel(context); };
    const auto answer = runFileDialog(&frame, request);
    if (!answer || answer->paths.empty()) return false;
    rememberSaveFolder(answer->paths.front());
    const auto target = chosenSaveTarget(*answer, static_cast<int>(request.filters.size()), saveTypeExtension);
    if (!target) return false;
    options.saveFileType = target->fileType;
    return writeTrackKind(frame, target->fileType, target->path, closing);
}

// Save of the track document; closing: its window or the program is closing.
bool saveTracks(MainFrame& frame, bool closing) {
    // How the document came to be saved last: 1 project, 2 MIDI file,
    // 3 MusicXML, 4 NIFF, 5 score file; 0 never.
    const int origin = static_cast<int>(trackDocumentFile().origin);
    // A document saved last as MIDI is written to the file of the present
    // timing; with none written in that timing, Save As asks for one.
    const std::string path = origin == 2 ? rememberedMidiPath(saveOptions().saveTiming).string()
                                         : trackDocumentFile().documentPath.string();
    if (origin < 1 || origin > 5 || path.empty()) return saveTracksAs(frame, closing);
    return writeTrackKind(frame, origin, path, closing);
}

// ---- Scanned page

bool writePageKind(int kind, const std::string& path) {
    const FrameServices& s = frameServices();
    return call(kind == 1 ? s.recordPageImageName : s.savePageImageBitmap, path);
}

bool savePageAs(MainFrame& frame) {
    FileDialogRequest request;
    request.save = true;
    request.filters = pageSaveFilters();
    const FrameServices& s = frameServices();
    const std::string document = s.pageImageName ? s.pageImageName() : std::string();
    request.folder = saveFolderFor(document);
    request.fileName = proposedName(document, imageSaveTypeExtension(1));
    request.typeExtension = imageSaveTypeExtension;
    const auto answer = runFileDialog(&frame, request);
    if (!answer || answer->paths.empty()) return false;
    rememberSaveFolder(answer->paths.front());
    const auto target = chosenSaveTarget(*answer, static_cast<int>(request.filters.size()), imageSaveTypeExtension);
    return target && writePageKind(target->fileType, target->path);
}

bool savePage(MainFrame& frame) {
    const FrameServices& s = frameServices();
    const std::string name = s.pageImageName ? s.pageImageName() : std::string();
    if (name.empty()) return savePageAs(frame);
    return writePageKind(fs::path(name).extension() == ".tif" ? 1 : 2, name);
}

// ---- Opening

const std::vector<FileFilter>& openFilters(bool audioOnly) {
    static const std::vector<FileFilter> all = {
        {"All compatible files", "*.qcx; *.cda; *.mid; *.mp3; *.opt; *.wav"},
        {"Cantorixon files", "*.qcx"},
        {"CD tracks", "*.cda"},
        {"MIDI files", "*.mid"},
        {"MP3 files", "*.mp3"},
        {"Notaviewer files", "*.opt"},
        {"Wave audio files", "*.wav"},
    };
    static const std::vector<FileFilter> audio = {
        {"All compatible files", "*.cda; *.mp3; *.wav"},
        {"CD tracks", "*.cda"},
        {"MP3 files", "*.mp3"},
        {"Wave audio files", "*.wav"},
    };
    return audioOnly ? audio : all;
}

void openDocuments(MainFrame& frame, int id) {
    const bool audioOnly = id == 42291 || id == 42292;
    AppSettings& settings = appSettings();
    FileDialogRequest request;
    request.multipleFiles = true;
    request.filters = openFilters(audioOnly);
    const int remembered = settings.openFilter;
    request.filterIndex = remembered >= 1 && remembered <= static_cast<int>(request.filters.size()) ? remembered : 1;
    request.folder = settings.openDirectory;
    const auto answer = runFileDialog(&frame, request);
    if (!answer || answer->paths.empty()) return;
    settings.openFilter = static_cast<std::uint8_t>(answer->filterIndex);
    const std::string folder = fs::path(answer->paths.front()).parent_path().string();
    if (folder != settings.openDirectory) {
        settings.openDirectory = folder;
        writeDocumentFolders();
    }
    // A file of a kind no opener reads (a PNG page, a text file) is named in
    // a message instead of vanishing from the queue without a word.
    std::string unreadable;
    for (const std::string& path : answer->paths) {
        std::string extension = fileExtension(path);
        if (extension.empty()) extension = sniffDocumentType(path);
        if (documentKindOfExtension(extension) == 0) {
            unreadable += (unreadable.empty() ? "" : ", ") + fs::path(path).filename().string();
            continue;
        }
        if (!queueDocument(path)) break;
    }
    // The view the two transcription buttons choose for the opened track:
    // 4 transcription, 8 the spectrum view.
    if (audioOnly) trackDocumentObservers().notify(&TrackDocumentObserver::viewModeChosen, id == 42291 ? 4 : 8);
    drainOpenQueue(frame.renderStateOfFrame());
    if (!unreadable.empty())
        showErrorText("Quillmark Cantorixon cannot open " + unreadable +
                      ": it does not read this kind of file.");
}

// A track of an audio CD (or of a CD image), chosen in the CD track chooser,
// opens through the open queue as its ".cda" path.
void openCdTrack(MainFrame& frame) {
    const auto path = runCdTrackChooser(&frame);
    if (!path) return;
    if (queueDocument(*path)) drainOpenQueue(frame.renderStateOfFrame());
}

// ---- Settings with a check mark

void flip(bool& setting) { setting = !setting; }
}  // namespace

std::vector<std::pair<int, std::optional<DocumentKind>>> registerFrameCommands(MainFrame& frame) {
    std::vector<std::pair<int, std::optional<DocumentKind>>> registered;
    CommandMap& map = commandMap();
    auto any = [&](int id, auto handler, CommandMap::Availability available = {}, CommandItem item = {}) {
        map.add(id, std::move(handler), std::move(available), std::move(item));
        registered.emplace_back(id, std::nullopt);
    };
    auto in = [&](int id, DocumentKind window, auto handler, CommandMap::Availability available = {},
                  CommandItem item = {}) {
        map.add(id, window, std::move(handler), std::move(available), std::move(item));
        registered.emplace_back(id, window);
    };
    MainFrame* f = &frame;

    // The hints of the commands that the string table gives no text of
    // their own: those of their toolbar buttons.
    auto hint = [](int text) { return CommandItem{{}, CommandHint{text}}; };

    // Opening.
    const std::pair<int, int> opening[] = {{40017, 50212}, {42271, 50220}, {42291, 50223}, {42292, 50224}};
    for (const auto& [id, text] : opening) any(id, [f, id = id] { openDocuments(*f, id); }, {}, hint(text));
    any(kOpenCdTrackCommand, [f] { openCdTrack(*f); });
    for (int i = 0; i < kMaxRecentFiles * 2; ++i) {
        any(kFirstRecentFileId + i, [f, i] {
            const auto& list = appSettings().recentFiles;
            if (i >= static_cast<int>(list.size())) return;
            queueDocument(list[i]);
            drainOpenQueue(f->renderStateOfFrame());
        });
    }

    // Document windows.
    // Close closes the active document window, and is offered only while
    // there is one.
    any(40039, [f] {
        if (QMdiSubWindow* w = f->mdiArea()->currentSubWindow()) w->close();
    }, [f] { return f->mdiArea()->currentSubWindow() != nullptr; });
    any(40006, [f] { f->closeAllDocumentWindows(); });
    any(40004, [f] { f->tileDocumentWindows(true); });
    any(40005, [f] { f->tileDocumentWindows(false); });
    any(40028, [f] { f->cascadeDocumentWindows(); });
    any(40012, [f] { f->close(); });

    // Help and the web site.
    any(42005, [] { openHelpDocument(kHelpDocument); }, {}, hint(50213));
    any(42064, [] { openHelpDocument(kQuickStartDocument); });
    any(42045, [] { openWebAddress(loadResString(kWebAddressString)); }, {}, hint(50208));

    // Score display switches and the tool windows.
    any(461, [] {
        AppSettings& s = appSettings();
        flip(s.translucentWindows);
        setToolWindowsTranslucent(s.translucentWindows);
    });
    in(42010, DocumentKind::Score, [] {
        AppSettings& s = appSettings();
        flip(s.viewPalette);
        if (const auto& show = frameServices().showKeypad) show(s.viewPalette);
    });
    const std::pair<int, bool AppSettings::*> switches[] = {
        {40082, &AppSettings::showVoiceNumbers},
        {40083, &AppSettings::showBadTiming},
        {42018, &AppSettings::showAttachment},
        {42061, &AppSettings::shadeUnhighlightedMusic},
    };
    for (const auto& [id, member] : switches) {
        any(id, [member = member] {
            flip(appSettings().*member);
            uiBridge().requestRepaint(RepaintTarget::ScoreView);
        });
    }

    // The scan buttons: scanning is not offered.
    any(40014, [] {}, {}, hint(50200));
    any(42007, [] {}, {}, hint(50314));

    // Saving, by the active window; kSaveScoreDocument with Save forces the
    // score window.
    const auto& s = frameServices();
    auto scoreWriter = [&s] { return static_cast<bool>(s.writeScoreFile); };
    auto trackWriter = [&s] { return static_cast<bool>(s.writeProjectFile); };
    auto pageWriter = [&s] { return static_cast<bool>(s.savePageImageBitmap); };
    in(42002, DocumentKind::Score, [f](const CommandContext&) { return saveScore(*f); }, scoreWriter, hint(50408));
    in(42002, DocumentKind::Wave,
       [f](const CommandContext& c) {
           return c.param == kSaveScoreDocument ? saveScore(*f)
                                                : saveTracks(*f, c.param == kSaveAsDocumentCloses);
       },
       trackWriter,
       hint(50408));
    in(42002, DocumentKind::ScannedPage,
       [f](const CommandContext& c) { return c.param == kSaveScoreDocument ? saveScore(*f) : savePage(*f); },
       pageWriter,
       hint(50408));
    in(40011, DocumentKind::Score, [f] { return saveScoreAs(*f); }, scoreWriter);
    in(40011, DocumentKind::Wave, [f] { return saveTracksAs(*f, false); }, trackWriter);
    in(40011, DocumentKind::ScannedPage, [f] { return savePageAs(*f); }, pageWriter);
    return registered;
}

}  // namespace cx
