/*
 * Keeps a table of parameters with a list of envelope segments for each, newest first, and works
 * out a parameter's value at a given time. InitParamTable sizes the table and the lists together,
 * so a number below paramCount_ is a valid index into both. AddEnvelope stores segments and sets
 * the parameter's bit in activeBits_; ApplyEnvelopes evaluates the parameters whose bit is set
 * through ParamValueAt, reports them and clears the bits of those that have ended. The lock is
 * recursive because ApplyEnvelopes and CopyFrom call other locking methods while they hold it.
 */
#include "wavetap/media_param_manager.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace cx {

using Guard = std::lock_guard<std::recursive_mutex>;

SegmentList& SegmentList::operator=(SegmentList&& other) noexcept {
    if (this != &other) {
        // The list's own nodes are freed before the head is overwritten, and the source is emptied
        // afterwards, so that each node keeps exactly one owner.
        clear();
        ItemList::operator=(other);
        other.ItemList::operator=(ItemList());
    }
    return *this;
}

void SegmentList::clear() {
    while (ListItem* item = removeHead()) delete static_cast<SegmentNode*>(item);
}

HRESULT CMediaParamManager::InitParamTable(std::uint32_t formatCount, const Guid* formats,
                                           std::uint32_t currentFormat, MP_TIMEDATA timeData,
                                           std::uint32_t paramCount, const ParamRecord* records) {
    // The parameter limit matches the 32 bits of activeBits_. A format count of 0 is refused too,
    // as no index is below it.
    if (currentFormat >= formatCount || paramCount > kMaxMediaParams) return E_INVALIDARG;
    if (!formats || (paramCount > 0 && !records)) return E_POINTER;
    // Copies first: the source may be this manager's own tables.
    std::vector<Guid> newFormats(formats, formats + formatCount);
    std::vector<ParamRecord> newParams(paramCount);
    for (std::uint32_t i = 0; i < paramCount; ++i) {
        // Records are placed by their number, not their order in the array; when two share a
        // number, the later one wins.
        if (records[i].number < paramCount) newParams[records[i].number] = records[i];
    }
    Guard g(lock_);
    segments_.clear();
    segments_.resize(paramCount);
    timeFormats_ = std::move(newFormats);
    currentFormat_ = timeFormats_[currentFormat];
    currentTimeData_ = timeData;
    params_ = std::move(newParams);
    paramCount_ = paramCount;
    // The bits refer to slots of the replaced table, whose segments are gone.
    activeBits_ = 0;
    hasTable_ = true;
    return S_OK;
}

HRESULT CMediaParamManager::GetParam(std::uint32_t param, MP_DATA* value) {
    if (!value) return E_POINTER;
    if (param >= paramCount_) return E_INVALIDARG;
    Guard g(lock_);
    // This is the value the newest segment ends on, whatever the time; an envelope still in
    // progress does not show here.
    const SegmentNode* newest = segments_[param].first();
    *value = newest ? newest->segment.valEnd : params_[param].info.mpdNeutralValue;
    return S_OK;
}

// Without a segment, one spanning all time is created, so ParamValueAt finds the value at every
// time. Otherwise the newest segment keeps its times and becomes a jump to the value. The active
// bit is left alone, so this call does not make ApplyEnvelopes report the parameter.
HRESULT CMediaParamManager::SetParam(std::uint32_t param, MP_DATA value) {
    if (param >= paramCount_) return E_INVALIDARG;
    Guard g(lock_);
    SegmentList& list = segments_[param];
    if (!list.first()) {
        auto* node = new (std::nothrow) SegmentNode;
        if (!node) return E_OUTOFMEMORY;
        node->segment.rtStart = std::numeric_limits<REFERENCE_TIME>::min();
        node->segment.rtEnd = std::numeric_limits<REFERENCE_TIME>::max();
        node->segment.flags = 0;
        list.addHead(node);
    }
    MP_ENVELOPE_SEGMENT& s = list.first()->segment;
    s.valStart = value;
    s.valEnd = value;
    s.iCurve = MP_CURVE_JUMP;
    return S_OK;
}

// Each segment goes to the head, so the last one in the array counts as the newest and segments
// should come in time order. If memory runs out, those already added stay.
HRESULT CMediaParamManager::AddEnvelope(std::uint32_t param, std::uint32_t count,
                                        const MP_ENVELOPE_SEGMENT* segments) {
    if (!segments) return E_POINTER;
    if (param >= paramCount_) return E_INVALIDARG;
    if (!hasTable_) return DMUS_E_NOT_INIT;
    Guard g(lock_);
    const MP_PARAMINFO& info = params_[param].info;
    auto clamp = [&](MP_DATA v) {
        if (v < info.mpdMinValue) return info.mpdMinValue;
        if (v > info.mpdMaxValue) return info.mpdMaxValue;
        return v;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* node = new (std::nothrow) SegmentNode;
        if (!node) return E_OUTOFMEMORY;
        node->segment = segments[i];
        node->segment.valEnd = clamp(node->segment.valEnd);
        node->segment.valStart = clamp(node->segment.valStart);
        segments_[param].addHead(node);
        activeBits_ |= 1u << param;
    }
    return S_OK;
}

