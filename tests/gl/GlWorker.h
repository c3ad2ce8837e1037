// Runs test code on the GL toolkit's worker thread, where the toolkit's one
// context is current.  A context that cannot be made fails the test.
#pragma once
#include <gtest/gtest.h>

#include "gl/GlThread.h"

namespace kivtest {

template <class F>
void OnWorker(F f) {
    bool ran = OGL_KIV7_AVX::RunOnWorker(f);
    ASSERT_TRUE(ran) << "GL worker task failed: " << OGL_KIV7_AVX::Shared::ErrorMessage();
}

}  // namespace kivtest
