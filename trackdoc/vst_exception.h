// What the plug-in session's barline adjustment throws when it cannot work
// on a bar: an explanatory text and the name of the operation that raised
// it. The real-time bar analysis catches it and leaves the bar as it was.
#pragma once

#include <stdexcept>
#include <string>

namespace cx {

class VstException : public std::runtime_error {
public:
    explicit VstException(const std::string& text, std::string operation = {})
        : std::runtime_error(text), operation_(std::move(operation)) {}
    const std::string& operation() const { return operation_; }

private:
    std::string operation_;
};

}  // namespace cx
