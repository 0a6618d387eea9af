/*
 * Finds the library registered for a class, loads it once and asks it for class objects. A lookup
 * goes from class identifier to registered path, then to the table of loaded servers, which the
 * functions here share under one mutex. CoCreateInstance builds on CoGetClassObject, while
 * CoFreeUnusedLibraries drops the servers that say they can go.
 */
#include "platform/com_server.h"

#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "platform/com_registrar.h"
#include "platform/registry.h"

namespace fs = std::filesystem;

namespace cx {

namespace {

struct LoadedServer {
    SharedLibrary library;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Keyed by path rather than by class, so two classes registered with the same path share a single
// load.
struct ServerList {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<LoadedServer>> servers;  // by library path
};

ServerList& serverList() {
    static ServerList* list = new ServerList;  // used until the very end of the process
    return *list;
}

// The library that serves the class, as registered.
bool registeredServerPath(const Guid& clsid, std::string& path) {
    RegistryKey classes, server;
    if (openClassesRoot(classes, false) != kRegistryOk) return false;
    const std::string sub = "CLSID\\" + guidToString(clsid, true) + "\\InprocServer32";
    if (classes.openSubKey(sub, RegistryAccess::Read, server) != kRegistryOk) return false;
    return server.readString("", path) == kRegistryOk && !path.empty();
}

}  // namespace

fs::path programLibraryFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // Goes two steps up from the program file: /opt/app/bin/tool gives /opt/app/lib.
    return exe.parent_path().parent_path() / "lib";
}

HRESULT CoGetClassObject(const Guid& clsid, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    std::string path;
    if (!registeredServerPath(clsid, path)) return REGDB_E_CLASSNOTREG;
    DllGetClassObjectFn get = nullptr;
    {
        ServerList& list = serverList();
        std::lock_guard<std::mutex> lock(list.mutex);
        // Indexing adds an empty slot for a new path, so both failure branches below erase it
        // again; a slot left behind would make isServerLoaded answer true.
        auto& slot = list.servers[path];
        if (!slot) {
            auto server = std::make_unique<LoadedServer>();
            if (!server->library.load(path)) {
                list.servers.erase(path);
                return CLASS_E_CLASSNOTAVAILABLE;
            }
            server->getClassObject = server->library.function<DllGetClassObjectFn>("DllGetClassObject");
            server->canUnloadNow = server->library.function<DllCanUnloadNowFn>("DllCanUnloadNow");
            if (!server->getClassObject) {
                list.servers.erase(path);
                return CLASS_E_CLASSNOTAVAILABLE;
            }
            slot = std::move(server);
        }
        get = slot->getClassObject;
    }
    // Called after the mutex is released, because that mutex is not recursive: a server asking for
    // another class from inside this call would otherwise deadlock.
    return get(clsid, iid, object);
}

HRESULT CoCreateInstance(const Guid& clsid, IUnknown* outer, const Guid& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, IClassFactory::kIid, factory.putVoid());
    if (failed(hr)) return hr;
    return factory->CreateInstance(outer, iid, object);
}

void CoFreeUnusedLibraries() {
    ServerList& list = serverList();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (auto it = list.servers.begin(); it != list.servers.end();) {
        const LoadedServer& s = *it->second;
        // A library without DllCanUnloadNow stays loaded. The function runs while the mutex is
        // held, so it must not call back into the functions here that take it.
        if (s.canUnloadNow && s.canUnloadNow() == S_OK) it = list.servers.erase(it);
        else ++it;
    }
}

bool isServerLoaded(const fs::path& library) {
    ServerList& list = serverList();
    std::lock_guard<std::mutex> lock(list.mutex);
    // Compares the text exactly, so another spelling of the same path, such as one through "..",
    // does not match.
    return list.servers.count(library.string()) != 0;
}

}  // namespace cx
