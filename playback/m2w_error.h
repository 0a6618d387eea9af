// The error of the score-to-wave renderer, its diagnostic trace and the
// names of the result codes it meets.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com_types.h"

namespace cx::M2W {

// Thrown by value and caught by reference.
class M2WError : public std::runtime_error {
public:
    M2WError(std::int32_t code, std::string userText, std::string logText)
        : std::runtime_error(logText), code_(code), userText_(std::move(userText)), logText_(std::move(logText)) {}

    std::int32_t code() const { return code_; }
    std::string userText() const { return userText_; }
    std::string logText() const { return logText_; }
    // For a destination file that could not be written whole: how far it got.
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    M2WError& setBytesWritten(std::uint64_t bytes) {
        bytesWritten_ = bytes;
        return *this;
    }

private:
    std::int32_t code_;
    std::string userText_;
    std::string logText_;
    std::uint64_t bytesWritten_ = 0;
};

// The symbolic name of a result code, or an empty text for one it does not
// know.
std::string describeDirectXResult(HRESULT code);

// A line for the renderer's trace (level 0 or 1); the trace keeps nothing.
void trace(std::string_view line, int level = 0);

}  // namespace cx::M2W
