// The debug output: development traces of the analysis code. Text reaches
// the debugger output (standard error) only while the debug-output switch is
// on; the switch starts on when the environment variable CX_DEBUG is "1".
#pragma once

#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace cx {

bool debugOutputEnabled();
void setDebugOutputEnabled(bool enabled);
// Writes the text to the debugger output when the switch is on.
void outputDebugString(std::string_view text);
void outputDebugString(std::u16string_view text);

// A string buffer whose sync hands the collected text to the debugger output
// (when the switch is on) and empties itself in every case.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_debug_stringbuf : public std::basic_stringbuf<CharT, Traits> {
public:
    basic_debug_stringbuf() = default;
    ~basic_debug_stringbuf() override { sync(); }

protected:
    int sync() override {
        const auto text = this->str();
        if (!text.empty() && debugOutputEnabled()) outputDebugString(text);
        this->str(std::basic_string<CharT, Traits>());
        return 0;
    }
};

// An output stream over its own basic_debug_stringbuf; flushing it (std::flush,
// std::endl) sends the text. When the buffer cannot be made the stream starts
// in the bad state.
template <typename CharT, typename Traits = std::char_traits<CharT>>
class basic_dostream : public std::basic_ostream<CharT, Traits> {
public:
    basic_dostream()
        : std::basic_ostream<CharT, Traits>(nullptr), buffer_(new (std::nothrow) basic_debug_stringbuf<CharT, Traits>) {
        if (buffer_) this->init(buffer_.get());
        else this->setstate(std::ios_base::badbit);
    }
    ~basic_dostream() override = default;

    basic_debug_stringbuf<CharT, Traits>* buffer() const { return buffer_.get(); }

private:
    std::unique_ptr<basic_debug_stringbuf<CharT, Traits>> buffer_;
};

using dostream = basic_dostream<char>;

// The process-wide debug stream.
dostream& debugStream();

}  // namespace cx