// Removes only segments lying wholly inside the span: flushing 100 to 200 deletes 120 to 180 but
// keeps 150 to 250. The active bit stays set; if the list is now empty, the next ApplyEnvelopes
// reports the neutral value once and clears it.
HRESULT CMediaParamManager::FlushEnvelope(std::uint32_t param, REFERENCE_TIME start, REFERENCE_TIME end) {
    if (param >= paramCount_) return E_INVALIDARG;
    if (!hasTable_) return DMUS_E_NOT_INIT;
    if (!(start < end)) return E_INVALIDARG;
    Guard g(lock_);
    SegmentList& list = segments_[param];
    SegmentList kept;
    while (ListItem* item = list.removeHead()) {
        auto* node = static_cast<SegmentNode*>(item);
        // removeHead leaves the link in place, and addTail would otherwise pull in the successors
        // that are still in the old list.
        node->setNext(nullptr);
        if (node->segment.rtStart >= start && node->segment.rtEnd <= end) delete node;
        else kept.addTail(node);
    }
    list = std::move(kept);
    return S_OK;
}

HRESULT CMediaParamManager::SetTimeFormat(const Guid& format, MP_TIMEDATA) {
    for (const Guid& g : timeFormats_) {
        if (g == format) {
            currentFormat_ = format;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

HRESULT CMediaParamManager::GetParamCount(std::uint32_t* count) {
    if (!count) return E_POINTER;
    *count = paramCount_;
    return S_OK;
}

HRESULT CMediaParamManager::GetParamInfo(std::uint32_t param, MP_PARAMINFO* info) {
    if (!info) return E_POINTER;
    if (param >= paramCount_) return E_INVALIDARG;
    *info = params_[param].info;
    return S_OK;
}

namespace {
// The capacity bounds the read for a fixed array that is full and has no terminator. A null text
// has length 0.
std::size_t textLength(const char16_t* text, std::size_t capacity) {
    std::size_t n = 0;
    while (text && n < capacity && text[n]) ++n;
    return n;
}
}  // namespace

// Builds one block of label, unit and items, each ended by a zero, with one more zero closing the
// item list. Label Mode, an empty unit and items Off,On take 4 + 0 + 6 + 4 = 14 characters. The
// caller frees the block with CoTaskMemFree.
HRESULT CMediaParamManager::GetParamText(std::uint32_t param, char16_t** text) {
    if (!text) return E_POINTER;
    if (param >= paramCount_) return E_INVALIDARG;
    const ParamRecord& r = params_[param];
    const std::size_t label = textLength(r.info.szLabel, 32);
    const std::size_t unit = textLength(r.info.szUnitText, 32);
    const std::size_t items = textLength(r.enumText, std::numeric_limits<std::size_t>::max());
    const std::size_t total = label + unit + items + 4;
    auto* block = static_cast<char16_t*>(CoTaskMemAlloc(total * sizeof(char16_t)));
    if (!block) return E_OUTOFMEMORY;
    char16_t* p = block;
    for (std::size_t i = 0; i < label; ++i) *p++ = r.info.szLabel[i];
    *p++ = 0;
    for (std::size_t i = 0; i < unit; ++i) *p++ = r.info.szUnitText[i];
    *p++ = 0;
    for (std::size_t i = 0; i < items; ++i) *p++ = r.enumText[i] == u',' ? u'\0' : r.enumText[i];
    *p++ = 0;
    *p++ = 0;
    *text = block;
    return S_OK;
}

HRESULT CMediaParamManager::GetNumTimeFormats(std::uint32_t* count) {
    if (!count) return E_POINTER;
    *count = static_cast<std::uint32_t>(timeFormats_.size());
    return S_OK;
}

HRESULT CMediaParamManager::GetSupportedTimeFormat(std::uint32_t index, Guid* format) {
    if (!format) return E_POINTER;
    if (index >= timeFormats_.size()) return E_INVALIDARG;
    *format = timeFormats_[index];
    return S_OK;
}

HRESULT CMediaParamManager::GetCurrentTimeFormat(Guid* format, MP_TIMEDATA* timeData) {
    if (!format || !timeData) return E_POINTER;
    *format = currentFormat_;
    *timeData = currentTimeData_;
    return S_OK;
}

HRESULT CMediaParamManager::ParamValueAt(std::uint32_t param, REFERENCE_TIME time, MP_DATA* value) {
    Guard g(lock_);
    if (param >= paramCount_) return E_INVALIDARG;
    const MP_DATA neutral = params_[param].info.mpdNeutralValue;
    SegmentNode* newest = segments_[param].first();
    if (!newest) {
        *value = neutral;
        return S_FALSE;
    }
    // The newest segment that has already started wins, so a later addition overrides older ones
    // where they overlap.
    SegmentNode* node = newest;
    while (node && node->segment.rtStart > time) node = node->nextSegment();
    // Every segment is still to come; S_OK keeps the parameter followed until they start.
    if (!node) {
        *value = neutral;
        return S_OK;
    }
    const MP_ENVELOPE_SEGMENT& s = node->segment;
    // Between segments the last end value is held. S_FALSE is given only after the newest segment,
    // since otherwise a newer one has yet to start.
    if (s.rtEnd < time) {
        *value = s.valEnd;
        return node == newest ? S_FALSE : S_OK;
    }
    if ((s.iCurve & MP_CURVE_JUMP) || s.rtEnd == s.rtStart) {
        // A segment of no length holds its end value.
        *value = s.valEnd;
        return S_OK;
    }
    const float f = static_cast<float>(static_cast<double>(time - s.rtStart) / static_cast<double>(s.rtEnd - s.rtStart));
    float shaped = f;
    // Each curve maps 0 to 0 and 1 to 1. Halfway from 0 to 10 the value is 5 for a line or sine,
    // 2.5 for the square and about 7.07 for the inverse square.
    switch (s.iCurve) {
        case MP_CURVE_SQUARE: shaped = f * f; break;
        case MP_CURVE_INVSQUARE: shaped = static_cast<float>(std::sqrt(f)); break;
        case MP_CURVE_SINE: shaped = static_cast<float>((std::sin(f * 3.1415926535 - 1.57079632675) + 1) / 2); break;
        default: break;
    }
    MP_DATA start = s.valStart;
    if (s.flags & MPF_ENVLP_BEGIN_NEUTRALVAL) start = neutral;
    // Starts from the end value of the newest older segment that is over by this time. If there is
    // none, the start chosen above stands. This flag takes precedence over the neutral one.
    if (s.flags & MPF_ENVLP_BEGIN_CURRENTVAL) {
        for (SegmentNode* older = node->nextSegment(); older; older = older->nextSegment()) {
            if (older->segment.rtEnd <= time) {
                start = older->segment.valEnd;
                break;
            }
        }
    }
    *value = static_cast<MP_DATA>(start + (s.valEnd - start) * shaped);
    return S_OK;
}

void CMediaParamManager::ApplyEnvelopes(REFERENCE_TIME time, IParamUpdateSink* sink) {
    Guard g(lock_);
    if (activeBits_ == 0) return;
    for (std::uint32_t i = 0; i < paramCount_; ++i) {
        if (!(activeBits_ & (1u << i))) continue;
        MP_DATA v = 0;
        const HRESULT hr = ParamValueAt(i, time, &v);
        // The sink is called with the lock held and before the bit is cleared, so the final value
        // of an ended envelope still reaches it.
        if (sink) sink->OnParamUpdate(i, v);
        if (hr == S_FALSE) activeBits_ &= ~(1u << i);
    }
}

HRESULT CMediaParamManager::CopyFrom(CMediaParamManager& source) {
    if (&source == this) return S_OK;
    // Taking both locks in one step avoids a deadlock when two managers copy from each other at
    // once.
    std::scoped_lock both(lock_, source.lock_);
    std::uint32_t index = 0;
    while (index < timeFormats_.size() && !(timeFormats_[index] == source.currentFormat_)) ++index;
    const std::vector<Guid> formats = source.timeFormats_;
    const std::vector<ParamRecord> records = source.params_;
    const HRESULT hr = InitParamTable(static_cast<std::uint32_t>(formats.size()), formats.data(), index,
                                      source.currentTimeData_, source.paramCount_, records.data());
    if (failed(hr)) return hr;
    for (std::uint32_t p = 0; p < paramCount_; ++p) {
        for (SegmentNode* s = source.segments_[p].first(); s; s = s->nextSegment()) {
            auto* copy = new (std::nothrow) SegmentNode;
            if (!copy) return E_OUTOFMEMORY;
            copy->segment = s->segment;
            // Appending while walking from the head keeps the newest segment first.
            segments_[p].addTail(copy);
        }
    }
    return hr;
}

std::uint32_t CMediaParamManager::activeParams() const {
    Guard g(lock_);
    return activeBits_;
}

}  // namespace cx
