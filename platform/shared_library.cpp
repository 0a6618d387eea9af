/*
 * Owns one dlopen handle, null while nothing is loaded, and looks symbols up through it. Loading
 * and move assignment both let go of the held library first, so function pointers obtained from it
 * must not be used afterwards.
 */
#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace cx {

SharedLibrary::~SharedLibrary() { unload(); }

// Taking the handle leaves null in the source, so its destructor does not close the library a
// second time.
SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedLibrary::load(const std::string& fileName) {
    unload();
    error_.clear();
    if (fileName.empty()) {
        error_ = "no library name";
        return false;
    }
    // RTLD_LOCAL keeps the library's symbols out of the global namespace;
    // RTLD_NOW resolves everything at once so a broken library fails here.
    handle_ = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror clears its message once read, so the result is kept from a single call.
        const char* why = ::dlerror();
        error_ = why ? why : "cannot load " + fileName;
        return false;
    }
    return true;
}

void SharedLibrary::unload() {
    if (handle_) {
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

void* SharedLibrary::symbol(const char* name) const {
    if (!handle_ || !name) return nullptr;
    return ::dlsym(handle_, name);
}

}  // namespace cx
