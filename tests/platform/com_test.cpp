/*
 * Checks the COM layer in four areas: GUID text and bytes, the memory stream, registry scripts and
 * key trees, and the registration, listing and creation of classes. The registry tests share a
 * fixture that owns a temporary home and reads keys back through the classes root, so they judge a
 * script by what it leaves in the store. One script serves several of them: it is registered,
 * registered again over stale keys, unregistered, refused by the file system, and pointed at a
 * library that does not exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/com_dmo.h"
#include "platform/com_dmo_registry.h"
#include "platform/com_registrar.h"
#include "platform/com_server.h"
#include "platform/com_stream.h"
#include "platform/registry.h"
#include "platform/saving_temporary.h"
#include "tests/support/temp_dir.h"

namespace cx {
namespace {

TEST(ComGuid, TextAndStoredBytes) {
    // constexpr makes the compiler evaluate makeGuid, so this line also proves that it works in
    // constant expressions.
    constexpr Guid g = makeGuid("{29020FE0-3833-4BE2-A7F0-42841D4B45F0}");
    EXPECT_EQ(guidToString(g), "{29020FE0-3833-4BE2-A7F0-42841D4B45F0}");
    EXPECT_EQ(guidToString(g, true), "{29020fe0-3833-4be2-a7f0-42841d4b45f0}");
    Guid parsed;
    // The parser takes the text without braces and in either letter case.
    ASSERT_TRUE(parseGuid("29020fe0-3833-4be2-a7f0-42841d4b45f0", parsed));
    EXPECT_EQ(parsed, g);
    // The first three fields are stored little-endian, the last eight bytes as they stand.
    std::uint8_t bytes[16];
    guidToBytes(g, bytes);
    // The field 29020FE0 becomes E0 0F 02 29 and 3833 becomes 33 38, while A7F0 and what follows
    // keep their order.
    const std::uint8_t expected[16] = {0xE0, 0x0F, 0x02, 0x29, 0x33, 0x38, 0xE2, 0x4B,
                                       0xA7, 0xF0, 0x42, 0x84, 0x1D, 0x4B, 0x45, 0xF0};
    EXPECT_TRUE(std::equal(bytes, bytes + 16, expected));
    EXPECT_EQ(guidFromBytes(bytes), g);

    // Besides the empty text: a missing closing brace, a G among the hex digits, a plus where a
    // hyphen belongs, and a last group one digit short.
    for (const char* bad : {"", "{29020FE0-3833-4BE2-A7F0-42841D4B45F0", "{29020FE0-3833-4BE2-A7F0-42841D4B45FG}",
                            "29020FE0+3833-4BE2-A7F0-42841D4B45F0", "{29020FE0-3833-4BE2-A7F0-42841D4B45F}"}) {
        Guid out;
        EXPECT_FALSE(parseGuid(bad, out)) << bad;
    }
}

TEST(ComStream, MemoryStreamReadsWhatWasWrittenAndStopsAtItsCapacity) {
    ComPtr<IStream> s = createMemoryStream({}, 6);
    std::uint32_t n = 0;
    EXPECT_EQ(s->Write("abcd", 4, &n), S_OK);
    EXPECT_EQ(n, 4u);
    // A write that does not fit is not undone: 6 - 4 = 2 bytes are stored and counted, although
    // the call fails.
    EXPECT_EQ(s->Write("efgh", 4, &n), E_FAIL);  // only two bytes fit
    EXPECT_EQ(n, 2u);
    char buf[8] = {};
    // Nothing seeks back between the writes and this read, so reading has a position of its own
    // that begins at the first byte. S_FALSE reports a short read, 6 bytes of the 8 asked for.
    EXPECT_EQ(s->Read(buf, 8, &n), S_FALSE);
    EXPECT_EQ(std::string(buf, n), "abcdef");
    EXPECT_EQ(memoryStreamBytes(s.get()).size(), 6u);
}

class ComRegistry : public ::testing::Test {
protected:
    // The classes root is opened without being created, so that asking about a key adds nothing to
    // the store.
    static bool keyExists(const std::string& path) {
        RegistryKey classes, key;
        return openClassesRoot(classes, false) == kRegistryOk &&
               classes.openSubKey(path, RegistryAccess::Read, key) == kRegistryOk;
    }
    // Gives empty text when the key cannot be opened, so a check for absence belongs to keyExists.
    // Without a name it reads the key's own default value, the one a script sets with "Key = s
    // '...'".
    static std::string value(const std::string& path, const std::string& name = "") {
        RegistryKey classes, key;
        std::string text;
        if (openClassesRoot(classes, false) == kRegistryOk &&
            classes.openSubKey(path, RegistryAccess::Read, key) == kRegistryOk)
            key.readString(name, text);
        return text;
    }
    test::TempHome home;
};

// In the script s marks a text and d a number, and val names a value inside a key where a plain
// name makes a subkey. %MODULE% is filled in from the map given to runRegistryScript. NoRemove
// keeps the shared CLSID key when unregistering; ForceRemove clears the class key before it is
// written again.
constexpr const char* kScript = R"(HKCR
{
    Test.Thing.1 = s 'Thing Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
                val Count = d '42'
            }
        }
    }
}
)";

TEST_F(ComRegistry, ScriptsRegisterRewriteAndRemoveTheirKeys) {
    const std::string cls = "CLSID\\{11111111-2222-3333-4444-555555555555}";
    // A path with the script's own quote and brace characters goes in as it is.
    const std::map<std::string, std::string> module = {{"MODULE", "/opt/it's {odd}/libthing.so"}};
    ASSERT_EQ(runRegistryScript(kScript, RegistrarMode::Register, module), S_OK);
    EXPECT_EQ(value("Test.Thing.1"), "Thing Class");
    EXPECT_EQ(value("Test.Thing.1\\CLSID"), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(value(cls + "\\InprocServer32"), "/opt/it's {odd}/libthing.so");
    EXPECT_EQ(value(cls + "\\InprocServer32", "ThreadingModel"), "Both");
    {
        RegistryKey classes, key;
        std::uint32_t count = 0;
        ASSERT_EQ(openClassesRoot(classes, false), kRegistryOk);
        ASSERT_EQ(classes.openSubKey(cls + "\\InprocServer32", RegistryAccess::Read, key), kRegistryOk);
        EXPECT_EQ(key.readDword("Count", count), kRegistryOk);
        EXPECT_EQ(count, 42u);
    }

    // A stale entry below the class key goes when the class is registered again.
    {
        // Two extra keys: one below the class, which ForceRemove has to clear, and one beside it,
        // standing for another class that must outlast both the second registration and the
        // removal.
        RegistryKey classes, stale, other;
        ASSERT_EQ(openClassesRoot(classes, true), kRegistryOk);
        ASSERT_EQ(classes.createSubKey(cls + "\\Stale", RegistryAccess::ReadWrite, stale), kRegistryOk);
        ASSERT_EQ(classes.createSubKey("CLSID\\{99999999-0000-0000-0000-000000000000}", RegistryAccess::ReadWrite, other),
                  kRegistryOk);
    }
    ASSERT_EQ(runRegistryScript(kScript, RegistrarMode::Register, module), S_OK);
    EXPECT_FALSE(keyExists(cls + "\\Stale"));
    EXPECT_TRUE(keyExists(cls + "\\InprocServer32"));

    ASSERT_EQ(runRegistryScript(kScript, RegistrarMode::Unregister, module), S_OK);
    EXPECT_FALSE(keyExists("Test.Thing.1"));
    EXPECT_FALSE(keyExists(cls));
    EXPECT_TRUE(keyExists("CLSID"));  // NoRemove
    EXPECT_TRUE(keyExists("CLSID\\{99999999-0000-0000-0000-000000000000}"));
    // Removing what is not there is not an error.
    EXPECT_EQ(runRegistryScript(kScript, RegistrarMode::Unregister, module), S_OK);
}

// A registration is for other libraries and programs, which find it only in
// the store's file: where the file cannot take it (a folder without write
// permission, a file system that refuses the write), it fails.
TEST_F(ComRegistry, ARegistrationTheStoresFileCannotTakeFails) {
    namespace fs = std::filesystem;
    const fs::path folder = home.configHome() / "Quillmark";
    // The first case leaves the refusal to the folder's mode, as its hook returns 0. The second
    // has a writable folder and lets the hook report EROFS.
    const struct {
        const char* what;
        fs::perms mode;
        int refusal;
    } cases[] = {
        {"a folder without write permission", fs::perms::owner_read | fs::perms::owner_exec, 0},
        {"a read-only file system", fs::perms::owner_all, EROFS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, c.mode, fs::perm_options::replace);
        // The hook refers to the loop's own c and to folder, so it has to be taken out again
        // before they go out of scope.
        setSavingRefusal([&](const fs::path& in) { return in == folder ? c.refusal : 0; });
        resetRegistryFileNotices();
        const HRESULT result = runRegistryScript(kScript, RegistrarMode::Register, {{"MODULE", "/opt/libthing.so"}});
        setSavingRefusal(nullptr);
        // Access is given back before the checks, so that the folder can be listed here and
        // removed by the next round.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_TRUE(failed(result)) << std::hex << result;
        // A failed save leaves nothing behind, not even a partly written file.
        EXPECT_TRUE(fs::is_empty(folder));
    }
    resetRegistryFileNotices();
}

TEST_F(ComRegistry, MalformedScriptsAreRefusedBeforeAnythingIsWritten) {
    const char* scripts[] = {
        "HKLM { A = s 'x' }",                  // another root
        "HKCR { A = s 'x'",                    // block not closed
        "HKCR { A = q 'x' }",                  // unknown value type
        "HKCR { A = s 'x }",                   // text not closed
        "HKCR { val A = s 'x' }",              // a value outside a key
        "HKCR { A = d '12x' }",                // not a number
        "HKCR { A = s 'x' } B",                // text after the script
    };
    for (const char* s : scripts) {
        EXPECT_EQ(runRegistryScript(s, RegistrarMode::Register, {}), E_INVALIDARG) << s;
    }
    // One check serves the whole list because the scripts all use the name A. The last is the
    // strictest: its block is complete and valid, and only the B after it is wrong, so the entire
    // text must be parsed before the first key is written.
    EXPECT_FALSE(keyExists("A"));
}

// In a plain sort of full paths, space (0x20) and hyphen (0x2D) come before the backslash (0x5C),
// so "Key x" and "Key-y\Z" fall between "Key" and "Key\A". A deletion that took a contiguous run,
// or matched on the bare prefix "Key", would stop early or take the siblings too.
TEST_F(ComRegistry, DeletingAKeyTreeSparesSiblingsWhoseNamesSortBetween) {
    RegistryKey root = RegistryKey::root(RegistryScope::User);
    RegistryKey k;
    // "Key" and "Key-y" are not created by themselves; they come into being as parents of the
    // deeper paths.
    for (const char* path : {"SOFTWARE\\T\\Key\\A\\Deep", "SOFTWARE\\T\\Key\\B", "SOFTWARE\\T\\Key x",
                             "SOFTWARE\\T\\Key-y\\Z", "SOFTWARE\\T\\Keys"})
        ASSERT_EQ(root.createSubKey(path, RegistryAccess::ReadWrite, k), kRegistryOk);
    k.close();

    RegistryKey t;
    ASSERT_EQ(root.openSubKey("SOFTWARE\\T", RegistryAccess::ReadWrite, t), kRegistryOk);
    std::vector<std::string> names;
    ASSERT_EQ(t.subKeyNames(names), kRegistryOk);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Key", "Key x", "Key-y", "Keys"}));

    EXPECT_EQ(t.deleteSubKeyTree("key"), kRegistryOk);  // names compare without letter case
    EXPECT_EQ(t.deleteSubKeyTree("Key"), kRegistryNotFound);
    ASSERT_EQ(t.subKeyNames(names), kRegistryOk);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Key x", "Key-y", "Keys"}));
    EXPECT_EQ(t.openSubKey("Key-y\\Z", RegistryAccess::Read, k), kRegistryOk);
    EXPECT_EQ(t.openSubKey("Key\\A\\Deep", RegistryAccess::Read, k), kRegistryNotFound);
}

TEST_F(ComRegistry, MediaObjectsAreListedByCategoryWithTheirTypes) {
    const Guid a = makeGuid("{AAAAAAAA-0000-0000-0000-000000000001}");
    const Guid b = makeGuid("{BBBBBBBB-0000-0000-0000-000000000002}");
    const std::vector<DMO_PARTIAL_MEDIATYPE> pcm = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
    const std::vector<DMO_PARTIAL_MEDIATYPE> both = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
                                                     {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT}};
    // Input and output lists of different lengths show up if the two are ever exchanged.
    ASSERT_EQ(DMORegister("First", a, DMOCATEGORY_AUDIO_EFFECT, 0, pcm, both), S_OK);
    ASSERT_EQ(DMORegister("Second", b, DMOCATEGORY_AUDIO_EFFECT, 0, pcm, pcm), S_OK);

    auto list = DMOEnum(DMOCATEGORY_AUDIO_EFFECT);
    ASSERT_EQ(list.size(), 2u);
    // Looked up by class id, because the test does not rely on the order in which the objects are
    // listed.
    const auto first = std::find_if(list.begin(), list.end(), [&](const DmoRegistration& r) { return r.clsid == a; });
    ASSERT_NE(first, list.end());
    EXPECT_EQ(first->name, "First");
    ASSERT_EQ(first->inputTypes.size(), 1u);
    EXPECT_EQ(first->inputTypes[0].subtype, MEDIASUBTYPE_PCM);
    ASSERT_EQ(first->outputTypes.size(), 2u);
    EXPECT_EQ(first->outputTypes[1].subtype, MEDIASUBTYPE_IEEE_FLOAT);

    EXPECT_EQ(DMOUnregister(a, DMOCATEGORY_AUDIO_EFFECT), S_OK);
    list = DMOEnum(DMOCATEGORY_AUDIO_EFFECT);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].clsid, b);
    // S_FALSE is still a success code: the object was already gone, and nothing was removed.
    EXPECT_EQ(DMOUnregister(a, DMOCATEGORY_AUDIO_EFFECT), S_FALSE);
}

TEST_F(ComRegistry, ClassesCanOnlyBeCreatedFromARegisteredLoadableServer) {
    const Guid thing = makeGuid("{11111111-2222-3333-4444-555555555555}");
    // A non-null start value, so that the null seen afterwards must have been written by the
    // failing call.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(thing, nullptr, IUnknown::kIid, &object), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(runRegistryScript(kScript, RegistrarMode::Register, {{"MODULE", (home.path() / "missing.so").string()}}),
              S_OK);
    // Now the class is registered but its library file is missing, which has an error code
    // different from that of an unknown class.
    EXPECT_EQ(CoCreateInstance(thing, nullptr, IUnknown::kIid, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(isServerLoaded(home.path() / "missing.so"));
}

}  // namespace
}  // namespace cx
