/*
 * Drives the property page the way a host frame would: bind an object, activate into a fake
 * parent, deliver dialog messages, apply, deactivate. The recording effect and the recording site
 * are plain fixture members, so the page's reference counting frees neither of them. Results are
 * read in three places: the fake dialog's controls, the blocks the effect received and the flags
 * the site received. The last case binds a real effect in place of the recording one.
 */
#include "wavetap/wave_tap_prop.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/wavetap/dialog_fakes.h"
#include "wavetap/wave_tap.h"
#include "wavetap/wave_tap_module.h"

namespace cx {
namespace {

// An effect stand-in that records the blocks it is given.
class RecordingTap final : public IWaveTap {
public:
    HRESULT QueryInterface(const Guid& iid, void** object) override {
        if (iid == IUnknown::kIid || iid == IWaveTap::kIid) {
            *object = this;
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counted but not acted on: the object is a fixture member, so a count of zero destroys
    // nothing.
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    // The block is copied before the answer is returned, so a call made to fail through `answer`
    // is recorded too.
    HRESULT SetAllParameters(const WaveTapParams* p) override {
        sent.push_back(*p);
        return answer;
    }
    // Writes the value alone; the caller's `waveFile` keeps whatever it held.
    HRESULT GetAllParameters(WaveTapParams* p) override {
        p->value = value;
        return S_OK;
    }
    std::vector<WaveTapParams> sent;
    std::uint32_t value = 37;
    HRESULT answer = S_OK;
    std::uint32_t refs = 1;
};

class Site final : public IPropertyPageSite {
public:
    HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
    // Fixed answers will do, since a site here lives as a fixture member or a local and is not
    // freed by its count.
    std::uint32_t AddRef() override { return 2; }
    std::uint32_t Release() override { return 1; }
    HRESULT OnStatusChange(std::uint32_t flags) override {
        changes.push_back(flags);
        return S_OK;
    }
    std::vector<std::uint32_t> changes;
};

class PropertyPage : public ::testing::Test {
protected:
    void SetUp() override {
        CWaveTapProp* made = CWaveTapProp::create(nullptr);
        ASSERT_NE(made, nullptr);
        // The query has to come before the release: it gives `page` a reference of its own, and
        // the one from creation can then go.
        made->innerUnknown()->QueryInterface(IPropertyPage::kIid, page.putVoid());
        made->innerUnknown()->Release();
        page->SetPageSite(&site);
    }
    // Binds before activating, so that the dialog finds the effect's value when it initialises.
    // The reference belongs to the fake parent's latest dialog.
    test::FakeDialog& open() {
        IUnknown* objects[] = {&tap};
        EXPECT_EQ(page->SetObjects(1, objects), S_OK);
        EXPECT_EQ(page->Activate(&parent, nullptr, false), S_OK);
        return parent.last();
    }

    // Members are destroyed in reverse order: `page` is declared last, so it lets go while the
    // effect, site and parent still exist.
    RecordingTap tap;
    Site site;
    test::FakeParent parent;
    ComPtr<IPropertyPage> page;
};

TEST_F(PropertyPage, OpensOnTheEffectsValueAndAppliesTheTruncatedSliderValue) {
    test::FakeDialog& dialog = open();
    EXPECT_EQ(parent.initResult, 1);
    EXPECT_EQ(dialog.control(kSliderTrackbarId).position, 37);
    EXPECT_EQ(dialog.control(kSliderEditId).text, "37.000");
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // The user drags the slider: the page turns dirty and tells its site once.
    dialog.control(kSliderTrackbarId).position = 62;
    dialog.deliver(WM_HSCROLL, makeWParam(TB_THUMBTRACK, 62), handleParam(&dialog.control(kSliderTrackbarId)));
    dialog.deliver(WM_HSCROLL, makeWParam(TB_ENDTRACK, 62), handleParam(&dialog.control(kSliderTrackbarId)));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_EQ(site.changes, std::vector<std::uint32_t>{PROPPAGESTATUS_DIRTY});

    // The text changes without a notification, so Apply has to read the control itself. 62.7 is
    // cut to 62, where rounding would give 63.
    dialog.control(kSliderEditId).text = "62.7";
    EXPECT_EQ(page->Apply(), S_OK);
    ASSERT_EQ(tap.sent.size(), 1u);
    EXPECT_EQ(tap.sent[0].value, 62u);
    EXPECT_EQ(tap.sent[0].waveFile, 0u);  // applying also detaches the wave file
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);  // the same block again
    ASSERT_EQ(tap.sent.size(), 2u);
    EXPECT_EQ(tap.sent[1].value, 62u);
    EXPECT_EQ(site.changes.size(), 1u);  // the site is not told of the clean state

    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_TRUE(dialog.destroyed);
}

TEST_F(PropertyPage, AFailedApplyKeepsThePageDirty) {
    test::FakeDialog& dialog = open();
    // Leaving the edit field is enough to turn the page dirty, even with its text unchanged.
    dialog.deliver(WM_COMMAND, makeWParam(kSliderEditId, EN_KILLFOCUS), handleParam(&dialog.control(kSliderEditId)));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    // The effect's error comes back from Apply as it is, and the dirty state survives for another
    // attempt.
    tap.answer = E_FAIL;
    EXPECT_EQ(page->Apply(), E_FAIL);
    EXPECT_EQ(page->IsPageDirty(), S_OK);
}

TEST_F(PropertyPage, WithoutOneEffectThePageStaysUnconnected) {
    // Both entries are usable effects, so it is the count of two that is refused.
    IUnknown* two[] = {&tap, &tap};
    EXPECT_EQ(page->SetObjects(2, two), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);

    // An object without the custom interface: the query's error, nothing bound.
    Site notATap;
    // Site answers every query with E_NOINTERFACE, which makes it a handy wrong object.
    IUnknown* wrong[] = {&notATap};
    EXPECT_EQ(page->SetObjects(1, wrong), E_NOINTERFACE);
    // Activation works without an effect, but the slider is sent no messages and scrolling it does
    // not turn the page dirty.
    ASSERT_EQ(page->Activate(&parent, nullptr, false), S_OK);
    test::FakeDialog& dialog = parent.last();
    EXPECT_EQ(dialog.control(kSliderTrackbarId).messages, 0);
    dialog.deliver(WM_HSCROLL, makeWParam(TB_THUMBTRACK, 1), handleParam(&dialog.control(kSliderTrackbarId)));
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
}

TEST_F(PropertyPage, PageInformationComesFromTheLibrarysResources) {
    PROPPAGEINFO info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"WaveTap");
    EXPECT_EQ(std::u16string(info.pszDocString), u"WaveTap Property Page");
    EXPECT_EQ(std::u16string(info.pszHelpFile), u"WaveTap Property Page");
    EXPECT_EQ(info.width, dialogUnitsToPixelsX(271));
    EXPECT_EQ(info.height, dialogUnitsToPixelsY(105));
    EXPECT_EQ(info.dwHelpContext, 0u);
    // The three strings are the caller's to free, each with the COM task allocator.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
}

TEST_F(PropertyPage, WorksOnTheRealEffect) {
    CWaveTap* made = CWaveTap::create(nullptr);
    // `adopt` takes over the creation reference, so no separate release follows as it does in
    // SetUp.
    ComPtr<IUnknown> effect = ComPtr<IUnknown>::adopt(made->innerUnknown());
    WaveTapParams start{12, 0};
    ComPtr<IWaveTap> tapOfEffect;
    ASSERT_EQ(effect.as(tapOfEffect), S_OK);
    // Set before the page is bound, so the slider can open on 12.
    tapOfEffect->SetAllParameters(&start);
    IUnknown* objects[] = {effect.get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(page->Activate(&parent, nullptr, false), S_OK);
    test::FakeDialog& dialog = parent.last();
    EXPECT_EQ(dialog.control(kSliderTrackbarId).position, 12);
    // The slider still stands at 12; 88 reaching the effect shows that Apply takes the edit
    // field's text.
    dialog.control(kSliderEditId).text = "88";
    EXPECT_EQ(page->Apply(), S_OK);
    WaveTapParams now;
    tapOfEffect->GetAllParameters(&now);
    EXPECT_EQ(now.value, 88u);
    page.reset();  // the page releases its connection
}

}  // namespace
}  // namespace cx
