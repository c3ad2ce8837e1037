// The line-sum kernels of the 8-bit convolutions on every kernel path this
// processor has: the same sums as the tap-by-tap and box-by-box definitions
// (modulo 2^32), for symmetric and uneven kernels, on odd run lengths (the
// vector loops' tails), at any position offset, writing nothing beyond the
// run.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "imaging/convolution/ConvolutionTaps.h"

namespace {

using kivsimd::KernelPath;

constexpr uint32_t kUntouched = 0xDEADBEEFu;

struct Kernel {
    std::vector<int32_t> weights;
};

std::vector<Kernel> Kernels(std::mt19937& rng) {
    std::vector<Kernel> kernels;
    kernels.push_back({{7}});
    kernels.push_back({{1, 4, 6, 4, 1}});           // symmetric, odd
    kernels.push_back({{3, 9, 9, 3}});              // symmetric, even
    kernels.push_back({{-2, 5, 11, 5, -2}});        // negative weights
    kernels.push_back({{1, 2, 3, 4, 5, 6, 7, 8}});  // uneven
    Kernel wide;
    for (int t = 0; t < 61; ++t) wide.weights.push_back(int32_t(rng() % 4000));
    for (int t = 0; t < 30; ++t) wide.weights[size_t(60 - t)] = wide.weights[size_t(t)];
    kernels.push_back(wide);
    return kernels;
}

template <class F>
void ForEachPath(const F& f) {
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
        if (kivsimd::KernelPathAvailable(KernelPath(path)))
            f(kivconv::LineSumKernelsFor(KernelPath(path)), kivsimd::KernelPathName(KernelPath(path)));
}

TEST(ConvolutionLineSums, TapSumsMatchTheDefinitionOnEveryPath) {
    std::mt19937 rng(17);
    const std::vector<Kernel> kernels = Kernels(rng);
    ForEachPath([&](const kivconv::LineSumKernels& k, const char* name) {
        for (const Kernel& kernel : kernels) {
            const int32_t count = int32_t(kernel.weights.size());
            for (const int32_t n : {1, 7, 1921})
                for (const int32_t offset : {0, 1, 3}) {
                    std::vector<uint32_t> line(size_t(offset + n + count) * 4);
                    for (uint32_t& v : line) v = rng() % 2 ? rng() % 256 : rng();  // large values wrap
                    std::vector<uint32_t> out(size_t(n + 2) * 4, kUntouched);
                    k.taps(line.data() + 4 * offset, kernel.weights.data(), count, out.data() + 4, n);
                    for (int32_t i = 0; i < n; ++i)
                        for (int c = 0; c < 4; ++c) {
                            uint32_t want = 0;
                            for (int32_t t = 0; t < count; ++t)
                                want += uint32_t(kernel.weights[size_t(t)]) * line[size_t(4 * (offset + i + t) + c)];
                            ASSERT_EQ(out[size_t(4 * (i + 1) + c)], want)
                                << name << " taps " << count << " n " << n << " offset " << offset << " at " << i;
                        }
                    for (int c = 0; c < 4; ++c) {
                        ASSERT_EQ(out[size_t(c)], kUntouched) << name;
                        ASSERT_EQ(out[size_t(4 * (n + 1) + c)], kUntouched) << name;
                    }
                }
        }
    });
}

TEST(ConvolutionLineSums, BoxSumsMatchTheDefinitionOnEveryPath) {
    std::mt19937 rng(23);
    // Boxes of a stepped kernel: heights with their first and last taps.
    const std::vector<int32_t> height = {1, 2, 5, 2, -1}, first = {0, 2, 4, 7, 9}, last = {1, 3, 6, 8, 12};
    const int32_t count = 13, boxes = int32_t(height.size());
    ForEachPath([&](const kivconv::LineSumKernels& k, const char* name) {
        for (const int32_t n : {1, 7, 1921})
            for (const int32_t offset : {0, 1, 3}) {
                std::vector<uint32_t> prefix(size_t(offset + n + count + 1) * 4);
                uint32_t run[4] = {0, 0, 0, 0};
                for (size_t j = 0; j < prefix.size(); ++j) {
                    run[j % 4] += rng() % 256;
                    prefix[j] = run[j % 4];
                }
                std::vector<uint32_t> out(size_t(n + 2) * 4, kUntouched);
                k.boxes(prefix.data() + 4 * offset, height.data(), first.data(), last.data(), boxes, out.data() + 4, n);
                for (int32_t i = 0; i < n; ++i)
                    for (int c = 0; c < 4; ++c) {
                        uint32_t want = 0;
                        for (int32_t b = 0; b < boxes; ++b)
                            want += uint32_t(height[size_t(b)]) *
                                    (prefix[size_t(4 * (offset + i + last[size_t(b)] + 1) + c)] -
                                     prefix[size_t(4 * (offset + i + first[size_t(b)]) + c)]);
                        ASSERT_EQ(out[size_t(4 * (i + 1) + c)], want) << name << " n " << n << " offset " << offset << " at " << i;
                    }
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(out[size_t(c)], kUntouched) << name;
                    ASSERT_EQ(out[size_t(4 * (n + 1) + c)], kUntouched) << name;
                }
            }
    });
}

}  // namespace

namespace {

// Opaque outputs through the multiplier form, to rows (every 4 bytes) and
// to column tiles (every 64 bytes), nothing written between or beyond.
TEST(ConvolutionLineSums, OpaqueOutputsMatchTheMultiplierFormOnEveryPath) {
    std::mt19937 rng(29);
    struct Form {
        uint32_t multiplier, rounding;
        int32_t shift;
    };
    const Form forms[] = {{(1u << 23) / 273, 11717u, 23}, {(1u << 16) / 3, 1u << 15, 16}, {0xFFFFFFFFu, 0xFFFFFFFFu, 23}};
    ForEachPath([&](const kivconv::LineSumKernels& k, const char* name) {
        for (const Form f : forms)
            for (const int32_t step : {4, 64})
                for (const int32_t n : {1, 7, 1921}) {
                    std::vector<uint32_t> sums(size_t(n) * 4);
                    for (uint32_t& v : sums) v = rng() % 3 ? rng() % 70000 : rng();
                    std::vector<uint8_t> out(size_t(n + 1) * size_t(step), 0x5A);
                    k.opaqueOut(sums.data(), out.data(), step, n, f.multiplier, f.rounding, f.shift);
                    for (size_t b = 0; b < out.size(); ++b) {
                        const size_t i = b / size_t(step), c = b % size_t(step);
                        uint8_t want = 0x5A;
                        if (i < size_t(n) && c < 4) {
                            const uint64_t x = (uint64_t(sums[4 * i + c]) * f.multiplier + f.rounding) >> f.shift;
                            want = c == 3 ? 255 : uint8_t(x > 255 ? 255 : x);
                        }
                        ASSERT_EQ(out[b], want) << name << " step " << step << " n " << n << " byte " << b;
                    }
                }
    });
}

}  // namespace
