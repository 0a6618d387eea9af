# The sanitizer build (preset "sanitize", used by `scripts/test --sanitize`):
# every target of the project is compiled and linked with AddressSanitizer,
# its leak checker, and UndefinedBehaviorSanitizer.
#
# Every program and library also links the sanitizers' default options and
# the leak suppressions of cmake/sanitize/sanitizer_defaults.cpp, so the
# build-time data tools, the tests and the program check the same way however
# they are started; ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS still add to
# them.
add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)

# The instrumented code is optimised at -O1 and carries line tables only
# (-g1): the sanitizers check the same, their reports keep files and lines,
# and a file compiles in less than half the time it takes at -O2 with full
# debug information. (A module that asks for more optimisation, the engine's
# -O3, keeps it.)
foreach(_lang C CXX)
  foreach(_config RELWITHDEBINFO)
    string(REGEX REPLACE "(^| )-O[0-9s]( |$)" " " _flags "${CMAKE_${_lang}_FLAGS_${_config}}")
    string(REGEX REPLACE "(^| )-g[0-9]?( |$)" " " _flags "${_flags}")
    string(STRIP "-O1 -g1 ${_flags}" CMAKE_${_lang}_FLAGS_${_config})
  endforeach()
endforeach()
add_link_options(-fsanitize=address,undefined)

add_library(cx_sanitizer_defaults STATIC ${PROJECT_SOURCE_DIR}/cmake/sanitize/sanitizer_defaults.cpp)
# Nothing refers to the hooks; the linker must take them all the same.
target_link_options(cx_sanitizer_defaults INTERFACE
  LINKER:-u,__asan_default_options
  LINKER:-u,__ubsan_default_options
  LINKER:-u,__lsan_default_suppressions)
link_libraries(cx_sanitizer_defaults)
