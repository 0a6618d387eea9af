// The codes that the staff readers give their CNiffWriterError. Every other
// error carries code 0 and ends the pass that met it.
#pragma once

#include <cstdint>

#include "exchange/niff_writer_error.h"

namespace cx {

// A kind-6 record whose tuplet ratio or span is zero: the reader drops it.
constexpr std::int32_t kWriterErrorDropRecord = 4;
// Raised while a tuplet record is read: the reader ignores it.
constexpr std::int32_t kWriterErrorIgnoreTuplet = 5;

// The code (second value) of an error.
inline std::int32_t writerErrorCode(const CNiffWriterError& e) { return e.values[1]; }

// Throws an error whose code is the given one and whose other values are 0.
[[noreturn]] inline void throwWriterError(std::int32_t code = 0) { throw CNiffWriterError{{0, code, 0, 0, 0, 0}}; }

}  // namespace cx
