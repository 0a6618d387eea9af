// Environment every test program starts with: the build's data, source and
// program folders (unless already set) and Qt's offscreen platform.
#pragma once

namespace cx::test {

void setUpTestEnvironment();

}  // namespace cx::test
