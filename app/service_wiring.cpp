#include "app/service_wiring.h"

namespace cx {

namespace {

// Owners that are not built yet. Each fills its slots in the composition
// when it is built, and takes them off this list.
constexpr std::string_view kPageStaffRecords = "the staff-row records of read pages with their staff keys";

const std::vector<UnfilledServiceSlot> kUnbuilt = {
    {"ScoreViewServices.staffRowY", kPageStaffRecords},
};

const std::vector<UnfilledServiceSlot> kEmptyByDesign = {
    {"FrameServices.isAudioInputBusy", "empty: the track document's own predicate answers; tests put their own in its place"},
    {"FrameServices.isOpeningAudio", "empty: the track document's own predicate answers; tests put their own in its place"},
    {"FrameServices.isRecordingAudio", "empty: the track document's own predicate answers; tests put their own in its place"},
    {"OpenDispatchServices.openDocument", "empty: documents open by their kind; tests put their own opener in its place"},
    {"PageStoreState.calendarSeconds", "empty: the program's clock is read; tests inject their own clock"},
    {"PageStoreState.processMilliseconds", "empty: the program's clock is read; tests inject their own clock"},
    {"RhythmState.clockCs", "empty: the program's clock is read; tests inject their own clock"},
    {"ScoreViewServices.pageRecordView", "empty: the page store's layout of the current page answers; tests put their own record in its place"},
    {"ScoreViewServices.shadeUnhighlightedMusic", "empty: the \"Shade unhighlighted music\" setting answers; the hook answers in its place when set"},
    {"TrackDocumentServices.freeViewFTBuffers", "empty: the wave view keeps no frequency-table display buffers (its spectrum view draws the notes' pitch traces)"},
};

}  // namespace

const std::vector<UnfilledServiceSlot>& unbuiltServiceSlots() { return kUnbuilt; }

const std::vector<UnfilledServiceSlot>& emptyByDesignServiceSlots() { return kEmptyByDesign; }

}  // namespace cx
