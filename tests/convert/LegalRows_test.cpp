// The Safe Levels row kernels on every kernel path this processor has: the
// scan's two answers and the limited bytes against their definition, on odd
// widths (vector runs and tails), rows that start at any byte offset, and a
// single non-opaque alpha or out-of-range colour byte at each kind of place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "convert/LegalRows.h"
#include "platform/KernelPath.h"

namespace LegalRowsTests {
namespace {

using kivsimd::KernelPath;

struct Expected {
    bool opaque = true;
    bool outside = false;
};

Expected Define(const uint8_t* row, int32_t pixels) {
    Expected e;
    for (int32_t x = 0; x < pixels; ++x) {
        const uint8_t* p = row + 4 * x;
        e.opaque = e.opaque && p[3] == 255;
        for (int i = 0; i < 3; ++i) e.outside = e.outside || p[i] < 16 || p[i] > 235;
    }
    return e;
}

TEST(LegalRows, EveryPathScansAndLimitsAsDefined) {
    std::mt19937 rng(5);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const auto scan = kivconvert::FindLegalRowScan(KernelPath(path));
        const auto limit = kivconvert::FindLegalRowLimit(KernelPath(path));
        for (const int32_t width : {1, 7, 8, 15, 16, 17, 31, 32, 33, 95, 1921})
            for (const int32_t offset : {0, 1, 3})
                // Where the one odd byte goes: nowhere, the first pixel, the
                // middle, the last pixel (the tail of the vector run).
                for (const int32_t at : {-1, 0, width / 2, width - 1})
                    for (const int32_t kind : {0, 1, 2, 3}) {
                        SCOPED_TRACE(std::string(kivsimd::KernelPathName(KernelPath(path))) + " width " +
                                     std::to_string(width) + " offset " + std::to_string(offset) + " at " +
                                     std::to_string(at) + " kind " + std::to_string(kind));
                        std::vector<uint8_t> memory(size_t(width) * 4 + 16, 0x77);
                        uint8_t* row = memory.data() + offset;
                        // Opaque, every colour byte within 16..235.
                        for (int32_t x = 0; x < width; ++x) {
                            for (int i = 0; i < 3; ++i) row[4 * x + i] = uint8_t(16 + rng() % 220);
                            row[4 * x + 3] = 255;
                        }
                        if (at >= 0) {
                            uint8_t* p = row + 4 * at;
                            if (kind == 0) {
                                p[3] = uint8_t(rng() % 255);  // not opaque
                            } else if (kind == 1) {
                                p[rng() % 3] = uint8_t(rng() % 16);  // below 16
                            } else if (kind == 2) {
                                p[rng() % 3] = uint8_t(236 + rng() % 20);  // above 235
                            } else {
                                for (int i = 0; i < 3; ++i) p[i] = (i & 1) ? 15 : 236;  // both, at the edges
                            }
                        }
                        const Expected want = Define(row, width);
                        const kivconvert::LegalRowScan got = scan(row, width);
                        EXPECT_EQ(got.opaque, want.opaque);
                        if (want.opaque) {
                            EXPECT_EQ(got.outside, want.outside);
                        }

                        const std::vector<uint8_t> before = memory;
                        limit(row, width);
                        for (size_t i = 0; i < memory.size(); ++i) {
                            const bool inRow = i >= size_t(offset) && i < size_t(offset) + size_t(width) * 4;
                            const bool colour = inRow && (i - size_t(offset)) % 4 != 3;
                            const uint8_t expect = colour ? std::clamp<uint8_t>(before[i], 16, 235) : before[i];
                            ASSERT_EQ(memory[i], expect) << "byte " << i;
                        }
                    }
    }
}

TEST(LegalRows, ARowOfEveryByteValueLimitsLikeTheClampOnBothPaths) {
    // 256 pixels whose colour bytes run through every value and alpha is
    // opaque: the scan sees bytes outside the range and the limit clamps
    // each one; the paths agree byte for byte.
    std::vector<uint8_t> source(256 * 4);
    for (int32_t v = 0; v < 256; ++v) {
        source[4 * v] = uint8_t(v);
        source[4 * v + 1] = uint8_t(255 - v);
        source[4 * v + 2] = uint8_t(v * 7);
        source[4 * v + 3] = 255;
    }
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        SCOPED_TRACE(kivsimd::KernelPathName(KernelPath(path)));
        std::vector<uint8_t> row = source;
        const kivconvert::LegalRowScan r = kivconvert::FindLegalRowScan(KernelPath(path))(row.data(), 256);
        EXPECT_TRUE(r.opaque);
        EXPECT_TRUE(r.outside);
        kivconvert::FindLegalRowLimit(KernelPath(path))(row.data(), 256);
        for (int32_t v = 0; v < 256; ++v) {
            EXPECT_EQ(row[4 * v], std::clamp(v, 16, 235));
            EXPECT_EQ(row[4 * v + 1], std::clamp(255 - v, 16, 235));
            EXPECT_EQ(row[4 * v + 2], std::clamp(int32_t(uint8_t(v * 7)), 16, 235));
            EXPECT_EQ(row[4 * v + 3], 255);
        }
        const kivconvert::LegalRowScan after = kivconvert::FindLegalRowScan(KernelPath(path))(row.data(), 256);
        EXPECT_TRUE(after.opaque);
        EXPECT_FALSE(after.outside);
    }
}

}  // namespace
}  // namespace LegalRowsTests
