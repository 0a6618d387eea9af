// The shared library as the program loads it: its entry points, its
// registration in the registry store and its unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com_dmo_registry.h"
#include "platform/com_registrar.h"
#include "platform/com_server.h"
#include "platform/shared_library.h"
#include "tests/support/temp_dir.h"
#include "tests/wavetap/effect_helpers.h"
#include "wavetap/wave_tap_interface.h"

namespace cx {
namespace {

namespace fs = std::filesystem;

const fs::path kLibrary = programLibraryFolder() / "libwavetap.so";
const std::string kEffectKey = "CLSID\\{29020fe0-3833-4be2-a7f0-42841d4b45f0}";
const std::string kPageKey = "CLSID\\{d5ab8976-a067-4d86-a934-5d1860e1d271}";

// A store or key that cannot be opened counts as missing.
bool keyExists(const std::string& path) {
    RegistryKey classes, key;
    return openClassesRoot(classes, false) == kRegistryOk &&
           classes.openSubKey(path, RegistryAccess::Read, key) == kRegistryOk;
}

// Gives empty text when the key cannot be opened, so use keyExists to check that a key is gone.
std::string value(const std::string& path, const std::string& name = "") {
    RegistryKey classes, key;
    std::string text;
    if (openClassesRoot(classes, false) == kRegistryOk && classes.openSubKey(path, RegistryAccess::Read, key) == kRegistryOk)
        key.readString(name, text);
    return text;
}

// Whether the library is mapped into the process at all.
bool libraryMapped() {
    // RTLD_NOLOAD loads nothing, but on success it still adds a reference. Without the dlclose the
    // check itself would keep the library mapped.
    void* h = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h) ::dlclose(h);
    return h != nullptr;
}

// Holds its own load of the library, separate from the one made through CoCreateInstance. Members
// are destroyed in reverse order, so the library is let go before the temporary home that holds
// the registry store is removed.
class WaveTapLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test calls a null entry
        // point.
        ASSERT_TRUE(library.load(kLibrary.string())) << library.errorText();
        registerServer = library.function<DllRegisterServerFn>("DllRegisterServer");
        unregisterServer = library.function<DllUnregisterServerFn>("DllUnregisterServer");
        getClassObject = library.function<DllGetClassObjectFn>("DllGetClassObject");
        canUnloadNow = library.function<DllCanUnloadNowFn>("DllCanUnloadNow");
        ASSERT_TRUE(registerServer && unregisterServer && getClassObject && canUnloadNow);
    }
    // Runs before the members are destroyed and also after a failed test, so the next test does
    // not start with a server left loaded by this one.
    void TearDown() override { CoFreeUnusedLibraries(); }

    test::TempHome home;
    SharedLibrary library;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

TEST_F(WaveTapLibrary, RegistrationWritesAndRemovesTheClassEntries) {
    ASSERT_EQ(registerServer(), S_OK);
    ASSERT_EQ(registerServer(), S_OK);  // twice: one clean set
    EXPECT_EQ(value(kEffectKey), "CWaveTap Class");
    EXPECT_EQ(value(kEffectKey + "\\InprocServer32"), kLibrary.string());
    EXPECT_EQ(value(kEffectKey + "\\InprocServer32", "ThreadingModel"), "Both");
    EXPECT_EQ(value(kEffectKey + "\\ProgID"), "DMO.WaveTap.1");
    EXPECT_EQ(value(kEffectKey + "\\VersionIndependentProgID"), "DMO.WaveTap");
    // A lookup by the plain name goes through CurVer to the versioned name, whose CLSID key leads
    // to the class.
    EXPECT_EQ(value("DMO.WaveTap\\CurVer"), "DMO.WaveTap.1");
    EXPECT_EQ(value("DMO.WaveTap.1\\CLSID"), "{29020fe0-3833-4be2-a7f0-42841d4b45f0}");
    EXPECT_EQ(value(kPageKey), "CWaveTapProp Class");
    EXPECT_EQ(value(kPageKey + "\\InprocServer32"), kLibrary.string());
    EXPECT_EQ(value("DMO.WaveTapProp\\CLSID"), "{d5ab8976-a067-4d86-a934-5d1860e1d271}");
    // One entry after two registrations: the second replaces the first. The size checks are
    // ASSERTs because the lines after them index element 0.
    const auto effects = DMOEnum(DMOCATEGORY_AUDIO_EFFECT);
    ASSERT_EQ(effects.size(), 1u);
    EXPECT_EQ(effects[0].name, "WaveTap");
    EXPECT_EQ(effects[0].clsid, CLSID_WaveTap);
    ASSERT_EQ(effects[0].inputTypes.size(), 1u);
    ASSERT_EQ(effects[0].outputTypes.size(), 1u);
    EXPECT_EQ(effects[0].inputTypes[0].type, MEDIATYPE_Audio);
    EXPECT_EQ(effects[0].outputTypes[0].subtype, MEDIASUBTYPE_PCM);

    ASSERT_EQ(unregisterServer(), S_OK);
    for (const char* key : {"DMO.WaveTap.1", "DMO.WaveTap", "DMO.WaveTapProp.1", "DMO.WaveTapProp"})
        EXPECT_FALSE(keyExists(key)) << key;
    EXPECT_FALSE(keyExists(kEffectKey));
    EXPECT_FALSE(keyExists(kPageKey));
    // Only the library's own keys go; their parent is shared with other classes and has to stay.
    EXPECT_TRUE(keyExists("CLSID"));
    EXPECT_TRUE(DMOEnum(DMOCATEGORY_AUDIO_EFFECT).empty());
}

