// The MP3 decoder library, loaded at run time by its file name for each
// import and unloaded afterwards. Its functions are bound by name; the
// prototypes are declared here, so no header of the library is needed.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/shared_library.h"

namespace cx {

// The decoder's file name on this system (the versioned run-time name).
inline constexpr const char* kMp3LibraryFileName = "libmpg123.so.0";

struct mpg123_handle_struct;
using Mpg123Handle = mpg123_handle_struct;

// Answers of the decoder calls.
constexpr int kMpg123Ok = 0;
constexpr int kMpg123Err = -1;
constexpr int kMpg123NeedMore = -10;
constexpr int kMpg123NewFormat = -11;
constexpr int kMpg123Done = -12;
constexpr int kMpg123BadOutFormat = 1;  // error code "unable to set up output format"
constexpr int kMpg123ResyncFail = 28;  // error code: no frame found within the resync limit
// Output encodings and channel sets.
constexpr int kMpg123EncSigned16 = 0xd0;
constexpr int kMpg123Mono = 1;
constexpr int kMpg123Stereo = 2;

// One frame's description as the decoder reports it. The library may grow the
// record at its end, so it is read into a larger block.
struct Mpg123FrameInfo {
    int version;
    int layer;
    long rate;
    int mode;
    int modeExtension;
    int frameSize;
    int flags;
    int emphasis;
    int bitrate;
    int averageBitrate;
    int vbr;
};
union Mpg123FrameInfoBlock {
    Mpg123FrameInfo info;
    unsigned char reserve[256];
};

// The loaded library and one pointer per bound function.
struct Mp3Library {
    SharedLibrary module;

    int (*mpg123_init)() = nullptr;
    Mpg123Handle* (*mpg123_new)(const char* decoder, int* error) = nullptr;
    int (*mpg123_open)(Mpg123Handle*, const char* path) = nullptr;
    int (*mpg123_getformat)(Mpg123Handle*, long* rate, int* channels, int* encoding) = nullptr;
    int (*mpg123_format_none)(Mpg123Handle*) = nullptr;
    int (*mpg123_format)(Mpg123Handle*, long rate, int channels, int encodings) = nullptr;
    std::size_t (*mpg123_outblock)(Mpg123Handle*) = nullptr;
    int (*mpg123_read)(Mpg123Handle*, void* out, std::size_t size, std::size_t* done) = nullptr;
    int (*mpg123_close)(Mpg123Handle*) = nullptr;
    void (*mpg123_delete)(Mpg123Handle*) = nullptr;
    void (*mpg123_exit)() = nullptr;
    off_t (*mpg123_length)(Mpg123Handle*) = nullptr;
    int (*mpg123_info)(Mpg123Handle*, Mpg123FrameInfo* info) = nullptr;
    int (*mpg123_open_feed)(Mpg123Handle*) = nullptr;
    int (*mpg123_open_fd)(Mpg123Handle*, int fd) = nullptr;
    int (*mpg123_decode)(Mpg123Handle*, const unsigned char* in, std::size_t inSize, void* out,
                         std::size_t outSize, std::size_t* done) = nullptr;
    void (*mpg123_rates)(const long** list, std::size_t* count) = nullptr;
    off_t (*mpg123_seek_frame)(Mpg123Handle*, off_t frame, int whence) = nullptr;
    int (*mpg123_decode_frame)(Mpg123Handle*, off_t* frame, unsigned char** audio, std::size_t* bytes) = nullptr;
    off_t (*mpg123_timeframe)(Mpg123Handle*, double seconds) = nullptr;
    int (*mpg123_errcode)(Mpg123Handle*) = nullptr;
    const char* (*mpg123_plain_strerror)(int code) = nullptr;
};

// Loads the library and binds all 22 names. 0 only when the library loaded
// and the 19 functions the import relies on are present (mpg123_open_fd,
// mpg123_rates and mpg123_timeframe may be missing); -1 otherwise, with the
// library unloaded again.
int bindMp3Library(Mp3Library& library, const std::string& fileName = kMp3LibraryFileName);
// Unloads the library and forgets every bound function.
void unbindMp3Library(Mp3Library& library);

}  // namespace cx
