/*
 * Checks how parameter values are worked out from envelope segments over time. A table set by
 * InitParamTable gives each parameter its range and neutral value; AddEnvelope and SetParam then
 * add or change segments, and ParamValueAt searches them from the most recently added back to the
 * first one that has started. S_FALSE from ParamValueAt marks a value that is neutral or lies past
 * the newest segment's end. ApplyEnvelopes pushes the same values to a sink for parameters that
 * still have an envelope to follow.
 */
#include "wavetap/media_param_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace cx {
namespace {

// The counts are constant because managers here are locals or fixture members; Release must not
// delete them.
class Manager final : public CMediaParamManager {
public:
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
};

struct Sink final : IParamUpdateSink {
    HRESULT OnParamUpdate(std::uint32_t param, MP_DATA value) override {
        updates.push_back({param, value});
        return S_OK;
    }
    std::vector<std::pair<std::uint32_t, MP_DATA>> updates;
};

ParamRecord record(std::uint32_t number, float neutral = 0, float min = 0, float max = 100) {
    ParamRecord r;
    r.number = number;
    r.info.mpdMinValue = min;
    r.info.mpdMaxValue = max;
    r.info.mpdNeutralValue = neutral;
    std::memcpy(r.info.szLabel, u"Param1", sizeof(u"Param1"));
    std::memcpy(r.info.szUnitText, u"units", sizeof(u"units"));
    r.enumText = u"Param1";
    return r;
}

MP_ENVELOPE_SEGMENT segment(REFERENCE_TIME start, REFERENCE_TIME end, float from, float to, MP_CURVE_TYPE curve,
                            MP_FLAGS flags = 0) {
    MP_ENVELOPE_SEGMENT s;
    s.rtStart = start;
    s.rtEnd = end;
    s.valStart = from;
    s.valEnd = to;
    s.iCurve = curve;
    s.flags = flags;
    return s;
}

class MediaParams : public ::testing::Test {
protected:
    void SetUp() override {
        // These rows are gone once SetUp returns, yet the tests read their neutral values and
        // texts later, so the manager has to keep its own copy. Parameter 0 has the neutral value
        // 7 and parameter 1 has 3, which tells them apart in the checks.
        const ParamRecord rows[] = {record(0, 7), record(1, 3)};
        ASSERT_EQ(m.InitParamTable(1, &GUID_TIME_REFERENCE, 0, 0, 2, rows), S_OK);
    }
    float at(REFERENCE_TIME t, HRESULT* hr = nullptr, std::uint32_t p = 0) {
        // -1 lies outside the 0..100 range of both parameters, so a call that leaves the value
        // unwritten shows up.
        MP_DATA v = -1;
        const HRESULT r = m.ParamValueAt(p, t, &v);
        if (hr) *hr = r;
        return v;
    }
    Manager m;
};

TEST_F(MediaParams, NeutralValueThenAJumpForAllTime) {
    HRESULT hr;
    EXPECT_EQ(at(123, &hr), 7.0f);
    EXPECT_EQ(hr, S_FALSE);
    MP_DATA v = 0;
    EXPECT_EQ(m.GetParam(0, &v), S_OK);
    EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(m.SetParam(0, 50), S_OK);
    // The first SetParam on a parameter without segments covers the whole time range, so even the
    // extreme times give S_OK and not S_FALSE.
    for (REFERENCE_TIME t : {std::numeric_limits<REFERENCE_TIME>::min(), REFERENCE_TIME{0},
                             std::numeric_limits<REFERENCE_TIME>::max()}) {
        EXPECT_EQ(at(t, &hr), 50.0f);
        EXPECT_EQ(hr, S_OK);
    }
    // SetParam stores any value unchanged; only envelopes are clamped.
    EXPECT_EQ(m.SetParam(0, 1000), S_OK);
    EXPECT_EQ(m.GetParam(0, &v), S_OK);
    EXPECT_EQ(v, 1000.0f);
    // The table has two parameters, so 2 is the first index out of range.
    EXPECT_EQ(m.SetParam(2, 1), E_INVALIDARG);
    EXPECT_EQ(m.GetParam(0, nullptr), E_POINTER);
}

TEST_F(MediaParams, CurvesShapeTheValueBetweenStartAndEnd) {
    // Time 25 of 100 is a fraction of 0.25. Over the span 0 to 100, linear gives 25, square 0.25 x
    // 0.25 = 6.25, inverse square the root 0.5 = 50, and sine (1 - cos(pi / 4)) / 2 = 14.64. A
    // jump takes the end value at once.
    struct Case {
        MP_CURVE_TYPE curve;
        float expected;
    } cases[] = {{MP_CURVE_LINEAR, 25.0f}, {MP_CURVE_SQUARE, 6.25f}, {MP_CURVE_INVSQUARE, 50.0f},
                 {MP_CURVE_SINE, 14.64f}, {MP_CURVE_JUMP, 100.0f}};
    for (const Case& c : cases) {
        // A new manager for each curve, so that no earlier segment can answer for the one under
        // test.
        Manager fresh;
        const ParamRecord row = record(0);
        ASSERT_EQ(fresh.InitParamTable(1, &GUID_TIME_REFERENCE, 0, 0, 1, &row), S_OK);
        const MP_ENVELOPE_SEGMENT s = segment(0, 100, 0, 100, c.curve);
        ASSERT_EQ(fresh.AddEnvelope(0, 1, &s), S_OK);
        MP_DATA v = 0;
        EXPECT_EQ(fresh.ParamValueAt(0, 25, &v), S_OK);
        EXPECT_NEAR(v, c.expected, 0.005) << "curve " << c.curve;
    }
}

TEST_F(MediaParams, SetParamTurnsTheNewestSegmentIntoAJumpOverItsSpan) {
    const MP_ENVELOPE_SEGMENT s = segment(0, 10'000'000, 0, 100, MP_CURVE_LINEAR);
    ASSERT_EQ(m.AddEnvelope(0, 1, &s), S_OK);
    ASSERT_EQ(m.SetParam(0, 50), S_OK);
    EXPECT_EQ(at(5'000'000), 50.0f);
    HRESULT hr;
    // Left as it was added, the segment would end at 100, so the 50 shows that its end value was
    // replaced. SetParam keeps the times, which is why this lies past the end and gives S_FALSE.
    EXPECT_EQ(at(20'000'000, &hr), 50.0f);  // past its end: the end value
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_EQ(at(-1), 7.0f);  // before it: neutral
}

TEST_F(MediaParams, TheNewestStartedSegmentDecidesAndBeginFlagsChooseTheStart) {
    // Added in ascending start order: the latest that has started wins.
    const MP_ENVELOPE_SEGMENT rising[] = {segment(0, 100, 0, 10, MP_CURVE_JUMP), segment(200, 300, 20, 40, MP_CURVE_LINEAR)};
    ASSERT_EQ(m.AddEnvelope(0, 2, rising), S_OK);
    HRESULT hr;
    // The newer segment starts at 200 and is passed over. The result is still S_OK although the
    // older one ended at 100, because another segment is to come.
    EXPECT_EQ(at(150, &hr), 10.0f);  // between the two: the older one's end value
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(at(250), 30.0f);
    // BEGIN_CURRENTVAL starts from the older segment that has ended; it wins
    // over BEGIN_NEUTRALVAL.
    const MP_ENVELOPE_SEGMENT both = segment(400, 500, 90, 50, MP_CURVE_LINEAR,
                                             MPF_ENVLP_BEGIN_CURRENTVAL | MPF_ENVLP_BEGIN_NEUTRALVAL);
    ASSERT_EQ(m.AddEnvelope(0, 1, &both), S_OK);
    // Halfway from 40, the end value of the segment 200..300, to 50. The segment's own start value
    // 90 would give 70, and the neutral 7 would give 28.5.
    EXPECT_EQ(at(450), 45.0f);  // from 40 towards 50
    const MP_ENVELOPE_SEGMENT neutral = segment(600, 700, 90, 17, MP_CURVE_LINEAR, MPF_ENVLP_BEGIN_NEUTRALVAL);
    ASSERT_EQ(m.AddEnvelope(1, 1, &neutral), S_OK);
    EXPECT_EQ(at(650, nullptr, 1), 10.0f);  // from the neutral 3 towards 17

    // A segment added later with an earlier start hides the later one where both have started.
    Manager hidden;
    const ParamRecord row = record(0);
    ASSERT_EQ(hidden.InitParamTable(1, &GUID_TIME_REFERENCE, 0, 0, 1, &row), S_OK);
    const MP_ENVELOPE_SEGMENT late = segment(100, 200, 80, 80, MP_CURVE_JUMP);
    const MP_ENVELOPE_SEGMENT early = segment(0, 1000, 5, 5, MP_CURVE_JUMP);
    // The order of these two calls decides the result: at time 150 both have started, and the one
    // added last gives 5. Added the other way round, they would give 80.
    ASSERT_EQ(hidden.AddEnvelope(0, 1, &late), S_OK);
    ASSERT_EQ(hidden.AddEnvelope(0, 1, &early), S_OK);
    MP_DATA v = 0;
    hidden.ParamValueAt(0, 150, &v);
    EXPECT_EQ(v, 5.0f);

    // A segment of no length holds its end value.
    const MP_ENVELOPE_SEGMENT point = segment(2000, 2000, 1, 9, MP_CURVE_LINEAR);
    // Start and end are equal, so there is no fraction of the span to compute; the end value 9 is
    // taken and not the start value 1.
    ASSERT_EQ(hidden.AddEnvelope(0, 1, &point), S_OK);
    hidden.ParamValueAt(0, 2000, &v);
    EXPECT_EQ(v, 9.0f);
}

TEST_F(MediaParams, ApplyEnvelopesFollowsAnEnvelopeUntilItHasEnded) {
    Sink sink;
    m.ApplyEnvelopes(0, &sink);
    EXPECT_TRUE(sink.updates.empty());  // nothing to follow
    const MP_ENVELOPE_SEGMENT s[] = {segment(0, 100, 0, 10, MP_CURVE_LINEAR), segment(200, 300, 20, 30, MP_CURVE_LINEAR)};
    ASSERT_EQ(m.AddEnvelope(0, 2, s), S_OK);
    // The first segment's end value 10 is sent. The parameter stays followed because the second
    // segment has not ended yet.
    m.ApplyEnvelopes(150, &sink);  // between the segments: still followed
    EXPECT_EQ(m.activeParams(), 1u);
    m.ApplyEnvelopes(400, &sink);  // past the newest: reported once more, then dropped
    EXPECT_EQ(m.activeParams(), 0u);
    // Adds no update, as the parameter was dropped by the call before; hence two updates and not
    // three.
    m.ApplyEnvelopes(500, &sink);
    ASSERT_EQ(sink.updates.size(), 2u);
    EXPECT_EQ(sink.updates[0], (std::pair<std::uint32_t, MP_DATA>{0, 10.0f}));
    EXPECT_EQ(sink.updates[1], (std::pair<std::uint32_t, MP_DATA>{0, 30.0f}));
}

TEST_F(MediaParams, EnvelopesAreClampedAndFlushedByTheirWholeSpan) {
    const MP_ENVELOPE_SEGMENT wild = segment(0, 100, -50, 500, MP_CURVE_LINEAR);
    ASSERT_EQ(m.AddEnvelope(0, 1, &wild), S_OK);
    EXPECT_EQ(at(0), 0.0f);
    MP_DATA v = 0;
    // GetParam takes no time and gives the end value of the newest segment, here 500 clamped to
    // 100.
    m.GetParam(0, &v);
    EXPECT_EQ(v, 100.0f);

    const MP_ENVELOPE_SEGMENT partly = segment(50, 300, 1, 1, MP_CURVE_JUMP);
    ASSERT_EQ(m.AddEnvelope(0, 1, &partly), S_OK);
    EXPECT_EQ(m.FlushEnvelope(0, 100, 100), E_INVALIDARG);
    // Only segments lying wholly inside the flushed range go: 0..100 is removed, while 50..300
    // reaches past 200 and stays.
    EXPECT_EQ(m.FlushEnvelope(0, 0, 200), S_OK);  // the one partly outside stays
    m.GetParam(0, &v);
    EXPECT_EQ(v, 1.0f);
    // A segment that ends exactly at the range's end counts as inside. With no segment left,
    // GetParam falls back to the neutral value.
    EXPECT_EQ(m.FlushEnvelope(0, 0, 300), S_OK);
    m.GetParam(0, &v);
    EXPECT_EQ(v, 7.0f);
    EXPECT_EQ(m.AddEnvelope(0, 1, nullptr), E_POINTER);
    EXPECT_EQ(m.AddEnvelope(5, 1, &wild), E_INVALIDARG);
}

TEST_F(MediaParams, TablesTextsAndTimeFormats) {
    Manager t;
    // A table holds at most 32 parameters, so 33 is the smallest count refused.
    std::vector<ParamRecord> rows(33);
    EXPECT_EQ(t.InitParamTable(1, &GUID_TIME_REFERENCE, 0, 0, 33, rows.data()), E_INVALIDARG);
    EXPECT_EQ(t.InitParamTable(1, &GUID_TIME_REFERENCE, 1, 0, 1, rows.data()), E_INVALIDARG);
    EXPECT_EQ(t.InitParamTable(1, &GUID_TIME_REFERENCE, 0, 0, 32, rows.data()), S_OK);

    char16_t* text = nullptr;
    ASSERT_EQ(m.GetParamText(0, &text), S_OK);
    // Label, unit and enum text each end in a zero and one more zero closes the block: 7 + 6 + 7 +
    // 1 = 21 characters. The length is passed because the string would otherwise stop at the first
    // zero.
    const std::u16string expected(u"Param1\0units\0Param1\0\0", 21);
    EXPECT_EQ(std::u16string(text, 21), expected);
    // The text was allocated for the caller, who has to free it with the task allocator.
    CoTaskMemFree(text);

    EXPECT_EQ(m.SetTimeFormat(MEDIATYPE_Audio, 5), E_INVALIDARG);
    Guid format;
    // Set to 99 so that the 0 expected below must have been written by the call.
    MP_TIMEDATA data = 99;
    EXPECT_EQ(m.GetCurrentTimeFormat(&format, &data), S_OK);
    EXPECT_EQ(format, GUID_TIME_REFERENCE);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(m.SetTimeFormat(GUID_TIME_REFERENCE, 5), S_OK);
    m.GetCurrentTimeFormat(&format, &data);
    EXPECT_EQ(data, 0u);  // the time data is not stored
}

TEST_F(MediaParams, ACopyHasTheSegmentsInOrderButFollowsNoEnvelope) {
    const MP_ENVELOPE_SEGMENT s[] = {segment(0, 100, 0, 10, MP_CURVE_LINEAR), segment(200, 300, 20, 30, MP_CURVE_LINEAR)};
    ASSERT_EQ(m.AddEnvelope(0, 2, s), S_OK);
    Manager copy;
    // One row only, so the count of 2 after CopyFrom shows that the source's table replaces the
    // copy's own.
    const ParamRecord row = record(0);
    ASSERT_EQ(copy.InitParamTable(1, &GUID_TIME_REFERENCE, 0, 0, 1, &row), S_OK);
    ASSERT_EQ(copy.CopyFrom(m), S_OK);
    std::uint32_t count = 0;
    copy.GetParamCount(&count);
    EXPECT_EQ(count, 2u);
    // The times fall inside the first segment, between the two, inside the second and past both,
    // giving 5, 10, 25 and 30. Copied in reverse order, the segment 0..100 would be found first
    // and time 250 would give 10.
    for (REFERENCE_TIME t : {50, 150, 250, 400}) {
        MP_DATA a = 0, b = 0;
        m.ParamValueAt(0, t, &a);
        copy.ParamValueAt(0, t, &b);
        EXPECT_EQ(a, b) << t;
    }
    EXPECT_EQ(copy.activeParams(), 0u);
}

}  // namespace
}  // namespace cx
