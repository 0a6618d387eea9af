#include "common/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace cx {

SafeSave::SafeSave(fs::path target) : target_(std::move(target)) {
    std::string templ = (target_.parent_path() / ("." + target_.filename().string() + ".saving-XXXXXX")).string();
    const int fd = ::mkstemp(templ.data());
    if (fd < 0) return;
    // Keep the permissions an ordinary new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        ::unlink(templ.c_str());
        return;
    }
    temp_ = templ;
}

SafeSave::~SafeSave() {
    if (!done_) abandon();
}

bool SafeSave::commit() {
    if (done_ || !file_) return false;
    done_ = true;
    bool ok = std::ferror(file_) == 0;
    ok = std::fflush(file_) == 0 && ok;
    ok = ::fsync(::fileno(file_)) == 0 && ok;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (ok) {
        std::error_code ec;
        fs::rename(temp_, target_, ec);
        ok = !ec;
    }
    if (!ok) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
    return ok;
}

void SafeSave::abandon() {
    done_ = true;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
    }
}

}  // namespace cx
