/*
 * Records, purely as data, which service slots stay unfilled and why. Each entry pairs a slot's
 * name, written as owner and slot, with a reason text, and the lists sort the entries by kind of
 * reason. Nothing here installs or calls a slot, so editing a list changes only what its readers
 * are told.
 */
#include "app/service_wiring.h"

namespace cx {

namespace {

// Owners that are not built yet. Each fills its slots in the composition
// when it is built, and takes them off this list.
const std::vector<UnfilledServiceSlot> kUnbuilt = {};

// Views of string literals, which live as long as the program, so several entries can share one
// text.
constexpr std::string_view kOwnPredicate = "default: the track document's own predicate answers";
constexpr std::string_view kProgramClock = "default: the program's clock is read";
constexpr std::string_view kNoKeypadWindow =
    "default: no keypad window shows the keypad; its window fills the hooks when a score view opens it";

// The names are plain strings that the compiler can't match to the real slots: renaming or filling
// a slot means editing its entry by hand. Entries are kept in alphabetical order.
const std::vector<UnfilledServiceSlot> kProductDefaults = {
    {"FrameServices.isAudioInputBusy", kOwnPredicate},
    {"FrameServices.isOpeningAudio", kOwnPredicate},
    {"FrameServices.isRecordingAudio", kOwnPredicate},
    {"Keypad.hooks().inputSent", kNoKeypadWindow},
    {"Keypad.hooks().layoutKindChanged", kNoKeypadWindow},
    {"Keypad.hooks().pressBriefly", kNoKeypadWindow},
    {"Keypad.hooks().redraw", kNoKeypadWindow},
    {"OpenDispatchServices.openDocument", "default: documents open by their kind"},
    {"OwnFileServices.appendRefusal", "default: only the file system refuses an append to the program's own files"},
    {"PageStoreState.calendarSeconds", kProgramClock},
    {"PageStoreState.processMilliseconds", kProgramClock},
    {"RhythmState.clockCs", kProgramClock},
    {"ScoreViewServices.pageRecordView", "default: the page store's layout of the current page answers"},
    {"ScoreViewServices.shadeUnhighlightedMusic", "default: the \"Shade unhighlighted music\" setting answers"},
    {"TrackDocumentServices.freeViewFTBuffers",
     "default: nothing is freed; the wave view keeps no frequency-table display buffers (its spectrum view draws the "
     "notes' pitch traces)"},
};

// Reading the staff rows of scanned pages is no step of the program.
constexpr std::string_view kPageStaffRecords =
    "not specified: the staff-row records of read pages with their staff keys; scanned pages are not read into staves";

const std::vector<UnfilledServiceSlot> kUnspecified = {
    {"ScoreViewServices.staffRowY", kPageStaffRecords},
};

// Empty, so a caller walking it simply gets no entries.
const std::vector<UnfilledServiceSlot> kDoNothing = {};

}  // namespace

// The reference stays valid until program exit, but the vectors are built during static
// initialisation, so don't call these accessors from another file's static initialisers.
const std::vector<UnfilledServiceSlot>& unbuiltServiceSlots() { return kUnbuilt; }

const std::vector<UnfilledServiceSlot>& productDefaultServiceSlots() { return kProductDefaults; }

const std::vector<UnfilledServiceSlot>& unspecifiedServiceSlots() { return kUnspecified; }

const std::vector<UnfilledServiceSlot>& doNothingServiceSlots() { return kDoNothing; }

}  // namespace cx
