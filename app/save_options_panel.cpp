/*
 * Supplies the option rows for saving tracks and for saving a score, and gathers the facts that
 * decide which track options apply. Clicks write straight into the shared save options or
 * application settings, without waiting for the dialog to be accepted. When the file type changes,
 * the track panel has its control states worked out from the filter, the context and the options,
 * then shows them; the score panel only enables or greys its two boxes.
 */
#include "app/save_options_panel.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "common/app_settings.h"
#include "interface/file_dialog_rules.h"
#include "trackdoc/project_document.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"

namespace cx {

TrackSaveOptionsPanel::TrackSaveOptionsPanel(const SaveOptionContext& context, QWidget* parent)
    : FileDialogPanel(parent), context_(context) {
    auto* timing = new QGroupBox(QStringLiteral("Timing and pitch"), this);
    auto* tracks = new QGroupBox(QStringLiteral("Tracks and selection"), this);
    auto* timingRows = new QVBoxLayout(timing);
    auto* trackRows = new QVBoxLayout(tracks);
    auto radio = [this](QVBoxLayout* rows, int id, const char* text) {
        auto* b = new QRadioButton(QString::fromUtf8(text));
        // The panel keeps one choice of each group itself, also while a
        // group is greyed.
        b->setAutoExclusive(false);
        b->setObjectName(QStringLiteral("option%1").arg(id));
        rows->addWidget(b);
        controls_[id] = b;
        // Without auto-exclusion a click on a checked button would clear it. Setting all six
        // buttons from the options afterwards checks it again and clears the others in its group:
        // saveTiming 0 leaves only the Score button checked there.
        connect(b, &QAbstractButton::clicked, this, [this, id] {
            SaveOptions& o = saveOptions();
            applySaveOptionClick(id, true, o);
            // One choice in each group.
            controls_.at(kSaveTimingPerformance)->setChecked(o.saveTiming == 1);
            controls_.at(kSaveTimingScore)->setChecked(o.saveTiming == 0);
            controls_.at(kSaveTimingVivisonic)->setChecked(o.saveTiming == 2);
            controls_.at(kSaveCurrentTrack)->setChecked(o.saveTrackChoice == 0);
            controls_.at(kSaveSelectedTracks)->setChecked(o.saveTrackChoice == 1);
            controls_.at(kSaveAllTracks)->setChecked(o.saveTrackChoice == 2);
        });
    };
    radio(timingRows, kSaveTimingPerformance, "&Performance");
    radio(timingRows, kSaveTimingScore, "S&core");
    radio(timingRows, kSaveTimingVivisonic, "&Vivisonic");
    radio(trackRows, kSaveCurrentTrack, "&Current track");
    radio(trackRows, kSaveSelectedTracks, "S&elected tracks");
    radio(trackRows, kSaveAllTracks, "&All tracks");
    auto* timeOnly = new QCheckBox(QStringLiteral("Selected &time only"));
    timeOnly->setObjectName(QStringLiteral("option%1").arg(kSaveSelectedTimeOnly));
    trackRows->addWidget(timeOnly);
    controls_[kSaveSelectedTimeOnly] = timeOnly;
    connect(timeOnly, &QAbstractButton::clicked, this,
            [](bool checked) { applySaveOptionClick(kSaveSelectedTimeOnly, checked, saveOptions()); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(timing);
    row->addWidget(tracks);
    row->addStretch(1);
}

// Gives null for an id that has no control on this panel.
QAbstractButton* TrackSaveOptionsPanel::control(int id) const {
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

void TrackSaveOptionsPanel::show(const SaveOptionPanel& p) {
    const std::pair<int, SaveOptionControl> states[] = {
        {kSaveTimingPerformance, p.performance}, {kSaveTimingScore, p.score},
        {kSaveTimingVivisonic, p.vivisonic},     {kSaveCurrentTrack, p.currentTrack},
        {kSaveSelectedTracks, p.selectedTracks}, {kSaveAllTracks, p.allTracks},
        {kSaveSelectedTimeOnly, p.selectedTimeOnly},
    };
    // setChecked does not emit clicked, so showing a state does not run the click handlers and
    // write the options again. Every id listed must have been added by the constructor, as at()
    // throws for an unknown one.
    for (const auto& [id, state] : states) {
        QAbstractButton* b = controls_.at(id);
        b->setChecked(state.checked);
        b->setEnabled(state.enabled);
    }
}

void TrackSaveOptionsPanel::fileTypeChanged(int filterIndex) {
    SaveOptions& options = saveOptions();
    const auto panel = setSaveOptionControls(filterIndex, context_, options);
    // With no control states for this filter, both the panel and the remembered file type stay as
    // they were.
    if (!panel) return;
    options.saveFileType = filterIndex;
    show(*panel);
}

ScoreSaveOptionsPanel::ScoreSaveOptionsPanel(QWidget* parent) : FileDialogPanel(parent) {
    optimize_ = new QCheckBox(QStringLiteral("&Optimize for playback"), this);
    perVoice_ = new QCheckBox(QStringLiteral("&Create a track for each voice"), this);
    optimize_->setObjectName(QStringLiteral("option%1").arg(kOptimizeForPlaybackBox));
    perVoice_->setObjectName(QStringLiteral("option%1").arg(kTrackPerVoiceBox));
    const AppSettings& s = appSettings();
    // The boxes start from the stored settings, and each click stores its new state at once.
    optimize_->setChecked(s.optimiseMidiForPlayback);
    perVoice_->setChecked(s.oneVoicePerMidiTrack);
    connect(optimize_, &QAbstractButton::clicked, this, [](bool on) { appSettings().optimiseMidiForPlayback = on; });
    connect(perVoice_, &QAbstractButton::clicked, this, [](bool on) { appSettings().oneVoicePerMidiTrack = on; });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(optimize_);
    row->addWidget(perVoice_);
    row->addStretch(1);
}

// Greys the boxes for other file types but leaves their check marks and the settings alone, so the
// choices are back when a MIDI type is picked again.
void ScoreSaveOptionsPanel::fileTypeChanged(int filterIndex) {
    const bool midi = scoreMidiOptionsEnabled(filterIndex);
    optimize_->setEnabled(midi);
    perVoice_->setEnabled(midi);
}

SaveOptionContext currentSaveOptionContext() {
    SaveOptionContext c;
    // These values stand when no time range service is installed: both ends at -1 and kind 0.
    double start = -1.0, end = -1.0;
    int kind = 0;
    if (const auto& range = timeEditServices().getEditTimeRange) kind = range(start, end);
    const TrackDocumentState& d = trackDocument();
    // The block length is 0 when there are no tracks or the current index is past the last one, so
    // no record is looked up for a track that does not exist.
    const double block = d.trackCount > 0 && d.currentTrack < d.trackCount ? trackRecord(d.currentTrack).blockDuration : 0.0;
    c.hasTimeSelection = isSaveTimeSelection(start, end, block);
    c.timeSelectionActive = kind == kEditRangeTime;
    // One selected track is enough to set the flag. The count is capped at kMaxTracks, so the
    // index stays below that limit whatever trackCount says.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(d.trackCount, kMaxTracks); ++i) c.hasSelectedTracks |= d.trackSelected[i] != 0;
    c.viewMode = projectViewState().viewMode;
    return c;
}

}  // namespace cx
