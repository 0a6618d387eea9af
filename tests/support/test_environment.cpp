#include "tests/support/test_environment.h"

#include <cstdlib>

namespace cx::test {

void setUpTestEnvironment() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("CX_TEST_DATA_DIR", CX_TEST_DEFAULT_DATA_DIR, 0);
    setenv("CX_SOURCE_DIR", CX_TEST_DEFAULT_SOURCE_DIR, 0);
    setenv("CX_BIN_DIR", CX_TEST_DEFAULT_BIN_DIR, 0);
    // The tests' renders use the build's SoundFont, not whichever one the
    // system's default link names.
    setenv("CX_SOUNDFONT", CX_TEST_DEFAULT_SOUNDFONT, 0);
}

}  // namespace cx::test
