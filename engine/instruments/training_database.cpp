#include "engine/instruments/training_database.h"

#include <algorithm>
#include <new>

#include "common/data_folders.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/string_table.h"
#include "engine/groups/chain_linking.h"
#include "engine/groups/group_records.h"
#include "engine/groups/group_store.h"

namespace cx {
namespace {

constexpr int kNotLoadedProperly = 10235;  // "File was not loaded properly"
constexpr int kOutOfSlots = 12320;
constexpr int kCannotAllocate = 12321;
constexpr const char* kDatabaseFileName = "Default.ihg";
// The smallest group record in database form (no frames, no harmonics, no
// pairs): tag and frames, candidates, voice, flags, id, the descriptor with
// its two counts, the harmonic count and the inharmonicity.
constexpr std::uint64_t kMinimumRecordBytes = 12 + 32 + 1 + 2 + 4 + (4 + 128 + 2 + 4 + 1 + 256 + 4 + 4) + 1 + 4;

const char16_t* const kStyleNames[kPlayingStyles] = {
    u"Soft",        u"Medium-Loud",  u"Loud",     u"Choir",          u"Double Tonguing", u"Flutter Tonguing",
    u"Glissando",   u"Humming",      u"Legato",   u"Muted",          u"Non-Legato",      u"Non-Solo",
    u"Non-Vibrato", u"Pizzicato",    u"Single Notes", u"Slide",      u"Solo",            u"Speaking",
    u"Staccato",    u"Strummed",     u"Tremelo",  u"Triple Tonguing", u"Vibrato",        u"Whistling",
};

TrainingDatabaseState databaseState;

void deleteTrainingGroupInfo(TrainingGroupInfo* info) { delete info; }

void showLoadFailure(const std::filesystem::path& path) {
    std::string text = loadResString(kNotLoadedProperly) + ": " + path.string();
    if (text.size() > 511) text.resize(511);
    showErrorText(text);
}

}  // namespace

SampleDescriptor newTrainingGroupInfo() {
    return SampleDescriptor(new (std::nothrow) TrainingGroupInfo{}, &deleteTrainingGroupInfo);
}

TrainingDatabaseState& trainingDatabaseState() { return databaseState; }

std::vector<HarmonicGroup>& trainingGroups() { return harmonicGroupLists().trainingGroups; }

void freeTrainingDatabase() {
    std::vector<HarmonicGroup>& groups = trainingGroups();
    for (HarmonicGroup& g : groups) freeHarmonicGroup(g, true);
    groups.clear();
    groups.shrink_to_fit();
    databaseState.selectedTrainingGroup = -1;
}

void resetTrainingDatabase() {
    freeTrainingDatabase();
    databaseState = TrainingDatabaseState{};
}

std::u16string_view playingStyleName(int i) {
    return i >= 0 && i < kPlayingStyles ? std::u16string_view(kStyleNames[i]) : std::u16string_view();
}

std::u16string trainingLabelText(const TrainingGroupInfo& info) {
    const auto end = std::find(info.label.begin(), info.label.end(), u'\0');
    return std::u16string(info.label.begin(), end);
}

void setTrainingLabel(TrainingGroupInfo& info, std::u16string_view text) {
    info.label.fill(u'\0');
    const std::size_t n = std::min<std::size_t>(text.size(), kTrainingLabelLength - 1);
    std::copy_n(text.begin(), n, info.label.begin());
}

std::filesystem::path trainingDatabasePath() { return makeSharedPath(kDatabaseFileName); }
std::filesystem::path shippedTrainingDatabasePath() { return makeDataPath(kDatabaseFileName); }

bool writeTrainingDatabase(std::FILE* f) {
    const std::vector<HarmonicGroup>& groups = trainingGroups();
    fileWriteInt32(f, static_cast<std::uint32_t>(databaseState.nextTrainingGroupId));
    fileWriteInt32(f, static_cast<std::uint32_t>(groups.size()));
    for (const HarmonicGroup& g : groups)
        if (!writeHarmonicGroup(f, &g, true, false)) return false;
    return fileStreamOk(f);
}

bool readTrainingDatabase(std::FILE* f) {
    const std::int64_t size = fileSize(f);
    const std::int64_t at = fileTell(f);
    if (size < 0 || at < 0 || size - at < 8) return false;
    const auto nextId = static_cast<std::int32_t>(fileReadInt32(f));
    const std::uint32_t count = fileReadInt32(f);
    const auto remaining = static_cast<std::uint64_t>(size - at - 8);
    if (count > kMaxTrainingGroups || count > remaining / kMinimumRecordBytes) return false;
    std::vector<HarmonicGroup> loaded;
    try {
        loaded.reserve(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const auto discard = [&loaded] {
        for (HarmonicGroup& g : loaded) freeHarmonicGroup(g, true);
        return false;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        loaded.emplace_back();
        HarmonicGroup& g = loaded.back();
        // Every sample of the database is a group with its descriptor; an
        // absent-group record has no place in it.
        if (!readHarmonicGroup(f, g, kGroupRecordVersion, true, false) || g.startFrame == -1 || !g.sampleDescriptor)
            return discard();
    }
    freeTrainingDatabase();
    trainingGroups() = std::move(loaded);
    databaseState.nextTrainingGroupId = nextId;
    return true;
}

bool loadTrainingDatabaseFrom(const std::filesystem::path& path) {
    std::FILE* f = fileOpen(path, kFileRead, true);
    if (!f) return false;
    const bool ok = readTrainingDatabase(f);
    fileClose(f);
    if (!ok) showLoadFailure(path);
    return ok;
}

bool loadTrainingDatabase() {
    std::filesystem::path path = trainingDatabasePath();
    if (!fileExists(path)) path = shippedTrainingDatabasePath();
    if (!fileExists(path)) return true;
    return loadTrainingDatabaseFrom(path);
}

bool saveTrainingDatabaseTo(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    SafeSave save(path);
    if (!save.isOpen() || !writeTrainingDatabase(save.file()) || !save.commit()) {
        save.abandon();
        showCannotOpenFile(path);
        return false;
    }
    return true;
}

bool saveTrainingDatabase() { return saveTrainingDatabaseTo(trainingDatabasePath()); }

std::int32_t findDatabaseGroup(std::int32_t id) {
    const std::vector<HarmonicGroup>& groups = trainingGroups();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const TrainingGroupInfo* d = groups[i].sampleDescriptor.get();
        if (d && d->id == id) return static_cast<std::int32_t>(i);
    }
    return kNoDatabaseGroup;
}

const TrainingGroupInfo* databaseDescriptor(std::int32_t index) {
    const std::vector<HarmonicGroup>& groups = trainingGroups();
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) return nullptr;
    return groups[static_cast<std::size_t>(index)].sampleDescriptor.get();
}

bool storeGroupAsTrainingSample(const HarmonicGroup& group, const TrainingSampleFacts& facts) {
    std::vector<HarmonicGroup>& groups = trainingGroups();
    if (groups.size() >= kMaxTrainingGroups) {
        showInfoMessage(kOutOfSlots);
        return false;
    }
    const std::int32_t n = group.frameCount();
    HarmonicGroup copy;
    const auto frames = static_cast<std::uint32_t>(std::max(n, 1));
    bool ok = allocateHarmonicGroupArrays(copy, frames, true);
    if (ok && !copy.sampleDescriptor) copy.sampleDescriptor = newTrainingGroupInfo();
    ok = ok && copy.sampleDescriptor;
    if (ok) {
        try {
            groups.reserve(groups.size() + 1);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        freeHarmonicGroup(copy, true);
        showInfoMessage(kCannotAllocate);
        return false;
    }
    copy.startFrame = 0;
    copy.endFrame = n;
    copy.timbre.instrumentCandidates = group.timbre.instrumentCandidates;
    copy.voice = group.voice;
    copy.flags = group.flags;
    copy.chainId = group.chainId;
    copy.groupId = group.groupId;
    copy.inharmonicity = group.inharmonicity;
    for (std::int32_t i = 0; i < n; ++i) {
        copy.fundamental[static_cast<std::size_t>(i)] = group.fundamental[static_cast<std::size_t>(i)];
        copy.frameMarks[static_cast<std::size_t>(i)] = group.frameMarks[static_cast<std::size_t>(i)];
    }
    int kept = 0;
    for (int h = 0; h < group.harmonicCount && h < kMaxGroupHarmonics; ++h) {
        const GroupHarmonic* from = group.harmonics[static_cast<std::size_t>(h)];
        // A harmonic that cannot be made is left out.
        if (!from || !allocateGroupHarmonic(copy, kept, frames)) continue;
        GroupHarmonic* to = copy.harmonics[static_cast<std::size_t>(kept)];
        to->number = from->number;
        to->ratio = from->ratio;
        to->selected = 0;
        const std::uint32_t m = std::min<std::uint32_t>(from->frames, static_cast<std::uint32_t>(n));
        std::copy_n(from->amplitudes, m, to->amplitudes);
        std::copy_n(from->lowBins, m, to->lowBins);
        std::copy_n(from->highBins, m, to->highBins);
        ++kept;
    }
    copy.harmonicCount = static_cast<std::uint8_t>(kept);
    TrainingGroupInfo& d = *copy.sampleDescriptor;
    setTrainingLabel(d, facts.label);
    d.pitch = facts.pitch;
    d.family = facts.family;
    d.type = facts.type;
    d.styleBits = facts.styleBits;
    d.id = databaseState.nextTrainingGroupId++;
    computeGroupCharacteristics(copy, nullptr);
    groups.push_back(std::move(copy));
    return true;
}

void installTrainingDatabaseHooks() {
    harmonicGroupHooks().newSampleDescriptor = &newTrainingGroupInfo;
    TrainingDatabaseQueries& q = trainingDatabaseQueries();
    q.findDatabaseGroup = &findDatabaseGroup;
    // A slice that no sample was assigned to says nothing about its
    // instrument, so it never keeps two chains apart.
    q.sameInstrumentKind = [](std::int32_t a, std::int32_t b) {
        const TrainingGroupInfo* x = databaseDescriptor(a);
        const TrainingGroupInfo* y = databaseDescriptor(b);
        return !x || !y || (x->family == y->family && x->type == y->type);
    };
}

}  // namespace cx