TEST_F(WaveTapLibrary, RegistrationFailsWhereTheStoreCannotBeWritten) {
    fs::create_directories(home.configHome() / "Quillmark");
    // Without the write permission nothing can be created in the store's folder. This needs an
    // ordinary user, since root is not held back by permission bits.
    fs::permissions(home.configHome() / "Quillmark", fs::perms::owner_read | fs::perms::owner_exec);
    // EXPECT and not ASSERT, so that the permissions are restored even on failure and the
    // temporary home can be deleted.
    EXPECT_TRUE(failed(registerServer()));
    fs::permissions(home.configHome() / "Quillmark", fs::perms::owner_all);
}

TEST_F(WaveTapLibrary, ClassFactoriesAndTheLockCount) {
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(getClassObject(makeGuid("{00000000-1111-2222-3333-444444444444}"), IClassFactory::kIid, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(getClassObject(CLSID_WaveTap, IClassFactory::kIid, nullptr), E_POINTER);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(getClassObject(CLSID_WaveTap, IClassFactory::kIid, factory.putVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);  // holding a factory does not lock the library

    ComPtr<IWaveTap> tap;
    ASSERT_EQ(factory->CreateInstance(nullptr, IWaveTap::kIid, tap.putVoid()), S_OK);
    // A live object holds the library just as LockServer(true) does further down; either alone
    // makes the answer S_FALSE.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    tap.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
    factory->LockServer(true);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    factory->LockServer(false);
    EXPECT_EQ(canUnloadNow(), S_OK);

    // Aggregated: only IUnknown may be asked for, and the outer object's
    // count keeps the inner interfaces alive.
    struct Outer final : IUnknown {
        HRESULT QueryInterface(const Guid&, void**) override { return E_NOINTERFACE; }
        std::uint32_t AddRef() override { return ++refs; }
        std::uint32_t Release() override { return --refs; }
        std::uint32_t refs = 1;
    } outer;
    EXPECT_EQ(factory->CreateInstance(&outer, IWaveTap::kIid, tap.putVoid()), CLASS_E_NOAGGREGATION);
    ComPtr<IUnknown> inner;
    ASSERT_EQ(factory->CreateInstance(&outer, IUnknown::kIid, inner.putVoid()), S_OK);
    // The IWaveTap interface passes its counting on to outer, which goes from 1 to 2; the
    // reference held by inner is not counted there.
    ASSERT_EQ(inner.as(tap), S_OK);
    EXPECT_EQ(outer.refs, 2u);
    tap.reset();
    EXPECT_EQ(outer.refs, 1u);
    // Releasing tap lowered only outer's count. The object lives until inner, which has its own
    // count, is released.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    inner.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);

    ComPtr<IClassFactory> pages;
    ASSERT_EQ(getClassObject(CLSID_WaveTapProp, IClassFactory::kIid, pages.putVoid()), S_OK);
    ComPtr<IUnknown> page;
    ASSERT_EQ(pages->CreateInstance(nullptr, IUnknown::kIid, page.putVoid()), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    page.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// The object made through the registration writes into a file that the
// program opened, through the program's file table, and the library goes
// away once nothing of it is in use.
TEST_F(WaveTapLibrary, ObjectsMadeThroughTheRegistrationCaptureIntoTheHostsFile) {
    // CoCreateInstance finds the library through these entries, so registration has to come first.
    ASSERT_EQ(registerServer(), S_OK);
    test::TempDir dir;
    test::HostFile file(dir / "out.raw");
    {
        // The inner block releases all three interfaces at its end; the library cannot be unloaded
        // while one of them is held.
        ComPtr<IMediaObject> effect;
        ASSERT_EQ(CoCreateInstance(CLSID_WaveTap, nullptr, IMediaObject::kIid, effect.putVoid()), S_OK);
        EXPECT_TRUE(isServerLoaded(kLibrary));
        test::MediaType type({});
        ASSERT_EQ(effect->SetInputType(0, type.get(), 0), S_OK);
        ASSERT_EQ(effect->SetOutputType(0, type.get(), 0), S_OK);
        ComPtr<IWaveTap> tap;
        ASSERT_EQ(effect.as(tap), S_OK);
        WaveTapParams params{0, file.handle()};
        ASSERT_EQ(tap->SetAllParameters(&params), S_OK);
        ComPtr<IMediaObjectInPlace> inPlace;
        ASSERT_EQ(effect.as(inPlace), S_OK);
        // 1024 bytes are 256 frames of the default type, 2 channels of 16 bits or 4 bytes a frame.
        // Process works in place: the input goes to the file and the block comes back as zeros.
        std::vector<std::uint8_t> block = test::rampBytes(1024);
        ASSERT_EQ(inPlace->Process(1024, block.data(), 0, 0), S_OK);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; }));
        CoFreeUnusedLibraries();
        EXPECT_TRUE(isServerLoaded(kLibrary));  // still in use
    }
    // contents() closes the file before reading it. The ramp is built again because the block has
    // been overwritten.
    EXPECT_EQ(file.contents(), test::rampBytes(1024));

    ASSERT_EQ(unregisterServer(), S_OK);
    // The library is held twice, by the COM runtime and by the fixture. This call drops the first
    // hold, now that no object is left, and unload() drops the second; only then is it unmapped.
    // The entry points fetched in SetUp must not be called after that.
    CoFreeUnusedLibraries();
    EXPECT_FALSE(isServerLoaded(kLibrary));
    library.unload();
    EXPECT_FALSE(libraryMapped());
}

}  // namespace
}  // namespace cx
