// The 8-bit 4:2:2 to BGRA 8-bit kernels on every kernel path this processor
// has: the same bytes as the per-pixel coefficient sets, on odd widths (the
// vector runs' tails and the odd last pixel), rows that start at any byte
// offset, both component orders and every 8-bit set, with random samples
// (values outside the legal ranges too, so the clamps are exercised).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "convert/HostKernels.h"
#include "platform/KernelPath.h"

namespace Ycc8KernelPathsTests {
namespace {

using namespace kivconvert;
using kivsimd::KernelPath;

// Compares whole-image kernels with a plain per-pixel calculation, once for each direction between
// 4:2:2 and BGRA. Both tests force a kernel path, fill a three-row source with random bytes and
// the destination with 0xEE, run the kernel found for that case, and then recompute each pixel
// from the same source bytes with HostYccToRgb or RgbToHost8. The lookup takes no path argument,
// so the scoped path has to be in place before the kernel is requested. The 0xEE bytes left
// between rows show whether a kernel wrote beyond its pixels.
TEST(Ycc8KernelPaths, EveryPathGivesThePerPixelResult) {
    // The fixed seed repeats the same samples on each run over the same set of paths, so a failure
    // can be reproduced.
    std::mt19937 rng(11);
    const int32_t rows = 3;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        // Running a path the processor lacks could stop the whole test program on an illegal
        // instruction.
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        // Stays in force until the end of this loop pass, covering both the lookup and the kernel
        // call.
        kivsimd::ScopedKernelPath scoped{KernelPath(path)};
        for (const HostToImageSet set :
             {HostToImageSet::Studio601, HostToImageSet::Studio709, HostToImageSet::Full601, HostToImageSet::Full601B})
            for (const YccOrder order : {YccOrder::UYVY, YccOrder::YUY2})
                for (const int32_t width : {1, 7, 1921})
                    for (const int32_t offset : {0, 1, 3}) {
                        // An odd pixel count still takes a whole four-byte group: width 7 needs 4
                        // groups, 16 bytes, plus 5 of padding. The odd padding makes each row
                        // start at a different alignment from the one before.
                        const int32_t srcRowBytes = ((width + 1) / 2) * 4 + 5;
                        const int32_t dstRowBytes = width * 4 + 12;
                        std::vector<uint8_t> src(size_t(srcRowBytes) * rows + 8);
                        for (uint8_t& b : src) b = uint8_t(rng());
                        // The 16 spare bytes hold the largest shift of the destination, 4 * 3 = 12
                        // bytes.
                        std::vector<uint8_t> dst(size_t(dstRowBytes) * rows + 16, 0xEE);
                        const ConvPlane in{src.data() + offset, srcRowBytes, width, rows, false};
                        // The source moves by single bytes, but the destination only by whole
                        // four-byte pixels.
                        const ConvPlane out{dst.data() + 4 * offset, dstRowBytes, width, rows, false};
                        const RowKernel kernel = FindHostToImageKernel(set, order, 32);
                        ASSERT_NE(kernel, nullptr);
                        kernel(in, out);
                        // Byte positions inside a group: UYVY is Cb, Y0, Cr, Y1 and YUY2 is Y0,
                        // Cb, Y1, Cr.
                        const int cbAt = order == YccOrder::UYVY ? 0 : 1, y0At = order == YccOrder::UYVY ? 1 : 0;
                        const int crAt = order == YccOrder::UYVY ? 2 : 3, y1At = order == YccOrder::UYVY ? 3 : 2;
                        for (int32_t row = 0; row < rows; ++row) {
                            const uint8_t* s = in.base + size_t(row) * srcRowBytes;
                            const uint8_t* d = out.base + size_t(row) * dstRowBytes;
                            for (int32_t x = 0; x < width; ++x) {
                                // Two neighbouring pixels share one group, so pixels 4 and 5 both
                                // read bytes 8 to 11.
                                const uint8_t* group = s + 4 * (x / 2);
                                const bool lastOdd = (width & 1) && x == width - 1;
                                const int32_t y = group[(x & 1) ? y1At : y0At];
                                const int32_t cb = group[cbAt];
                                // The last pixel of an odd width takes its Cr from the group
                                // before. For width 7 in UYVY order, pixel 6 reads byte 10, not
                                // 14. Width 1 has no earlier group, so the neutral 128 stands in,
                                // and reading back four bytes would leave the row.
                                const int32_t cr = lastOdd ? (x > 0 ? group[crAt - 4] : 128) : group[crAt];
                                const YccRgb8 want = HostYccToRgb(set, y, cb, cr);
                                const uint8_t* p = d + 4 * x;
                                ASSERT_TRUE(p[0] == want.b && p[1] == want.g && p[2] == want.r && p[3] == 255)
                                    << kivsimd::KernelPathName(KernelPath(path)) << " set " << int(set) << " order "
                                    << int(order) << " width " << width << " offset " << offset << " row " << row
                                    << " x " << x;
                            }
                            // Nothing past the row's pixels.
                            for (int32_t i = width * 4; i < dstRowBytes; ++i)
                                ASSERT_EQ(d[i], 0xEE) << "byte " << i << " past row " << row;
                        }
                    }
    }
}

// BGRA 8-bit into 8-bit 4:2:2: every pixel's luma, an even pixel's Cb and an
// odd pixel's Cr as the per-pixel matrices give them, with and without the
// legal clamp.
TEST(Ycc8KernelPaths, ToHostEveryPathGivesThePerPixelResult) {
    std::mt19937 rng(5);
    const int32_t rows = 3;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        kivsimd::ScopedKernelPath scoped{KernelPath(path)};
        for (const ToHostMatrix matrix : {ToHostMatrix::ToHostStudio601, ToHostMatrix::ToHostStudio709,
                                          ToHostMatrix::ToHostFull601, ToHostMatrix::ToHostFull601B})
            for (const YccOrder order : {YccOrder::UYVY, YccOrder::YUY2})
                for (const bool legal : {false, true})
                    for (const int32_t width : {1, 7, 1921})
                        for (const int32_t offset : {0, 1, 3}) {
                            const int32_t srcRowBytes = width * 4 + 8;
                            // Width 7 gives 16 bytes of groups plus 6 of padding, 22 in all,
                            // though its pixels fill only 14.
                            const int32_t dstRowBytes = ((width + 1) / 2) * 4 + 6;
                            std::vector<uint8_t> src(size_t(srcRowBytes) * rows + 16);
                            for (uint8_t& b : src) b = uint8_t(rng());
                            std::vector<uint8_t> dst(size_t(dstRowBytes) * rows + 8, 0xEE);
                            const ConvPlane in{src.data() + 4 * offset, srcRowBytes, width, rows, false};
                            // The reverse of the test above: here the destination moves by single
                            // bytes and the source by whole pixels.
                            const ConvPlane out{dst.data() + offset, dstRowBytes, width, rows, false};
                            const RowKernel kernel = FindImageToHostKernel(matrix, order, HostComponent8, legal, 32);
                            ASSERT_NE(kernel, nullptr);
                            kernel(in, out);
                            const int chromaAt = order == YccOrder::UYVY ? 0 : 1;
                            for (int32_t row = 0; row < rows; ++row) {
                                const uint8_t* s = in.base + size_t(row) * srcRowBytes;
                                const uint8_t* d = out.base + size_t(row) * dstRowBytes;
                                for (int32_t x = 0; x < width; ++x) {
                                    const uint8_t* p = s + 4 * x;
                                    // The source is B, G, R, A while the function takes red first,
                                    // hence the reversed indices. The random alpha is not passed
                                    // on, so it must not affect the result.
                                    const HostYcc want = RgbToHost8(matrix, p[2], p[1], p[0], legal);
                                    // Chroma comes from the pixel itself and is not averaged over
                                    // the pair.
                                    const int32_t chroma = (x & 1) ? want.cr : want.cb;
                                    // Each pixel owns two bytes. Pixel 3 in UYVY order has its Cr
                                    // at byte 6 and luma at byte 7; YUY2 swaps them.
                                    ASSERT_TRUE(d[2 * x + chromaAt] == chroma && d[2 * x + 1 - chromaAt] == want.y)
                                        << kivsimd::KernelPathName(KernelPath(path)) << " matrix " << int(matrix)
                                        << " order " << int(order) << " legal " << legal << " width " << width
                                        << " offset " << offset << " row " << row << " x " << x;
                                }
                                // Starts right after the last pixel, not after its group: at width
                                // 1 the kernel may write two bytes, and the other half of the
                                // group must keep its 0xEE.
                                for (int32_t i = width * 2; i < dstRowBytes; ++i)
                                    ASSERT_EQ(d[i], 0xEE) << "byte " << i << " past row " << row;
                            }
                        }
    }
}

}  // namespace
}  // namespace Ycc8KernelPathsTests
