// Default options and leak suppressions of the sanitizer build, linked into
// every program and library of that build (see cmake/Sanitize.cmake). The
// environment variables ASAN_OPTIONS, UBSAN_OPTIONS and LSAN_OPTIONS add to
// or override the options.
//
// Suppressions name only leaks inside third-party libraries: memory they
// allocate for the life of the process and never free, which our code
// cannot release. Our own code gets no suppression: a leak of ours is mended.

extern "C" {

const char* __asan_default_options() {
    // Report and stop at the first fault; check for leaks at exit. A request
    // for more memory than can be had returns null, as it does without the
    // sanitizer, so that the code that copes with it runs as it would.
    return "detect_leaks=1:halt_on_error=1:abort_on_error=0:check_initialization_order=1:"
           "allocator_may_return_null=1";
}

const char* __ubsan_default_options() {
    // Undefined behaviour is a fault like any other: report it with its
    // stack and end the process with a failure.
    return "print_stacktrace=1:halt_on_error=1";
}

const char* __lsan_default_suppressions() {
    // libdbus keeps the data of a connection that Qt's platform plugin opens
    // on a real display (the session bus) until dbus_shutdown(), which no
    // program calls: it is never freed, by design of the library.
    return "leak:libdbus-1.so\n";
}

}  // extern "C"
