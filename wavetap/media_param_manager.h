// The media-parameter side of an effect: a table of parameter descriptions,
// the supported time formats with a current one, and for every parameter a
// list of envelope segments that give its value as a function of time.
//
// The effect derives from the manager, supplies IUnknown, fills the tables
// in its constructor (InitParamTable), asks the manager at the start of each
// processed buffer to report the values of the parameters that follow an
// envelope (ApplyEnvelopes) and copies the manager's state into a clone
// (CopyFrom). The segment lists are guarded by the manager's own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com_dmo.h"
#include "wavetap/item_list.h"

namespace cx {

constexpr std::uint32_t kMaxMediaParams = 32;

struct ParamRecord {
    std::uint32_t number = 0;
    MP_PARAMINFO info;
    const char16_t* enumText = nullptr;  // items separated by commas; not owned
};

class SegmentNode : public ListItem {
public:
    SegmentNode* nextSegment() const { return static_cast<SegmentNode*>(next()); }
    MP_ENVELOPE_SEGMENT segment;
};

// Owns its nodes; the head is the newest segment.
class SegmentList : public ItemList {
public:
    SegmentList() = default;
    ~SegmentList() { clear(); }
    SegmentList(SegmentList&& other) noexcept : ItemList(other) { other.ItemList::operator=(ItemList()); }
    SegmentList& operator=(SegmentList&& other) noexcept;
    SegmentList(const SegmentList&) = delete;
    SegmentList& operator=(const SegmentList&) = delete;

    SegmentNode* first() const { return static_cast<SegmentNode*>(head()); }
    // Deletes every node, head first.
    void clear();
};

// Receives the values of parameters that follow an envelope.
class IParamUpdateSink {
public:
    virtual HRESULT OnParamUpdate(std::uint32_t param, MP_DATA value) = 0;

protected:
    ~IParamUpdateSink() = default;
};

class CMediaParamManager : public IMediaParams, public IMediaParamInfo {
public:
    // IMediaParams
    HRESULT GetParam(std::uint32_t param, MP_DATA* value) override;
    HRESULT SetParam(std::uint32_t param, MP_DATA value) override;
    HRESULT AddEnvelope(std::uint32_t param, std::uint32_t count, const MP_ENVELOPE_SEGMENT* segments) override;
    HRESULT FlushEnvelope(std::uint32_t param, REFERENCE_TIME start, REFERENCE_TIME end) override;
    HRESULT SetTimeFormat(const Guid& format, MP_TIMEDATA timeData) override;
    // IMediaParamInfo
    HRESULT GetParamCount(std::uint32_t* count) override;
    HRESULT GetParamInfo(std::uint32_t param, MP_PARAMINFO* info) override;
    HRESULT GetParamText(std::uint32_t param, char16_t** text) override;
    HRESULT GetNumTimeFormats(std::uint32_t* count) override;
    HRESULT GetSupportedTimeFormat(std::uint32_t index, Guid* format) override;
    HRESULT GetCurrentTimeFormat(Guid* format, MP_TIMEDATA* timeData) override;

    // Sets up the tables (replacing earlier ones). E_INVALIDARG when the
    // current index is not below the format count or there are more than
    // kMaxMediaParams parameters; records whose number is not below the
    // count are skipped, slots no record names stay zero.
    HRESULT InitParamTable(std::uint32_t formatCount, const Guid* formats, std::uint32_t currentFormat,
                           MP_TIMEDATA timeData, std::uint32_t paramCount, const ParamRecord* records);
    // The value of the parameter's envelope at a time: S_OK, S_FALSE when
    // the parameter has no segment or the time is past the end of its newest
    // segment, E_INVALIDARG for a bad number.
    HRESULT ParamValueAt(std::uint32_t param, REFERENCE_TIME time, MP_DATA* value);
    // Reports the value of every parameter that follows an envelope to the
    // sink; a parameter whose envelope has ended is reported once more and
    // then no longer followed.
    void ApplyEnvelopes(REFERENCE_TIME time, IParamUpdateSink* sink);
    // Copies the tables and the segments (not which envelopes are followed).
    HRESULT CopyFrom(CMediaParamManager& source);

    std::uint32_t activeParams() const;

protected:
    CMediaParamManager() = default;
    ~CMediaParamManager() = default;

private:
    mutable std::recursive_mutex lock_;
    std::vector<Guid> timeFormats_;
    Guid currentFormat_ = GUID_NULL;
    MP_TIMEDATA currentTimeData_ = 0;
    std::uint32_t paramCount_ = 0;
    std::vector<ParamRecord> params_;
    std::vector<SegmentList> segments_;
    std::uint32_t activeBits_ = 0;
    bool hasTable_ = false;
};

}  // namespace cx
