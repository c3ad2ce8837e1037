// The 16-bit-sum kernels of the 8-bit opaque blurs touch only the memory
// their contract gives them: each array ends at (or starts right after) an
// inaccessible page, on every kernel path this processor has, over every
// width up to a few vectors and a frame's, so one byte read or written past
// a row faults.  The results equal the portable path's on ordinary buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "BackEnd/Blur/BlurWords8.h"
#include "GuardedBuffer.h"

namespace BlurWordsGuardTests {
namespace {

using kivsimd::KernelPath;
using testsupport::GuardedBuffer;
using Guard = GuardedBuffer::Guard;

// Every width from 1 to 72 pixels covers each tail length several times over, and the larger ones
// sit one below, on and one above 128, 256 and 1920. No width is 0, so the arrays built from them
// are never empty.
std::vector<int32_t> Widths() {
    std::vector<int32_t> widths;
    for (int32_t n = 1; n <= 72; ++n) widths.push_back(n);
    for (const int32_t n : {127, 128, 129, 255, 256, 257, 1919, 1920, 1921}) widths.push_back(n);
    return widths;
}

// A copy of `values` in guarded memory.
template <typename T>
struct Guarded {
    // The buffer is sized to the exact byte count, so no slack lies between the last element and
    // the guard page when the guard is After.
    Guarded(const std::vector<T>& values, Guard guard) : buffer(values.size() * sizeof(T), guard) {
        std::memcpy(buffer.data(), values.data(), values.size() * sizeof(T));
    }
    T* data() { return buffer.as<T>(); }
    // Copies the elements out so that ASSERT_EQ can compare whole vectors. A count above the
    // constructed size would itself run into the guard page.
    std::vector<T> values(size_t count) { return std::vector<T>(data(), data() + count); }
    GuardedBuffer buffer;
};

// Draws values in 0 .. below - 1. `below` must not be 0, since it is a divisor, and must not
// exceed the range of T, or the cast wraps; 65536 gives the full 16-bit range.
template <typename T>
std::vector<T> Random(size_t count, std::mt19937& rng, uint32_t below) {
    std::vector<T> v(count);
    for (T& x : v) x = T(rng() % below);
    return v;
}

// The parameter picks the side of the inaccessible page. One buffer has it on one side only, so
// overruns and underruns need separate runs of each test.
class BlurWordsGuard : public ::testing::TestWithParam<Guard> {};

// For each available path and width, the portable kernel first computes the expected result in
// ordinary vectors, then the path's own kernel runs on guarded copies of the same input. A stray
// access faults at once, while a wrong value fails the comparison.
TEST_P(BlurWordsGuard, ColumnKernelsStayInsideTheirRows) {
    const Guard guard = GetParam();
    const blur::WordKernels& plain = blur::WordKernelsFor(KernelPath::kPortable);
    const int64_t D = 255 * 5;  // a box of radius 2
    // This is 255 * 2^30 / D rounded to nearest: D is 1275, so N is 2^30 / 5 = 214748364.8,
    // rounded to 214748365.
    const int64_t N = (D / 2 + (int64_t(255) << 30)) / D;
    const int64_t G = blur::WithOneMultiply(362049792, 255);  // a Gaussian 5's fractional parts
    // The fixed seed makes a failure repeatable on the same set of paths. Adding or reordering
    // draws changes all later inputs.
    std::mt19937 rng(5);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        // Kernels of a path the processor lacks must not be called, as their instructions could
        // fault and look like a guard hit.
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::WordKernels& k = blur::WordKernelsFor(KernelPath(path));
        const char* name = kivsimd::KernelPathName(KernelPath(path));
        for (const int32_t n : Widths()) {
            // A pixel has four channels, so n pixels are 4 n elements: width 1 is 4 bytes in a row
            // and 8 bytes in a 16-bit sum array.
            const size_t c = size_t(4 * n);
            const auto e = Random<uint8_t>(c, rng, 256), m = Random<uint8_t>(c, rng, 256),
                       l = Random<uint8_t>(c, rng, 256);
            // Sums stay in 0 .. 1275, the range five 8-bit rows can add up to, so adding one more
            // row reaches at most 1530 and cannot wrap 16 bits.
            const auto sums = Random<uint16_t>(c, rng, uint32_t(D + 1));
            const auto lanes = Random<int32_t>(c, rng, uint32_t(D + 1));
            const auto parts = Random<uint16_t>(c, rng, 256);

            {  // add
                std::vector<uint16_t> want = sums;
                plain.add(want.data(), e.data(), n);
                // The kernel updates the sums in place, so each block starts from a fresh guarded
                // copy and `sums` stays unchanged for the next one.
                Guarded<uint16_t> s(sums, guard);
                Guarded<uint8_t> row(e, guard);
                k.add(s.data(), row.data(), n);
                ASSERT_EQ(s.values(c), want) << name << " add width " << n;
            }
            {  // step
                std::vector<uint16_t> want = sums;
                plain.step(want.data(), e.data(), l.data(), n);
                Guarded<uint16_t> s(sums, guard);
                Guarded<uint8_t> enter(e, guard), leave(l, guard);
                k.step(s.data(), enter.data(), leave.data(), n);
                ASSERT_EQ(s.values(c), want) << name << " step width " << n;
            }
            {  // out, outStreamed and outLanes
                std::vector<uint8_t> want(c), wantLanes(c);
                plain.out(sums.data(), want.data(), n, N);
                plain.outLanes(lanes.data(), wantLanes.data(), n, N);
                Guarded<uint16_t> s(sums, guard);
                Guarded<int32_t> s32(lanes, guard);
                // With the page after the array, the start address depends on the width: at width
                // 1 the output begins 4 bytes before a page boundary. The streamed kernel thus
                // also meets destinations that are not vector aligned.
                Guarded<uint8_t> out(std::vector<uint8_t>(c), guard), streamed(std::vector<uint8_t>(c), guard),
                    outLanes(std::vector<uint8_t>(c), guard);
                k.out(s.data(), out.data(), n, N);
                k.outStreamed(s.data(), streamed.data(), n, N);
                k.outLanes(s32.data(), outLanes.data(), n, N);
                ASSERT_EQ(out.values(c), want) << name << " out width " << n;
                // The streamed variant is held to the same expected bytes as the plain one, so the
                // two must be interchangeable.
                ASSERT_EQ(streamed.values(c), want) << name << " outStreamed width " << n;
                ASSERT_EQ(outLanes.values(c), wantLanes) << name << " outLanes width " << n;
            }
            // Factor 0 and a non-zero factor are both run. The reference takes the factor through
            // PlainFactor, while the kernel under test gets it as WithOneMultiply returned it.
            for (const int64_t factor : {int64_t(0), G}) {  // tentStep
                // The right and left sums span all 16 bits, so the kernels must also agree with
                // the portable path where additions wrap modulo 65536.
                std::vector<uint16_t> sum = sums, right = Random<uint16_t>(c, rng, 65536),
                                      left = Random<uint16_t>(c, rng, 65536), part = parts;
                std::vector<uint16_t> wantSum = sum, wantRight = right, wantLeft = left, wantPart = part;
                plain.tentStep(wantSum.data(), wantRight.data(), wantLeft.data(), wantPart.data(), e.data(),
                               m.data(), l.data(), n, blur::PlainFactor(factor));
                Guarded<uint16_t> gs(sum, guard), gr(right, guard), gl(left, guard), gp(part, guard);
                Guarded<uint8_t> ge(e, guard), gm(m, guard), gl8(l, guard);
                k.tentStep(gs.data(), gr.data(), gl.data(), gp.data(), ge.data(), gm.data(), gl8.data(), n, factor);
                ASSERT_EQ(gs.values(c), wantSum) << name << " tentStep width " << n << " G " << factor;
                ASSERT_EQ(gr.values(c), wantRight) << name << " tentStep width " << n;
                ASSERT_EQ(gl.values(c), wantLeft) << name << " tentStep width " << n;
                // The fractional parts are compared only for a non-zero factor; at factor 0 their
                // contents after the call are not part of the check.
                if (factor != 0) {
                    ASSERT_EQ(gp.values(c), wantPart) << name << " tentStep width " << n;
                }
            }
        }
    }
}

// The row kernels read the padded row, pixels -R .. n + R - 1, and no more;
// the triangle row's working memory is 8 (n + 2 R) words.
TEST_P(BlurWordsGuard, RowKernelsReadOnlyThePaddedRow) {
    const Guard guard = GetParam();
    const blur::WordKernels& plain = blur::WordKernelsFor(KernelPath::kPortable);
    const int64_t G = blur::WithOneMultiply(362049792, 255);
    std::mt19937 rng(9);
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(KernelPath(path))) continue;
        const blur::WordKernels& k = blur::WordKernelsFor(KernelPath(path));
        const char* name = kivsimd::KernelPathName(KernelPath(path));
        for (const int32_t R : {1, 2, 3, 4, 5, 6, 8, 12})
            for (const int32_t n : Widths()) {
                const size_t c = size_t(4 * n);
                // R extra pixels lie on each side. For n = 1 and R = 12 that makes 25 pixels or
                // 100 bytes, with pixel 0 at byte 48, so the guard page touches the outermost
                // padding pixel.
                const auto padded = Random<uint8_t>(size_t(4 * (n + 2 * R)), rng, 256);
                const uint8_t* row = padded.data() + 4 * R;
                {  // boxRow
                    std::vector<uint16_t> want(c);
                    plain.boxRow(want.data(), row, n, R);
                    // The whole padded row is guarded and the kernel gets a pointer 4 R bytes in.
                    // Reading pixel n + R faults with the page after, and pixel -R - 1 with the
                    // page before.
                    Guarded<uint8_t> p(padded, guard);
                    Guarded<uint16_t> s(std::vector<uint16_t>(c), guard);
                    k.boxRow(s.data(), p.data() + 4 * R, n, R);
                    ASSERT_EQ(s.values(c), want) << name << " boxRow R " << R << " width " << n;
                }
                for (const int64_t factor : {int64_t(0), G}) {  // tentRow
                    std::vector<uint16_t> want(c), wantParts(size_t(8 * (n + 2 * R)));
                    plain.tentRow(want.data(), wantParts.data(), row, n, R, blur::PlainFactor(factor));
                    Guarded<uint8_t> p(padded, guard);
                    Guarded<uint16_t> s(std::vector<uint16_t>(c), guard);
                    // The working memory is guarded too, at its exact size: 200 words for n = 1
                    // and R = 12. Its contents are not compared, only the sums are.
                    Guarded<uint16_t> parts(std::vector<uint16_t>(size_t(8 * (n + 2 * R))), guard);
                    k.tentRow(s.data(), parts.data(), p.data() + 4 * R, n, R, factor);
                    ASSERT_EQ(s.values(c), want) << name << " tentRow R " << R << " width " << n << " G " << factor;
                }
            }
    }
}

// Instantiates each test once per guard side; the generated suffix shows in the test name which
// side a fault belongs to.
INSTANTIATE_TEST_SUITE_P(Guards, BlurWordsGuard, ::testing::Values(Guard::After, Guard::Before),
                         [](const ::testing::TestParamInfo<Guard>& info) {
                             return std::string(info.param == Guard::After ? "PageAfter" : "PageBefore");
                         });

}  // namespace
}  // namespace BlurWordsGuardTests
