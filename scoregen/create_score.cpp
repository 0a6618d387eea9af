#include "scoregen/create_score.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>

#include "common/message_boxes.h"
#include "common/string_table.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "exchange/score_file_helpers.h"
#include "platform/ui_bridge.h"
#include "playback/tracks_midi_writer_notes.h"
#include "rhythm/bar_container.h"
#include "rhythm/rhythm_flags.h"
#include "rhythm/rhythm_reanalysis.h"
#include "rhythm/rhythm_state.h"
#include "rhythm/staff_voice_assignment.h"
#include "score/instrument_catalogue.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "score/text_encoding.h"
#include "scoregen/score_generation_state.h"
#include "scoregen/staff_conversion.h"
#include "scoregen/track_notation.h"
#include "scoregen/track_notes.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackdoc/written_bars.h"

namespace cx {

namespace {

constexpr int kWhileRecordingText = 10334;
constexpr int kWhileOpeningText = 10335;
constexpr int kTooManyNotesText = 11547;
constexpr int kTooManyVoicesText = 11563;
constexpr int kSaveFirstText = 10476;
constexpr int kCreatingScoreText = 10668;
constexpr int kLayoutTroubleText = 10491;
constexpr int kWarningCaption = 10326;

// Tracks read from a Standard MIDI file keep its path as the document's.
bool isMidiFilePath(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".mid" || ext == ".midi" || ext == ".kar";
}

bool defaultCloseScore(const ScoreModel& model, int questionId) {
    if (model.pageCount == 0) return true;
    ScoreDocumentState& doc = scoreDocument();
    if (!doc.scoreSaved) {
        const int answer =
            uiBridge().messageBox(MessageKind::SaveQuestion, loadResString(kWarningCaption), loadResString(questionId));
        if (answer == kAnswerYes) {
            if (!saveScoreOnRequest()) return false;
        } else if (answer != kAnswerNo) {
            return false;
        }
    }
    resetScoreDocument();
    return true;
}

// The progress window of a long run.
class RunProgress {
public:
    explicit RunProgress(std::int64_t start) : start_(start) {}
    ~RunProgress() { close(); }
    void update(std::uint64_t placed, std::uint64_t total) {
        if (!shown_ && getTimeCs() - start_ >= 50 && placed <= total / 2) {
            uiBridge().showProgress(loadResString(kCreatingScoreText) + "...", "");
            shown_ = true;
        }
        if (shown_ && total > 0) uiBridge().updateProgress(static_cast<int>(placed * 100 / total));
    }
    void close() {
        if (shown_) uiBridge().closeProgress();
        shown_ = false;
    }

private:
    std::int64_t start_;
    bool shown_ = false;
};

// The fit warnings; false when the user stops the command.
bool confirmFitWarnings(const TrackDocumentState& doc) {
    bool voicesWarning = false;
    for (std::uint32_t t = 0; t < doc.trackCount; ++t) {
        const TrackRecord& tr = doc.trackTable[t];
        const std::uint32_t bars = std::min<std::uint32_t>(tr.barCount, kMaxBarlines);
        for (std::uint32_t b = 0; b < bars; ++b) {
            const double fit = tr.barFitValues[b];
            if (fit == -1.0) {
                if (askYesNoString(kTooManyNotesText) != kAnswerYes) return false;
                goto scanned;
            }
            if (fit <= -2.0) {
                voicesWarning = true;
                break;
            }
        }
    }
scanned:
    if (voicesWarning && askYesNoString(kTooManyVoicesText) != kAnswerYes) return false;
    return true;
}

// The bar container describes the document's current track again.
void rebuildCurrentTrackBars(TrackDocumentState& doc, const TimeSignatureRecord& metre) {
    getBarContainer().rebuild({doc.trackTable[doc.currentTrack], metre});
}

// Adds one filler note per voice of every track with barlines and notates
// the tracks again without questions, in the score's time signature and tempo.
void addFillerNotes(TrackDocumentState& doc, const ScoreConversionState& conv, const TimeSignatureRecord& metre) {
    for (std::uint32_t t = 0; t < doc.trackCount && t < kLayoutTrackSlots; ++t) {
        TrackRecord& tr = doc.trackTable[t];
        if (tr.noteCount == 0) continue;
        const RhythmAnalysisInput input{tr, metre};
        getBarContainer().rebuild(input);
        if (tr.barCount == 0) continue;
        const std::uint8_t lastPitch =
            tr.notes[tr.noteCount - 1].chordEntryCount > 0 ? tr.notes[tr.noteCount - 1].chordEntries[0].pitch : 60;
        const float start = tr.barEndTimes[std::min<std::uint32_t>(tr.barCount, kMaxBarlines) - 1];
        int added = 0;
        for (int s = 0; s < trackStaffCount(doc, t); ++s)
            for (int v = 0; v < conv.voiceCounts[t][static_cast<std::size_t>(s)]; ++v) {
                if (!CXAddNote(tr)) continue;
                NoteRecord& n = tr.notes[tr.noteCount - 1];
                std::memset(static_cast<void*>(&n), 0, sizeof n);
                n.chordEntryCount = 1;
                n.chordEntries[0].pitch = lastPitch;
                for (int& r : n.chordEntries[0].harmonicRefs) r = -1;
                n.start = n.soundStart = start;
                n.end = n.soundEnd = start + static_cast<float>(tr.blockDuration);
                n.noteValueCount = -1;
                n.extraNoteValueCount = 0;
                n.chordId = -1.0f;
                n.staff = static_cast<std::uint8_t>(s);
                n.voice = static_cast<std::uint8_t>(v);
                ++added;
            }
        // The stem flags of the notes survive the silent re-analysis.
        std::vector<std::array<std::uint32_t, kMaxNoteValues>> stems(tr.noteCount > 0 ? tr.noteCount - 1 : 0);
        for (std::uint32_t i = 0; i + 1 < tr.noteCount; ++i) {
            const NoteRecord& n = tr.notes[i];
            if (n.noteValueCount == -1 || n.noteValueCount == 0) continue;
            for (int k = 0; k < std::min(n.noteValueCount, kMaxNoteValues); ++k)
                stems[i][static_cast<std::size_t>(k)] = n.noteValues[k].displayFlag;
        }
        const std::uint32_t before = tr.noteCount;
        recalculateRhythmFromBar(0, kRhythmSilent, input);
        for (std::uint32_t i = 0; i + 1 < std::min(before, tr.noteCount); ++i) {
            NoteRecord& n = tr.notes[i];
            if (n.noteValueCount <= 0) continue;
            for (int k = 0; k < std::min(n.noteValueCount, kMaxNoteValues); ++k)
                n.noteValues[k].displayFlag = stems[i][static_cast<std::size_t>(k)];
        }
        for (int k = 0; k < added && static_cast<std::uint32_t>(k) < tr.noteCount; ++k)
            tr.notes[tr.noteCount - 1 - static_cast<std::uint32_t>(k)].noteValueCount = -1;
    }
    rebuildCurrentTrackBars(doc, metre);
}

// Removes the filler notes and notates the tracks again.
void removeFillerNotes(TrackDocumentState& doc, const ScoreConversionState& conv, const TimeSignatureRecord& metre) {
    for (std::uint32_t t = 0; t < doc.trackCount && t < kLayoutTrackSlots; ++t) {
        TrackRecord& tr = doc.trackTable[t];
        if (tr.noteCount == 0) continue;
        const RhythmAnalysisInput input{tr, metre};
        getBarContainer().rebuild(input);
        for (int s = 0; s < trackStaffCount(doc, t); ++s)
            for (int v = 0; v < conv.voiceCounts[t][static_cast<std::size_t>(s)]; ++v) {
                if (tr.noteCount == 0 || !isFillerNote(tr.notes[tr.noteCount - 1])) continue;
                freeNoteValueBytes(tr.notes[tr.noteCount - 1]);
                CXRemoveNote(tr);
            }
        if (tr.noteCount == 0) continue;
        std::uint32_t flags = kRhythmSilent;
        if ((tr.flags & kTrackMetronomeClick) && !(tr.flags & kTrackFollowsReferenceBars)) flags |= kRhythmClickMode;
        recalculateRhythmFromNote(tr.noteCount - 1, flags, input);
    }
    rebuildCurrentTrackBars(doc, metre);
}

}  // namespace

CreateScoreServices& createScoreServices() {
    static CreateScoreServices services;
    return services;
}
void resetCreateScoreServices() { createScoreServices() = CreateScoreServices{}; }

bool createScoreFromTracks(TrackDocumentState& doc, const TimeSignatureRecord& timeSignature, ScoreModel& model,
                           const CreateScoreOptions& options) {
    const bool noRefresh = options.noRefresh;
    const std::optional<PageSizeInches>& pageSize = options.pageSize;
    const std::vector<StaffChoice>* staffChoice = options.staffChoice;
    const std::vector<std::int32_t>* barCodes = options.barCodes;
    ScoreGenerationState& gen = scoreGenerationState();
    const CreateScoreServices& services = createScoreServices();
    // The layout's inputs: the tracks, the score and the run's conversion
    // state, which starts afresh with every run.
    auto inputs = std::make_unique<LayoutInputs>(doc, model);
    inputs->firstPage = options.firstPage;
    ScoreConversionState& conv = inputs->conversion;
    conv.keepRhythmFlag = options.keepRhythm;

    // The score is generated, not read; no recording may run.
    gen.generatedScoreFlag = true;
    resetNoteBarMarks(doc.trackTable[doc.currentTrack]);
    if (isRecordingAudio()) {
        showInfoMessage(kWhileRecordingText);
        return false;
    }
    if (isOpeningAudio()) {
        showInfoMessage(kWhileOpeningText);
        return false;
    }
    // Fit warnings are confirmed and the open score closed first.
    if (!confirmFitWarnings(doc)) return false;
    if (!(services.closeScore ? services.closeScore(kSaveFirstText, conv.keepRhythmFlag) : defaultCloseScore(model, kSaveFirstText)))
        return false;
    // The keys, clefs and stem directions of the notes, decided here and not
    // by whichever view drew them last.
    if (!conv.keepRhythmFlag) prepareTracksForScore(doc);
    // A score needs a track with notes.
    bool anyNotes = false;
    for (std::uint32_t t = 0; t < doc.trackCount; ++t) anyNotes = anyNotes || doc.trackTable[t].noteCount > 0;
    if (doc.trackCount == 0 || !anyNotes) return false;
    showWaitCursor();

    // Staves and voices.
    const std::uint32_t tracks = std::min<std::uint32_t>(doc.trackCount, kLayoutTrackSlots);
    conv.totalStaves = conv.totalVoices = 0;
    conv.firstStaff = {};
    conv.staffToTrack = {};
    for (std::uint32_t t = 0; t < tracks; ++t) {
        const TrackRecord& tr = doc.trackTable[t];
        conv.firstStaff[t] = static_cast<std::int32_t>(conv.totalStaves);
        const int staves = trackStaffCount(doc, t);
        for (int s = 0; s < staves && conv.totalStaves + static_cast<std::uint32_t>(s) < kLayoutStaffSlots; ++s)
            conv.staffToTrack[conv.totalStaves + static_cast<std::uint32_t>(s)] = t;
        conv.totalStaves += static_cast<std::uint32_t>(staves);
        conv.voiceCounts[t] = {1, 1};
        for (std::uint32_t i = 0; i < tr.noteCount; ++i) {
            const NoteRecord& n = tr.notes[i];
            if (!isNoteShown(tr, i) || n.voice >= 4 || n.staff >= 2) continue;
            auto& count = conv.voiceCounts[t][n.staff];
            count = std::max<std::uint8_t>(count, static_cast<std::uint8_t>(n.voice + 1));
        }
        for (int s = 0; s < staves; ++s) conv.totalVoices += conv.voiceCounts[t][static_cast<std::size_t>(s)];
    }
    if (conv.totalStaves > kLayoutStaffSlots - 1) conv.totalStaves = kLayoutStaffSlots - 1;

    // The score model starts afresh at the latest file version.
    model.scoreFileVersion = kLatestScoreFileVersion;
    const std::int64_t startCs = getTimeCs();
    if (!conv.keepRhythmFlag && model.pageCount == 0) {
        // The track document's name: its file, or while it has none (audio
        // opened or recorded and not yet saved) the title it was given from
        // the audio.
        const TrackDocumentFile& file = trackDocumentFile();
        const std::u16string title =
            file.documentPath.empty() ? utf8ToWide(file.documentTitle) : getFileTitle(file.documentPath);
        ScoreDocumentState& sd = scoreDocument();
        sd.gDocumentTitle = title;
        for (auto& name : sd.exportDefaultNames) name = title;
        sd.origin = isMidiFilePath(file.documentPath) ? ScoreOrigin::MidiFile : ScoreOrigin::RecordedAudio;
    }
    // The conversion starts from the page size and orientation.
    resetConversionGlobals(conv, model, pageSize, options.portrait);
    // The song tempo is the one the barlines of the tracks give, so
    // that the tempo mark of a score made from audio is what the rhythm
    // found for this document, not a tempo left from another one; the
    // document keeps it.
    TimeSignatureRecord metre = timeSignature;
    if (!conv.keepRhythmFlag) {
        if (const auto& tempo = tracksMidiServices().songTempoBpm) {
            metre.tempo = tempo();
            doc.timing.timeSignature.tempo = metre.tempo;
        }
    }
    conv.songTempo = metre.tempo;
    if (conv.keepRhythmFlag) {
        // A Rescore keeps the old score's tempo, not the track document's.
        conv.songTempo = options.openingTempo.value_or(metre.tempo);
        conv.songTempoMark = options.openingTempo.has_value();
    }
    if (!conv.keepRhythmFlag) addFillerNotes(doc, conv, metre);
    // What each bar holds as written: a bar time was cut from is as long as
    // what is left of it.
    for (std::uint32_t t = 0; t < tracks; ++t) inputs->writtenBars[t] = writtenBarTicks(doc.trackTable[t]);

    // The layout state.
    auto state = std::make_unique<LayoutState>();
    state->voiceBar.fill(kNoVoiceBar);
    forEachLayoutVoice(doc, conv, [&](std::uint32_t t, int s, int v, int slot) {
        const TrackRecord& tr = doc.trackTable[t];
        std::uint32_t i = 0;
        while (i < tr.noteCount && !(isNoteShown(tr, i) && tr.notes[i].staff == s && tr.notes[i].voice == v)) ++i;
        state->noteCursor[static_cast<std::size_t>(slot)] = i;
        inputs->startCursors[static_cast<std::size_t>(slot)] = i;
    });
    for (std::uint32_t t = 0; t < tracks; ++t) {
        const TrackRecord& tr = doc.trackTable[t];
        std::u16string name(tr.instrumentName, std::find(tr.instrumentName, tr.instrumentName + kInstrumentNameLength, u'\0'));
        if (staffChoice != nullptr && t < staffChoice->size()) {
            const StaffChoice& c = (*staffChoice)[t];
            state->lineCount[t] = c.tabType;
            state->tabFlag[t] = c.tabFlag;
            state->attrB[t] = c.attrB;
            name = c.name;
        } else {
            state->lineCount[t] = 5;
        }
        name.resize(std::min<std::size_t>(name.size(), 31));
        std::copy(name.begin(), name.end(), state->staffName[t].begin());
    }
    for (std::size_t b = 0; b < kBarCodeCount; ++b)
        state->barCodes[b] = barCodes != nullptr && b < barCodes->size() ? (*barCodes)[b] : kPlainBarCode;

    for (std::uint32_t t = 0; t < tracks; ++t) {
        const TrackRecord& tr = doc.trackTable[t];
        CatalogueInstrument instrument;
        const std::u16string name(tr.instrumentName,
                                  std::find(tr.instrumentName, tr.instrumentName + kInstrumentNameLength, u'\0'));
        findInstrumentDefinition(name, -1, &instrument);
        inputs->transpositions[t] = -readingTransposition(instrument);
        const int first = conv.firstStaff[t];
        if (conv.keepRhythmFlag) continue;
        for (int s = 0; s < trackStaffCount(doc, t) && first + s < kLayoutStaffSlots; ++s) {
            state->keys[static_cast<std::size_t>(first + s)] = tr.keySignature;
            chooseClefsForStaff(state->clefs[static_cast<std::size_t>(first + s)], tr, s, tr.keySignature,
                                inputs->transpositions[t], instrument.clefCount > 0 ? &instrument : nullptr);
        }
    }
    if (conv.keepRhythmFlag) {
        state->numerator = state->denominator = 4;
        readRescoreSignatures(*inputs, *state);
    } else {
        state->numerator = metre.numerator > 0 ? metre.numerator : 4;
        state->denominator = metre.denominator > 0 ? metre.denominator : 4;
        // Common time or cut time chosen with the time signature.
        state->commonTimeSymbols = doc.timing.timeSignatureType != 0;
    }

    // The layout loop.
    std::uint64_t total = 0;
    for (std::uint32_t t = 0; t < tracks; ++t) total += doc.trackTable[t].noteCount;
    std::uint8_t pending = 0;
    RunProgress progress(startCs);
    bool ok = true;
    for (int pass = 0;; ++pass) {
        auto before = std::make_unique<LayoutState>();
        copyLayoutState(*before, *state);
        const std::uint8_t done = runLayoutPass(*state, *inputs, pending, pass);
        std::uint64_t placed = 0;
        for (std::uint32_t t = 0; t < tracks; ++t) placed += state->noteCursor[static_cast<std::size_t>(voiceSlot(t, 0, 0))];
        progress.update(placed, total);
        if (done) break;
        if (layoutStateChanged(*inputs, *before, *state) == 0 || model.pageCount >= kMaxPages) {
            progress.close();
            ok = false;
            break;
        }
    }

    // Clean-up.
    if (!conv.keepRhythmFlag) removeFillerNotes(doc, conv, metre);
    if (!ok) {
        showArrowCursor();
        showInfoMessage(kLayoutTroubleText);
        return false;
    }
    // Refresh.
    if (services.measureCurrentPage) services.measureCurrentPage();
    if (!noRefresh) {
        setScoreSaved(false);
        scoreDocumentObservers().notify(&ScoreDocumentObserver::backupDue);
        model.currentPage = model.pageCount > 0 ? 1 : 0;
        resetScoreViewState();
        updateScoreCommandStates();
        if (services.refreshScoreViews) services.refreshScoreViews(!pageSize.has_value());
    }
    // The cursor and progress window return to rest.
    showArrowCursor();
    progress.close();
    return true;
}

std::uint8_t createScoreForInstruments(const std::vector<RescoreEntry>& entries, PageSizeInches pageSize,
                                       bool portrait) {
    const CreateScoreServices& services = createScoreServices();
    ScoreModel& model = scoreModel();
    std::vector<StaffChoice> choices;
    std::vector<RescoreEntry> chosen;
    for (const RescoreEntry& e : entries) {
        if (e.voiceMask == 0 || choices.size() >= kLayoutTrackSlots) continue;
        const std::size_t s = static_cast<std::size_t>(std::clamp(e.staff, 0, kStaffSlots - 1));
        StaffChoice c;
        c.attrB = model.staves.staffAttrB[s];
        c.tabFlag = model.staves.staffTabFlags[s] != 0 ? 1 : 0;
        c.tabType = model.staves.staffTabTypes[s];
        c.name = model.staves.staffNames[s];
        choices.push_back(c);
        chosen.push_back(e);
    }
    if (choices.empty()) return 0;
    showWaitCursor();
    if (services.pushScoreUndo) services.pushScoreUndo();
    scoreDocumentObservers().notify(&ScoreDocumentObserver::backupDue);
    std::vector<std::int32_t> barCodes(kBarCodeCount, 0);
    FirstPageInfo firstPage;
    const std::optional<int> openingTempo = openingTempoMark(model);
    // The staves become temporary tracks of a track document of the
    // Rescore's own: the user's tracks, when a track document is open, are
    // neither laid out again nor removed.
    auto tracks = std::make_unique<TrackDocumentState>();
    convertStavesToTracks(*tracks, entries, barCodes, firstPage);
    showArrowCursor();
    CreateScoreOptions options;
    options.keepRhythm = true;
    options.pageSize = pageSize;
    options.portrait = portrait;
    options.staffChoice = &choices;
    options.barCodes = &barCodes;
    options.firstPage = &firstPage;
    options.openingTempo = openingTempo;
    // The staves' own signatures are read back from the score.
    createScoreFromTracks(*tracks, tracks->timing.timeSignature, model, options);
    // The beams of a new staff are grouped again when voices of its old staff
    // were left out (the new staves follow the chosen entries in order).
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        if (chosen[k].voiceMask == chosen[k].initialVoiceMask || choices[k].tabFlag != 0) continue;
        if (services.rebeamStaffFrom) services.rebeamStaffFrom(static_cast<int>(k) + 1, 0);
    }
    for (std::uint32_t t = 0; t < tracks->trackCount; ++t) freeTrackNotes(tracks->trackTable[t], false);
    scoreDocumentObservers().notify(&ScoreDocumentObserver::rhythmErrorsChanged);
    return 1;
}

}  // namespace cx
