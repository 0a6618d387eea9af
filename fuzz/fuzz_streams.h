// What the fuzz entries of the binary readers share: a failed invariant
// aborts (the fuzzer reports it), and the bytes under test go through a
// temporary stream as a file on disc would.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace cx::fuzzing {

inline void check(bool condition) {
    if (!condition) std::abort();
}

// A temporary stream holding the bytes, positioned at its start.
inline std::FILE* streamOf(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::tmpfile();
    check(f != nullptr);
    if (size > 0) check(std::fwrite(data, 1, size, f) == size);
    std::rewind(f);
    return f;
}

// Everything written to the stream so far.
inline std::vector<std::uint8_t> contents(std::FILE* f) {
    std::fflush(f);
    const long size = std::ftell(f);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::rewind(f);
    check(std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size());
    return bytes;
}

// A new folder for the files a fuzz target writes, named after it: in
// memory (/dev/shm) where the system has it, since a target writes its files
// for every input; else in the temporary folder.
inline std::filesystem::path scratchFolder(const std::string& target) {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                      : std::filesystem::temp_directory_path();
    std::string folder = (base / ("cx-" + target + "-fuzz-XXXXXX")).string();
    check(::mkdtemp(folder.data()) != nullptr);
    return folder;
}

}  // namespace cx::fuzzing
