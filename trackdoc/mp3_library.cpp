/*
 * Fills a table of function pointers from a decoder library loaded at run time, and empties it
 * again. Binding clears the table, loads the module, then looks up each name while one shared flag
 * records whether a required one was absent. The outcome is all or nothing: a failed bind leaves
 * the table as empty as unbinding does, so openMp3File can unbind on every path.
 */
#include "trackdoc/mp3_library.h"

namespace cx {

namespace {

// The flag is only ever cleared here, so one missing required name still counts after later
// lookups succeed.
template <typename F>
void bind(const SharedLibrary& module, F& slot, const char* name, bool required, bool& complete) {
    slot = module.function<F>(name);
    if (!slot && required) complete = false;
}

}  // namespace

int bindMp3Library(Mp3Library& lib, const std::string& fileName) {
    unbindMp3Library(lib);
    if (!lib.module.load(fileName)) return -1;
    bool complete = true;
    const SharedLibrary& m = lib.module;
    bind(m, lib.mpg123_init, "mpg123_init", true, complete);
    bind(m, lib.mpg123_new, "mpg123_new", true, complete);
    bind(m, lib.mpg123_open, "mpg123_open", true, complete);
    bind(m, lib.mpg123_getformat, "mpg123_getformat", true, complete);
    bind(m, lib.mpg123_format_none, "mpg123_format_none", true, complete);
    bind(m, lib.mpg123_format, "mpg123_format", true, complete);
    bind(m, lib.mpg123_outblock, "mpg123_outblock", true, complete);
    bind(m, lib.mpg123_read, "mpg123_read", true, complete);
    bind(m, lib.mpg123_close, "mpg123_close", true, complete);
    bind(m, lib.mpg123_delete, "mpg123_delete", true, complete);
    bind(m, lib.mpg123_exit, "mpg123_exit", true, complete);
    bind(m, lib.mpg123_length, "mpg123_length", true, complete);
    bind(m, lib.mpg123_info, "mpg123_info", true, complete);
    bind(m, lib.mpg123_open_feed, "mpg123_open_feed", true, complete);
    // With false, a missing name leaves its pointer null and binding still succeeds, so test it
    // before calling.
    bind(m, lib.mpg123_open_fd, "mpg123_open_fd", false, complete);
    bind(m, lib.mpg123_decode, "mpg123_decode", true, complete);
    bind(m, lib.mpg123_rates, "mpg123_rates", false, complete);
    bind(m, lib.mpg123_seek_frame, "mpg123_seek_frame", true, complete);
    bind(m, lib.mpg123_decode_frame, "mpg123_decode_frame", true, complete);
    bind(m, lib.mpg123_timeframe, "mpg123_timeframe", false, complete);
    bind(m, lib.mpg123_errcode, "mpg123_errcode", true, complete);
    bind(m, lib.mpg123_plain_strerror, "mpg123_plain_strerror", true, complete);
    if (!complete) {
        unbindMp3Library(lib);
        return -1;
    }
    return 0;
}

void unbindMp3Library(Mp3Library& lib) {
    // Held aside so that the pointers are already null when the library's code is unloaded.
    SharedLibrary module = std::move(lib.module);
    lib = Mp3Library{};
    module.unload();
}

}  // namespace cx
