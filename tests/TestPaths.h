// Where the test programs find the build's products and the source tree's
// fixtures.  Every test source sees this header first (CMake includes it on
// the command line); the two folders themselves are compiled into
// TestPaths.cpp alone, so that the other test sources compile to the same
// bytes in any clone of the tree and a second clone's build reuses them from
// the compiler cache.
#pragma once

namespace kivtest {
const char* TestBuildDir();
const char* TestSourceDir();
}  // namespace kivtest

#define KIV_TEST_BUILD_DIR (::kivtest::TestBuildDir())
#define KIV_TEST_SOURCE_DIR (::kivtest::TestSourceDir())
