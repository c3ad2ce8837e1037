/*
 * Hands out the two folder macros as strings through functions.
 */
#include "tests/TestPaths.h"

namespace kivtest {
const char* TestBuildDir() { return KIV_TEST_BUILD_PATH; }
const char* TestSourceDir() { return KIV_TEST_SOURCE_PATH; }
}  // namespace kivtest
