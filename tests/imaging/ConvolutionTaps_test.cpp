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

namespace ConvolutionTapsTests {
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

namespace {

// The multiplier form of a kernel sum S at 8 bits (shift 23), as the
// convolutions prepare it.
struct MultiplierForm {
    uint32_t multiplier, rounding;
    int32_t shift;
};
MultiplierForm FormOf(uint32_t S) {
    const uint32_t m = (1u << 23) / S;
    return {m, ((1u << 23) - m * S) << 8, 23};
}

// One alpha-weighted output pixel by its definition, in exact integers:
// floor(255 c / a) (c and a shifted right by 8 from a = 2^24 on) is what
// the double reciprocal of the kernels gives.
uint32_t AlphaPixel(const uint32_t* v, const MultiplierForm& f) {
    const auto scaled = [&](uint32_t x) {
        const uint64_t y = (uint64_t(x) * f.multiplier + f.rounding) >> f.shift;
        return uint32_t(y > 255 ? 255 : y);
    };
    if (v[3] == 0 || scaled(v[3]) == 0) return 0;
    const uint32_t alpha = scaled(v[3]);
    uint32_t pixel = alpha << 24;
    const bool shifted = v[3] >= (1u << 24);
    const uint64_t d = shifted ? v[3] >> 8 : v[3];
    for (int c = 0; c < 3; ++c) {
        uint64_t x;
        if (alpha == 255) {
            x = scaled(v[c]);
        } else {
            x = (shifted ? v[c] >> 8 : uint64_t(v[c])) * 255 / d;
            if (x > 255) x = 255;
        }
        pixel |= uint32_t(x) << (8 * c);
    }
    return pixel;
}

// Runs alphaOut over sums (4 lanes a position) into rows of `step` bytes
// starting one byte into their memory, and checks every byte written and
// that nothing else changed.
void CheckAlphaOut(const kivconv::LineSumKernels& k, const char* name, const std::vector<uint32_t>& sums,
                   const MultiplierForm& f, int32_t step) {
    const int32_t n = int32_t(sums.size() / 4);
    // One unaligned word of sums before the run too.
    std::vector<uint32_t> shiftedSums(sums.size() + 1);
    std::copy(sums.begin(), sums.end(), shiftedSums.begin() + 1);
    std::vector<uint8_t> out(size_t(n + 1) * size_t(step) + 1, 0x5A);
    k.alphaOut(shiftedSums.data() + 1, out.data() + 1, step, n, f.multiplier, f.rounding, f.shift);
    for (size_t b = 0; b < out.size(); ++b) {
        uint8_t want = 0x5A;
        if (b >= 1) {
            const size_t i = (b - 1) / size_t(step), c = (b - 1) % size_t(step);
            if (i < size_t(n) && c < 4) want = uint8_t(AlphaPixel(&sums[4 * i], f) >> (8 * c));
        }
        ASSERT_EQ(out[b], want) << name << " step " << step << " n " << n << " byte " << b << " sums "
                                << sums[4 * ((b - 1) / size_t(step))] << " alpha "
                                << sums[4 * ((b - 1) / size_t(step)) + 3];
    }
}

// Every colour sum 0..a beside every alpha sum a below 1500 under the
// multiplier forms of small kernels (sigma 1 to 2), and random sums of
// every size (alpha sums past 2^24, colour sums above their alpha sum as
// kernels with negative weights give) on runs of 1, 7 and 1921 positions.
TEST(ConvolutionLineSums, AlphaWeightedOutputsMatchTheExactDefinitionOnEveryPath) {
    std::mt19937 rng(31);
    ForEachPath([&](const kivconv::LineSumKernels& k, const char* name) {
        for (const uint32_t S : {1u, 273u, 502u}) {
            std::vector<uint32_t> sums;
            for (uint32_t a = 0; a < 1500; ++a)
                for (uint32_t c = 0; c <= a; ++c) {
                    const uint32_t other = a == 0 ? 0 : uint32_t(rng() % (a + 1));
                    sums.insert(sums.end(), {c, other, a - c, a});
                }
            CheckAlphaOut(k, name, sums, FormOf(S), 4);
        }
        for (const uint32_t S : {273u, 2503u, 7517u, 30001u})
            for (const int32_t step : {4, 64})
                for (const int32_t n : {1, 7, 1921}) {
                    std::vector<uint32_t> sums(size_t(n) * 4);
                    for (int32_t i = 0; i < n; ++i) {
                        uint32_t* v = &sums[size_t(4 * i)];
                        switch (rng() % 4) {
                        case 0:  // any 32-bit values
                            for (int c = 0; c < 4; ++c) v[c] = rng();
                            break;
                        case 1:  // alpha sums near and past 2^24, colours within them
                            v[3] = (1u << 24) - 300 + rng() % 600 + (rng() % 2 ? rng() % (1u << 30) : 0);
                            for (int c = 0; c < 3; ++c) v[c] = uint32_t(uint64_t(rng()) * v[3] >> 32);
                            break;
                        default:  // what 8-bit pixels of this kernel sum give
                            v[3] = uint32_t(rng() % (255 * S + 1));
                            for (int c = 0; c < 3; ++c) v[c] = uint32_t(uint64_t(rng()) * (v[3] + 1) >> 32);
                            break;
                        }
                    }
                    CheckAlphaOut(k, name, sums, FormOf(S), step);
                }
    });
}

// What one pixel adds: b, g, r, 0 opaque; alpha-weighted, the colours
// weighted by the alpha (c a 32897) >> 23, whole at alpha 255 and nothing at
// alpha 0.
void Definition(const uint8_t* p, bool alphaWeighted, uint32_t* c) {
    for (int k = 0; k < 3; ++k) c[k] = p[k];
    c[3] = alphaWeighted ? p[3] : 0;
    if (!alphaWeighted || p[3] == 255) return;
    const uint32_t f = uint32_t(p[3]) * 32897u;
    for (int k = 0; k < 3; ++k) c[k] = p[3] == 0 ? 0 : (uint32_t(p[k]) * f) >> 23;
}

// Every colour beside every alpha, and random pixels on runs of 1, 7 and
// 1921, pixels every 4 or 64 bytes from one byte into their memory, plain
// and as prefix sums, writing nothing beyond the run.
TEST(ConvolutionLineSums, ContributionsMatchTheDefinitionOnEveryPath) {
    std::mt19937 rng(37);
    ForEachPath([&](const kivconv::LineSumKernels& k, const char* name) {
        for (const int32_t n : {1, 7, 1921, 65536})
            for (const int32_t step : {4, 64})
                for (const bool alphaWeighted : {false, true})
                    for (const bool prefix : {false, true}) {
                        std::vector<uint8_t> pixels(size_t(n) * size_t(step) + 1);
                        for (uint8_t& b : pixels) b = uint8_t(rng());
                        uint8_t* p = pixels.data() + 1;
                        if (n == 65536)
                            for (int32_t i = 0; i < n; ++i) {
                                uint8_t* q = p + ptrdiff_t(i) * step;
                                q[0] = uint8_t(i), q[1] = uint8_t(255 - i), q[2] = uint8_t(i * 7), q[3] = uint8_t(i >> 8);
                            }
                        const int32_t lanes = 4 * (n + (prefix ? 1 : 0));
                        std::vector<uint32_t> out(size_t(lanes) + 4, kUntouched);
                        k.contributions(p, step, n, alphaWeighted, prefix, out.data());
                        uint32_t run[4] = {0, 0, 0, 0};
                        for (int c = 0; prefix && c < 4; ++c) ASSERT_EQ(out[size_t(c)], 0u) << name;
                        for (int32_t i = 0; i < n; ++i) {
                            uint32_t c[4];
                            Definition(p + ptrdiff_t(i) * step, alphaWeighted, c);
                            for (int lane = 0; lane < 4; ++lane) {
                                run[lane] += c[lane];
                                const size_t at = size_t(4 * (i + (prefix ? 1 : 0)) + lane);
                                ASSERT_EQ(out[at], prefix ? run[lane] : c[lane])
                                    << name << " n " << n << " step " << step << " weighted " << alphaWeighted
                                    << " prefix " << prefix << " at " << i << " lane " << lane;
                            }
                        }
                        for (int c = 0; c < 4; ++c) ASSERT_EQ(out[size_t(lanes + c)], kUntouched) << name;
                    }
    });
}

}  // namespace
}  // namespace ConvolutionTapsTests
