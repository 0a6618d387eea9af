// Holders for texts that travel into and out of system calls inside messages
// and structures, where no wrapper sees them.
//
// AnsiArg takes a wide text for a call. In the Unicode mode (always on Linux)
// it passes the wide text itself; systemText() gives the UTF-8 form that the
// Linux calls take, made on first use.
//
// AnsiResult takes the buffer a call filled: a wide buffer is copied, a
// narrow buffer (UTF-8, as Linux calls return text) is converted.
#pragma once

#include <string>

#include "Unicode/Utils/str.h"

namespace cx {

class AnsiArg {
public:
    explicit AnsiArg(const char16_t* text, bool keepWide = false);
    AnsiArg(const AnsiArg&) = delete;
    AnsiArg& operator=(const AnsiArg&) = delete;

    // Whether a narrow copy is passed to the call (never in the Unicode mode).
    bool narrow() const { return narrow_; }
    // The text to pass: the wide text; "" for a null text.
    const char16_t* c_str() const { return text_ ? text_ : u""; }
    // The text for a Linux system call (UTF-8).
    const char* systemText() const;

private:
    bool narrow_ = false;
    const char16_t* text_ = nullptr;
    mutable std::string systemText_;
    mutable bool systemTextMade_ = false;
};

class AnsiResult {
public:
    explicit AnsiResult(const char16_t* wideBuffer) : narrow_(false), wide_(wideBuffer) {}
    explicit AnsiResult(const char* systemBuffer) : narrow_(true), system_(systemBuffer) {}

    bool narrow() const { return narrow_; }
    // The text as a wide string; a null buffer gives the empty string.
    RefString toRefString() const;

private:
    bool narrow_;
    const char16_t* wide_ = nullptr;
    const char* system_ = nullptr;
};

}  // namespace cx
