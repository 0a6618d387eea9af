/*
 * Exercises the effect through its COM interfaces, with real files in a temporary folder. Stream
 * types are set, a file handle is attached through the parameter block, and audio then goes
 * through in place or by way of input and output buffers. The tests compare the bytes in the file,
 * the bytes left in the block and the banners in the log. Where a file is read back, the effect is
 * released first. The log path is set by a free function, not per object, so the fixture points it
 * into its own folder and clears it afterwards.
 */
#include "wavetap/wave_tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/com_stream.h"
#include "tests/support/temp_dir.h"
#include "tests/wavetap/effect_helpers.h"
#include "wavetap/wave_tap_module.h"

namespace cx {
namespace {

namespace fs = std::filesystem;
using test::MediaType;
using test::TypeSpec;

class WaveTap : public ::testing::Test {
protected:
    void SetUp() override {
        setWaveTapLogPath(dir / "log.txt");
        object = make();
    }
    // The object goes first: a writer that closes still adds a banner, which must land in this
    // test's log and not meet a cleared path.
    void TearDown() override {
        object.reset();
        setWaveTapLogPath({});
    }

    // The query adds a reference and the creation reference is then dropped, so the returned
    // pointer is left as the owner and a `reset()` destroys the effect.
    static ComPtr<IMediaObject> make() {
        CWaveTap* tap = CWaveTap::create(nullptr);
        ComPtr<IMediaObject> o;
        tap->innerUnknown()->QueryInterface(IMediaObject::kIid, o.putVoid());
        tap->innerUnknown()->Release();
        return o;
    }
    // The result holds its own reference; in calls such as `as<IWaveTap>(o)->...` the temporary
    // gives it back at the end of the statement.
    template <typename I>
    static ComPtr<I> as(const ComPtr<IMediaObject>& o) {
        ComPtr<I> i;
        EXPECT_EQ(o.as(i), S_OK);
        return i;
    }
    // Valid just for objects that came from CWaveTap, as the cast is unchecked. It adds no
    // reference, so the pointer must not be used after the last `reset()`.
    static CWaveTap* tapOf(const ComPtr<IMediaObject>& o) { return static_cast<CWaveTap*>(o.get()); }

    // Gives both ends the same type, since the input has to match the output. A failed ASSERT
    // leaves this helper but not the test that called it.
    static void setTypes(const ComPtr<IMediaObject>& o, const TypeSpec& spec) {
        MediaType t(spec);
        ASSERT_EQ(o->SetInputType(0, t.get(), 0), S_OK);
        ASSERT_EQ(o->SetOutputType(0, t.get(), 0), S_OK);
    }
    // Value and handle travel in one block, so attaching a file also sets the value, to 0 unless
    // one is given.
    static HRESULT attach(const ComPtr<IMediaObject>& o, HMMIO file, std::uint32_t value = 0) {
        WaveTapParams p{value, file};
        return as<IWaveTap>(o)->SetAllParameters(&p);
    }
    // The block is input and result at once; tests that compare afterwards keep a copy or build
    // the ramp again.
    static HRESULT process(const ComPtr<IMediaObject>& o, std::vector<std::uint8_t>& block) {
        return as<IMediaObjectInPlace>(o)->Process(static_cast<std::uint32_t>(block.size()), block.data(), 0, 0);
    }
    // Counts banners of 68 bytes (66 stars and two newlines), stepping over each whole match so
    // that none overlap. The size check catches any other text: three banners must make exactly
    // 204 bytes. A log that does not exist reads as empty and gives 0.
    int banners() const {
        std::ifstream in(dir / "log.txt");
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        const std::string banner = std::string(66, '*') + "\n\n";
        int n = 0;
        for (std::size_t at = 0; (at = text.find(banner, at)) != std::string::npos; at += banner.size()) ++n;
        EXPECT_EQ(static_cast<std::size_t>(n) * banner.size(), text.size()) << "only banners in the log";
        return n;
    }

