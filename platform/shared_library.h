// A shared library loaded at run time by its file name, with its functions
// looked up by name. The library stays loaded for the object's lifetime.
#pragma once

#include <string>

namespace cx {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads the library (a bare file name is searched in the system's library
    // folders); a library loaded before is unloaded first. False when it
    // cannot be loaded; errorText() then says why.
    bool load(const std::string& fileName);
    void unload();
    bool isLoaded() const { return handle_ != nullptr; }

    // Address of an exported symbol, or null when the library is not loaded
    // or does not export the name.
    void* symbol(const char* name) const;

    // The symbol as a function pointer of type F (null when missing).
    template <typename F>
    F function(const char* name) const {
        return reinterpret_cast<F>(symbol(name));
    }

    const std::string& errorText() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace cx
