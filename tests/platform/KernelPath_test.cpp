#include <gtest/gtest.h>

#include "platform/KernelPath.h"

namespace KernelPathTests {

using kivsimd::ActiveKernelPath;
using kivsimd::KernelPath;
using kivsimd::KernelPathOverride;
using kivsimd::ScopedKernelPath;

// A scope inside another (a test that switches paths calling a helper that
// switches them too) hands the outer scope's path back at its end, and the
// outermost end returns to what ran before it.
TEST(KernelPath, ScopesNestAndRestoreTheOuterPath) {
    const int32_t before = KernelPathOverride();
    const KernelPath automatic = ActiveKernelPath();
    {
        ScopedKernelPath outer(KernelPath::kPortable);
        EXPECT_EQ(int32_t(ActiveKernelPath()), int32_t(KernelPath::kPortable));
        {
            ScopedKernelPath inner(automatic);
            EXPECT_EQ(int32_t(ActiveKernelPath()), int32_t(automatic));
        }
        EXPECT_EQ(int32_t(ActiveKernelPath()), int32_t(KernelPath::kPortable));
        EXPECT_EQ(KernelPathOverride(), int32_t(KernelPath::kPortable));
    }
    EXPECT_EQ(KernelPathOverride(), before);
    EXPECT_EQ(int32_t(ActiveKernelPath()), int32_t(automatic));
}

}  // namespace KernelPathTests