    test::TempDir dir;
    ComPtr<IMediaObject> object;
};

TEST_F(WaveTap, SixteenBitStereoBlocksReachTheFileAndAreSilenced) {
    setTypes(object, {});
    test::HostFile file(dir / "out.raw");
    ASSERT_EQ(attach(object, file.handle()), S_OK);

    const auto ramp = test::rampBytes(4096);
    std::vector<std::uint8_t> block = ramp;
    EXPECT_EQ(process(object, block), S_OK);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));

    // A trailing incomplete frame is neither written nor zeroed.
    std::vector<std::uint8_t> odd = test::rampBytes(4098);
    // 4098 bytes are 1024 stereo frames of 4 bytes and 2 bytes over.
    EXPECT_EQ(process(object, odd), S_OK);
    EXPECT_TRUE(std::all_of(odd.begin(), odd.begin() + 4096, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(odd[4096], test::rampBytes(4098)[4096]);
    EXPECT_EQ(odd[4097], test::rampBytes(4098)[4097]);
    // Two blocks of 1024 whole frames: 4096 + 4096. The two odd bytes are not counted.
    EXPECT_EQ(tapOf(object)->writer()->bytesAppended(), 8192u);

    object.reset();  // the effect goes before its host closes the file
    const auto written = file.contents();
    ASSERT_EQ(written.size(), 8192u);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), written.begin()));
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), written.begin() + 4096));
}

TEST_F(WaveTap, AudioOfAnotherShapePassesUntouchedAndUnwritten) {
    // Each entry leaves 16-bit PCM stereo in one respect: channels, sample size or float samples.
    // The effect accepts all three as stream types and still does not capture them.
    const TypeSpec shapes[] = {
        {.channels = 1},
        {.bits = 8},
        {.tag = WAVE_FORMAT_IEEE_FLOAT, .bits = 32, .subtype = MEDIASUBTYPE_IEEE_FLOAT},
    };
    for (const TypeSpec& s : shapes) {
        // A new object for each shape, so that no type or writer carries over from the one before.
        ComPtr<IMediaObject> o = make();
        setTypes(o, s);
        test::HostFile file(dir / "shape.raw");
        ASSERT_EQ(attach(o, file.handle()), S_OK);
        std::vector<std::uint8_t> block = test::rampBytes(4096);
        EXPECT_EQ(process(o, block), S_OK);
        EXPECT_EQ(block, test::rampBytes(4096)) << s.channels << " channels, " << s.bits << " bits";
        o.reset();
        EXPECT_TRUE(file.contents().empty());
    }
}

TEST_F(WaveTap, WithoutAWriterNothingCapturesTheBlock) {
    setTypes(object, {});
    // No file was attached, so there is no writer; the call succeeds and the audio stays audible.
    std::vector<std::uint8_t> block = test::rampBytes(64);
    EXPECT_EQ(process(object, block), S_OK);
    EXPECT_EQ(block, test::rampBytes(64));
}

