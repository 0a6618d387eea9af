#include "Unicode/Utils/ansi_arg.h"

#include "Unicode/Utils/os_mode.h"
#include "Unicode/Utils/text_codec.h"

namespace cx {

AnsiArg::AnsiArg(const char16_t* text, bool keepWide) : text_(text) {
    // The narrow copy is made only in the narrow mode, which this platform
    // never enters: the wide text is passed as it is.
    narrow_ = !keepWide && uniIsWin9x();
}

const char* AnsiArg::systemText() const {
    if (!systemTextMade_) {
        systemText_ = text_ ? utf16ToUtf8(text_) : std::string();
        systemTextMade_ = true;
    }
    return systemText_.c_str();
}

RefString AnsiResult::toRefString() const {
    if (narrow_) return system_ ? RefString(system_) : RefString();
    return wide_ ? RefString(wide_) : RefString();
}

}  // namespace cx
