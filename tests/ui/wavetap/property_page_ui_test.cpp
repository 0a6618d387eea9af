// The effect's property page shown in a Qt widget, both loaded from the
// shared library as a frame of the program would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include "platform/com_property_page.h"
#include "platform/com_server.h"
#include "platform/shared_library.h"
#include "ui/wavetap/qt_dialog_host.h"
#include "wavetap/wave_tap_interface.h"

namespace cx {
namespace {

// Loads the effect and its property page from the shared library through their class factories,
// then works the page with real Qt widgets. A value travels from the effect to the slider and edit
// box on activation, and back to the effect on Apply. The page has to be given its object before
// it is activated. Interface pointers must be released before the library is unloaded, since their
// code lives in it.
class PropertyPageWidget : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.load((programLibraryFolder() / "libwavetap.so").string())) << library.errorText();
        auto get = library.function<DllGetClassObjectFn>("DllGetClassObject");
        ASSERT_NE(get, nullptr);
        ComPtr<IClassFactory> effects, pages;
        ASSERT_EQ(get(CLSID_WaveTap, IClassFactory::kIid, effects.putVoid()), S_OK);
        ASSERT_EQ(get(CLSID_WaveTapProp, IClassFactory::kIid, pages.putVoid()), S_OK);
        ASSERT_EQ(effects->CreateInstance(nullptr, IWaveTap::kIid, tap.putVoid()), S_OK);
        ASSERT_EQ(pages->CreateInstance(nullptr, IPropertyPage::kIid, page.putVoid()), S_OK);
        // 37 is no end of the slider's range, so finding it there later proves that it came from
        // the effect.
        WaveTapParams start{37, 0};
        ASSERT_EQ(tap->SetAllParameters(&start), S_OK);
    }
    // This runs even when an assertion in SetUp failed, so either pointer may still be empty.
    void TearDown() override {
        page.reset();
        tap.reset();
    }

    SharedLibrary library;  // declared first: goes last
    ComPtr<IWaveTap> tap;
    ComPtr<IPropertyPage> page;
};

TEST_F(PropertyPageWidget, TheSliderShowsEditsAndAppliesTheEffectsValue) {
    QWidget frame;
    QtDialogHost host(&frame);
    IUnknown* objects[] = {tap.get()};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    const Rect rect{10, 20, 410, 190};
    ASSERT_EQ(page->Activate(&host, &rect, false), S_OK);
    ASSERT_EQ(page->Show(SW_SHOW), S_OK);
    ASSERT_EQ(host.dialogCount(), 1u);

    auto* slider = frame.findChild<QSlider*>();
    auto* edit = frame.findChild<QLineEdit*>();
    ASSERT_TRUE(slider && edit);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 37);
    EXPECT_EQ(edit->text(), "37.000");
    EXPECT_TRUE(edit->isReadOnly());
    bool labelled = false;
    for (auto* label : frame.findChildren<QLabel*>()) labelled = labelled || label->text() == "Slider1";
    EXPECT_TRUE(labelled);
    // S_FALSE is a success code too, so the test compares exact values instead of asking for
    // success.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // Dragging shows the value at once and makes the page dirty.
    slider->setSliderDown(true);
    slider->setSliderPosition(64);
    slider->setSliderDown(false);
    EXPECT_EQ(edit->text(), "64.000");
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    ASSERT_EQ(page->Apply(), S_OK);
    // Reading back from the effect itself shows that Apply passed the value on, not just that the
    // widgets agree.
    WaveTapParams now;
    ASSERT_EQ(tap->GetAllParameters(&now), S_OK);
    EXPECT_EQ(now.value, 64u);

    // Leaving the edit box puts its value, clamped, on the slider.
    edit->setText("250");
    // The event is sent directly, so the test does not depend on the edit box really having the
    // focus.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(edit, &out);
    EXPECT_EQ(edit->text(), "100.000");
    EXPECT_EQ(slider->value(), 100);

    ASSERT_EQ(page->Deactivate(), S_OK);
    EXPECT_EQ(host.dialogCount(), 0u);
    // Widgets given to deleteLater go only when their deferred delete events are delivered, and no
    // event loop runs here to do that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame.findChild<QSlider*>(), nullptr);
}

}  // namespace
}  // namespace cx