TEST_F(WaveTap, MediaTypeChecks) {
    // Each case changes little from the default type, so that one rule decides. For the block
    // align of 3, the byte rate is set to 3 x 44100 = 132300 to satisfy the byte rate rule; what
    // remains wrong is 3 against 2 x 16 / 8 = 4.
    struct Case {
        const char* name;
        TypeSpec spec;
        HRESULT expected;
    } cases[] = {
        {"16-bit stereo at 44100", {}, S_OK},
        {"16-bit stereo at 22050", {.rate = 22050}, S_OK},
        {"the tag is not matched with the subtype", {.bits = 32}, S_OK},
        {"12000 samples a second", {.rate = 12000}, DMO_E_TYPE_NOT_ACCEPTED},
        {"byte rate not block align x rate", {.byteRate = 1000}, DMO_E_TYPE_NOT_ACCEPTED},
        {"block align not channels x bits / 8", {.blockAlign = 3, .byteRate = 3 * 44100}, DMO_E_TYPE_NOT_ACCEPTED},
        {"24 bits", {.bits = 24}, DMO_E_TYPE_NOT_ACCEPTED},
        {"three channels", {.channels = 3}, DMO_E_TYPE_NOT_ACCEPTED},
        {"format tag 2", {.tag = 2}, DMO_E_TYPE_NOT_ACCEPTED},
        {"another subtype", {.subtype = MEDIATYPE_Audio}, DMO_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        // A type that was set restricts what the other side accepts, so each case starts from an
        // object without types.
        ComPtr<IMediaObject> o = make();
        MediaType t(c.spec);
        EXPECT_EQ(o->SetInputType(0, t.get(), 0), c.expected) << c.name;
        EXPECT_EQ(o->SetOutputType(0, t.get(), 0), c.expected) << c.name;
    }

    MediaType good({});
    MediaType shortBlock({});
    // Two bytes short of the 18 that a WaveFormatEx takes, although the block behind it is
    // complete.
    shortBlock.t.cbFormat = 16;
    MediaType noFormatType({});
    noFormatType.t.formattype = MEDIATYPE_Audio;
    EXPECT_EQ(object->SetInputType(0, shortBlock.get(), 0), DMO_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(object->SetInputType(0, noFormatType.get(), 0), DMO_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(object->SetInputType(0, nullptr, 0), E_POINTER);
    EXPECT_EQ(object->SetInputType(1, good.get(), 0), DMO_E_INVALIDSTREAMINDEX);
    // 4 is neither the test-only flag nor the clear flag.
    EXPECT_EQ(object->SetInputType(0, good.get(), 4), E_INVALIDARG);

    // With the output type set, the input must match it in the first 18 bytes.
    ASSERT_EQ(object->SetOutputType(0, good.get(), 0), S_OK);
    MediaType other({.rate = 48000});
    EXPECT_EQ(object->SetInputType(0, other.get(), 0), DMO_E_TYPE_NOT_ACCEPTED);
    // The refusal left nothing behind: the matching type still goes in.
    EXPECT_EQ(object->SetInputType(0, good.get(), 0), S_OK);
}

TEST_F(WaveTap, ATestOnlyQueryDoesNotChangeWhatIsCaptured) {
    MediaType stereo({});
    MediaType mono({.channels = 1});
    ASSERT_EQ(object->SetInputType(0, stereo.get(), 0), S_OK);
    // Asked before the output type is set; afterwards mono would be refused for not matching it,
    // and the test would prove nothing.
    EXPECT_EQ(object->SetInputType(0, mono.get(), DMO_SET_TYPEF_TEST_ONLY), S_OK);
    EXPECT_EQ(tapOf(object)->capturedChannels(), 2);
    ASSERT_EQ(object->SetOutputType(0, stereo.get(), 0), S_OK);
    test::HostFile file(dir / "out.raw");
    ASSERT_EQ(attach(object, file.handle()), S_OK);
    std::vector<std::uint8_t> block = test::rampBytes(400);
    EXPECT_EQ(process(object, block), S_OK);
    object.reset();
    // 400 bytes are 100 stereo frames. Had the mono query been kept, the block would have passed
    // by and the file would be empty.
    EXPECT_EQ(file.contents().size(), 400u);
}

TEST_F(WaveTap, ProcessingNeedsTheTypes) {
    std::vector<std::uint8_t> block(16);
    EXPECT_EQ(process(object, block), DMO_E_TYPE_NOT_SET);
    MediaType t({});
    ASSERT_EQ(object->SetInputType(0, t.get(), 0), S_OK);
    EXPECT_EQ(process(object, block), DMO_E_TYPE_NOT_SET);  // no output type yet
    ASSERT_EQ(object->SetOutputType(0, t.get(), 0), S_OK);
    EXPECT_EQ(process(object, block), S_OK);
    // Cleared after streaming began: refused, never read.
    ASSERT_EQ(object->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR), S_OK);
    // The clear flag is what allows the null type above; without it a null type is E_POINTER.
    EXPECT_EQ(process(object, block), DMO_E_TYPE_NOT_SET);
}

TEST_F(WaveTap, OfferedTypesAndFixedAnswers) {
    DMO_MEDIA_TYPE t{};
    // Two types are offered, at index 0 and 1.
    EXPECT_EQ(object->GetInputType(0, 2, &t), DMO_E_NO_MORE_ITEMS);
    // A null target asks whether the index exists, without fetching the type.
    EXPECT_EQ(object->GetInputType(0, 0, nullptr), S_OK);
    ASSERT_EQ(object->GetInputType(0, 1, &t), S_OK);
    EXPECT_EQ(t.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(t.subtype, MEDIASUBTYPE_IEEE_FLOAT);
    // With neither side set, the offer is a partial type: no format type, although `cbFormat`
    // already says 18.
    EXPECT_EQ(t.formattype, FORMAT_None);
    EXPECT_EQ(t.cbFormat, 18u);
    // Each successful call hands over a format block that the caller frees, here before `t` is
    // filled again.
    MoFreeMediaType(&t);
    MediaType out({.rate = 22050});
    ASSERT_EQ(object->SetOutputType(0, out.get(), 0), S_OK);
    ASSERT_EQ(object->GetInputType(0, 1, &t), S_OK);  // the output's type, for either index
    EXPECT_EQ(t.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(WaveFormatEx::read(t.pbFormat).samplesPerSecond, 22050u);
    MoFreeMediaType(&t);
    // The output's type is offered to the input but does not become its current type.
    EXPECT_EQ(object->GetInputCurrentType(0, &t), DMO_E_TYPE_NOT_SET);

    REFERENCE_TIME latency = 0;
    EXPECT_EQ(as<IMediaObjectInPlace>(object)->GetLatency(&latency), S_OK);
    // REFERENCE_TIME counts units of 100 ns, so 5 is half a microsecond.
    EXPECT_EQ(latency, 5);
    EXPECT_EQ(object->GetInputMaxLatency(0, &latency), S_OK);
    EXPECT_EQ(latency, 30);
    EXPECT_EQ(object->SetInputMaxLatency(0, 1), E_NOTIMPL);
    std::uint64_t size = 0;
    EXPECT_EQ(as<IPersistStream>(object)->GetSizeMax(&size), S_OK);
    // Two 32-bit words, the value and the handle, as in the saved state.
    EXPECT_EQ(size, 8u);
    std::uint32_t flags = 0, inputs = 0, outputs = 0;
    EXPECT_EQ(object->GetInputStreamInfo(0, &flags), S_OK);
    EXPECT_EQ(flags, 5u);
    EXPECT_EQ(object->GetStreamCount(&inputs, &outputs), S_OK);
    EXPECT_EQ(inputs + outputs, 2u);
    CAUUID pages;
    ASSERT_EQ(as<ISpecifyPropertyPages>(object)->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], CLSID_WaveTapProp);
    CoTaskMemFree(pages.pElems);

    // One object behind every interface; nothing else is offered.
    void* unknown = nullptr;
    // COM identity: asked for IUnknown, every interface of one object must give the same pointer.
    // Each query adds a reference, hence the two releases below.
    ASSERT_EQ(as<IWaveTap>(object)->QueryInterface(IUnknown::kIid, &unknown), S_OK);
    void* again = nullptr;
    ASSERT_EQ(as<IMediaParamInfo>(object)->QueryInterface(IUnknown::kIid, &again), S_OK);
    EXPECT_EQ(unknown, again);
    static_cast<IUnknown*>(unknown)->Release();
    static_cast<IUnknown*>(again)->Release();
    void* none = nullptr;
    EXPECT_EQ(object->QueryInterface(makeGuid("{00000003-0000-0000-C000-000000000046}"), &none), E_NOINTERFACE);
}

TEST_F(WaveTap, TheParameterTravelsAsAnUnsignedWord) {
    auto tap = as<IWaveTap>(object);
    auto params = as<IMediaParams>(object);
    // The word is held as a float of 24 significant bits. 3000000000 is beyond a signed word but a
    // multiple of 256, the float spacing at that size, so it returns exactly. 0xFFFFFFFF rounds up
    // to 4294967296, one more than a word can hold, and comes back as 0.
    struct Case {
        std::uint32_t word;
        float value;
        std::uint32_t back;
    } cases[] = {{37, 37.0f, 37}, {3000000000u, 3000000000.0f, 3000000000u}, {0xFFFFFFFFu, 4294967296.0f, 0}};
    for (const Case& c : cases) {
        WaveTapParams p{c.word, 0};
        ASSERT_EQ(tap->SetAllParameters(&p), S_OK);
        MP_DATA v = 0;
        ASSERT_EQ(params->GetParam(0, &v), S_OK);
        EXPECT_EQ(v, c.value);
        // Filled with values no case expects, so that a field left unwritten shows.
        WaveTapParams out{1, 0xABCD};
        ASSERT_EQ(tap->GetAllParameters(&out), S_OK);
        EXPECT_EQ(out.value, c.back);
        EXPECT_EQ(out.waveFile, 0xABCDu);  // the handle word is not written
    }
    EXPECT_EQ(params->SetParam(1, 5), E_INVALIDARG);
    EXPECT_EQ(tap->GetAllParameters(nullptr), E_POINTER);
}

TEST_F(WaveTap, SavedStateIsTheValueWithAHandleOfNone) {
    auto persist = as<IPersistStream>(object);
    // A new object counts as dirty before anything has been saved.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    Guid clsid;
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_WaveTap);

    setTypes(object, {});
    test::HostFile file(dir / "out.raw");
    ASSERT_EQ(attach(object, file.handle(), 42), S_OK);
    ComPtr<IStream> saved = createMemoryStream();
    ASSERT_EQ(persist->Save(saved.get(), true), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    // 42 in little-endian order, then a zero handle word, although a file is attached at this
    // moment.
    EXPECT_EQ(memoryStreamBytes(saved.get()), (std::vector<std::uint8_t>{42, 0, 0, 0, 0, 0, 0, 0}));
    // Room for 5 of the 8 bytes, so the write cannot complete and Save has to report it.
    ComPtr<IStream> full = createMemoryStream({}, 5);
    EXPECT_EQ(persist->Save(full.get(), true), E_FAIL);

    // Too short: refused, nothing changes.
    ComPtr<IStream> shortStream = createMemoryStream({9, 0, 0, 0});
    // The four bytes of the value are there, but without the handle word the 9 is not taken over.
    EXPECT_EQ(persist->Load(shortStream.get()), E_FAIL);
    WaveTapParams p;
    as<IWaveTap>(object)->GetAllParameters(&p);
    EXPECT_EQ(p.value, 42u);

    // A loaded handle word never reaches a file; the attached file stays.
    const HMMIO stray = file.handle() + 7;
    // The value 61, then a handle word seven away from the attached one, so that using it would
    // show.
    ComPtr<IStream> loaded = createMemoryStream({61, 0, 0, 0, static_cast<std::uint8_t>(stray), 0, 0, 0});
    EXPECT_EQ(as<IWaveTap>(object)->SetAllParameters(nullptr), E_POINTER);
    // No change has been accepted since the object was last clean, yet it is dirty here, which
    // lets the next check show that a successful load makes it clean.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    EXPECT_EQ(persist->Load(loaded.get()), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    as<IWaveTap>(object)->GetAllParameters(&p);
    EXPECT_EQ(p.value, 61u);
    ASSERT_NE(tapOf(object)->writer(), nullptr);
    EXPECT_EQ(tapOf(object)->writer()->handle(), file.handle());
    std::vector<std::uint8_t> block = test::rampBytes(8);
    EXPECT_EQ(process(object, block), S_OK);
    object.reset();
    // Two frames, written through the file attached before the load.
    EXPECT_EQ(file.contents().size(), 8u);
}

TEST_F(WaveTap, AClonesTypesAndParameterButNotTheFile) {
    MediaType input({});
    // The output type is left unset on purpose: the clone must copy that state too.
    ASSERT_EQ(object->SetInputType(0, input.get(), 0), S_OK);
    test::HostFile file(dir / "out.raw");
    ASSERT_EQ(attach(object, file.handle(), 23), S_OK);
    // A straight line from 0 at time 0 to 80 at time 100. The clone reads 80, the end value, and
    // not the 23 set with the file.
    const MP_ENVELOPE_SEGMENT s{0, 100, 0, 80, MP_CURVE_LINEAR, 0};
    ASSERT_EQ(as<IMediaParams>(object)->AddEnvelope(0, 1, &s), S_OK);

    ComPtr<IMediaObjectInPlace> clone;
    ASSERT_EQ(as<IMediaObjectInPlace>(object)->Clone(clone.put()), S_OK);
    ComPtr<IMediaObject> copy;
    ASSERT_EQ(clone.as(copy), S_OK);
    DMO_MEDIA_TYPE t{};
    ASSERT_EQ(copy->GetInputCurrentType(0, &t), S_OK);
    MoFreeMediaType(&t);
    EXPECT_EQ(copy->GetOutputCurrentType(0, &t), DMO_E_TYPE_NOT_SET);
    EXPECT_EQ(tapOf(copy)->writer(), nullptr);
    MP_DATA v = 0;
    ASSERT_EQ(as<IMediaParams>(copy)->GetParam(0, &v), S_OK);
    EXPECT_EQ(v, 80.0f);  // the envelope came along

    // With both types set to a shape that is captured, the lack of a writer is the one reason left
    // for the block to stay unchanged.
    ASSERT_EQ(copy->SetOutputType(0, input.get(), 0), S_OK);
    std::vector<std::uint8_t> block = test::rampBytes(64);
    EXPECT_EQ(clone->Process(64, block.data(), 0, 0), S_OK);
    EXPECT_EQ(block, test::rampBytes(64));
    EXPECT_EQ(as<IMediaObjectInPlace>(object)->Clone(nullptr), E_POINTER);
    // `clone` and `copy` hold the same object, so both must go before it is destroyed.
    clone.reset();
    copy.reset();
    object.reset();
    EXPECT_TRUE(file.contents().empty());
}

TEST_F(WaveTap, EveryWriterLifeIsMarkedInTheLog) {
    setTypes(object, {});
    test::HostFile file(dir / "out.raw");
    ASSERT_EQ(attach(object, file.handle()), S_OK);
    EXPECT_EQ(banners(), 1);
    ASSERT_EQ(attach(object, file.handle()), S_OK);  // the old writer closes, a new one opens
    // Attaching the same handle again is not skipped: one banner for the close and one for the
    // open, 1 + 2 = 3.
    EXPECT_EQ(banners(), 3);
    object.reset();
    EXPECT_EQ(banners(), 4);

    // With the log's folder missing the capture works and no log appears.
    setWaveTapLogPath(dir / "missing" / "log.txt");
    // A new object, so its writer opens and closes entirely under the unreachable path.
    ComPtr<IMediaObject> o = make();
    setTypes(o, {});
    ASSERT_EQ(attach(o, file.handle()), S_OK);
    std::vector<std::uint8_t> block = test::rampBytes(32);
    EXPECT_EQ(process(o, block), S_OK);
    o.reset();
    EXPECT_FALSE(fs::exists(dir / "missing"));
    // Just this last block: the earlier writers opened and closed without receiving audio.
    EXPECT_EQ(file.contents().size(), 32u);
}

TEST_F(WaveTap, TheBufferedPathCapturesInPiecesAndPassesOtherAudio) {
    setTypes(object, {});
    test::HostFile file(dir / "out.raw");
    ASSERT_EQ(attach(object, file.handle()), S_OK);
    ComPtr<IMediaBuffer> in = createMediaBuffer(4098);
    std::uint8_t* data = nullptr;
    in->GetBufferAndLength(&data, nullptr);
    const auto ramp = test::rampBytes(4098);
    std::copy(ramp.begin(), ramp.end(), data);
    // The copied bytes count once the length says so; room in the buffer alone is not data.
    in->SetLength(4098);
    // The flag marks the time 1000 as valid, and the outputs are stamped from it.
    ASSERT_EQ(object->ProcessInput(0, in.get(), DMO_INPUT_DATA_BUFFERF_TIME, 1000, 0), S_OK);
    std::uint32_t status = 0;
    EXPECT_EQ(object->GetInputStatus(0, &status), S_OK);
    EXPECT_EQ(status, 0u);  // holding a buffer: not accepting
    EXPECT_EQ(object->ProcessInput(0, in.get(), 0, 0, 0), DMO_E_NOTACCEPTING);

    ComPtr<IMediaBuffer> out = createMediaBuffer(2048);
    DMO_OUTPUT_DATA_BUFFER o{out.get()};
    // The output has room for 2048 of the 4098 bytes, so the rest stays held and the incomplete
    // flag is set.
    ASSERT_EQ(object->ProcessOutput(0, 1, &o, &status), S_OK);
    EXPECT_TRUE(o.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);
    EXPECT_EQ(o.rtTimestamp, 1000);
    std::uint32_t length = 0;
    out->GetBufferAndLength(&data, &length);
    EXPECT_EQ(length, 2048u);
    EXPECT_TRUE(std::all_of(data, data + length, [](std::uint8_t b) { return b == 0; }));

    // Emptied by hand so that the second piece has the full 2048 bytes of room.
    out->SetLength(0);
    ASSERT_EQ(object->ProcessOutput(0, 1, &o, &status), S_OK);
    EXPECT_FALSE(o.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);
    // 44100 frames of 4 bytes are 176400 bytes a second. The 2048 bytes already delivered last
    // 116099 units of 100 ns, cut to a whole number, so the second piece starts at 117099.
    EXPECT_EQ(o.rtTimestamp, 1000 + 2048 * 10000000LL / 176400);
    EXPECT_EQ(object->GetInputStatus(0, &status), S_OK);
    EXPECT_EQ(status, DMO_INPUT_STATUSF_ACCEPT_DATA);  // the trailing half frame went with the buffer
    // Nothing is held any more, which is S_FALSE and not an error.
    EXPECT_EQ(object->ProcessOutput(0, 1, &o, &status), S_FALSE);
    EXPECT_EQ(object->ProcessOutput(0, 2, &o, &status), E_INVALIDARG);

    // Audio the effect does not capture passes through into the output.
    ComPtr<IMediaObject> mono = make();
    setTypes(mono, {.channels = 1});
    // The same input buffer serves again: capturing silenced the output and left the input intact,
    // or the comparison with the ramp below would fail.
    ASSERT_EQ(mono->ProcessInput(0, in.get(), 0, 0, 0), S_OK);
    // Larger than the input, so one call passes all 4098 bytes; in mono they are 2049 whole frames
    // of 2 bytes.
    ComPtr<IMediaBuffer> monoOut = createMediaBuffer(8192);
    DMO_OUTPUT_DATA_BUFFER m{monoOut.get()};
    ASSERT_EQ(mono->ProcessOutput(0, 1, &m, &status), S_OK);
    monoOut->GetBufferAndLength(&data, &length);
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), ramp);

    object.reset();
    const auto written = file.contents();
    // Both pieces of 2048 bytes, one directly after the other, without the two odd bytes.
    ASSERT_EQ(written.size(), 4096u);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), ramp.begin()));
}

}  // namespace
}  // namespace cx
