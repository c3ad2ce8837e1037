// The channel blur's two passes along rows and columns (no transposed
// stores) give the same samples as the transposing row road, pass by pass,
// on every kernel path this processor has: every plane type, both edge
// modes, box and triangle at fixed- and floating-point radii, planes 1, 7
// and 2113 samples wide (more than one column strip of every form) at an
// unaligned start with padded rows, float triangles on planes taller than
// the one-thread sweep keeps, on one thread and on the pool, and nothing
// written outside the plane's rows nor read past its end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "BackEnd/Blur/BlurTestUtil.h"
#include "BackEnd/Blur/ChannelBlur.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "GuardedBuffer.h"
#include "platform/KernelPath.h"

namespace ChannelBlurColumnsTests {
namespace {

using kivsimd::KernelPath;

// A plane over memory of its own: rows padded by three samples and the
// first sample one sample past the memory's start, the rest of the memory
// holding a guard pattern; the last row's last sample ends the memory, right
// before an inaccessible page, so a pass that reads past the plane's end
// faults.
template <class T>
struct GuardedPlane {
    GuardedPlane(int32_t w, int32_t h, int32_t maxValue)
        : stride(w + 3), count(size_t(stride) * size_t(h - 1) + size_t(w) + 1),
          memory(count * sizeof(T), testsupport::GuardedBuffer::Guard::After),
          plane(w, h, memory.as<T>() + 1, stride * int32_t(sizeof(T))) {
        std::fill(memory.as<T>(), memory.as<T>() + count, Guard());
        plane.SetMaxValue(maxValue);
    }
    static T Guard() {
        T g;
        std::memset(&g, 0x5A, sizeof g);
        return g;
    }
    bool GuardsIntact() {
        const int32_t w = plane.GetWidth(), h = plane.GetHeight();
        const T* m = memory.as<T>();
        for (size_t i = 0; i < count; ++i) {
            const ptrdiff_t at = ptrdiff_t(i) - 1;
            const bool inside = at >= 0 && at / stride < h && at % stride < w;
            if (!inside && std::memcmp(&m[i], &m[0], sizeof(T)) != 0) return false;
        }
        return true;
    }
    std::vector<T> Samples() const {
        std::vector<T> out;
        for (int32_t y = 0; y < plane.GetHeight(); ++y)
            out.insert(out.end(), plane.GetRow(y), plane.GetRow(y) + plane.GetWidth());
        return out;
    }
    int32_t stride;
    size_t count;
    testsupport::GuardedBuffer memory;
    BlurPlane<T> plane;
};

template <class T>
void FillRandom(BlurPlane<T>& plane, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < plane.GetHeight(); ++y)
        for (int32_t x = 0; x < plane.GetWidth(); ++x) {
            if constexpr (std::is_same_v<T, float>)
                plane.GetRow(y)[x] = float(int32_t(rng() % 1200) - 100) / 1000.0f;  // a little outside 0..1
            else
                plane.GetRow(y)[x] = T(rng() % uint32_t(plane.GetMaxValue() + 1));
        }
}

// The transposing road: each pass blurs rows and writes them into the
// columns of the next plane; the intermediate plane carries the
// destination's range, as in Blur; radii below 0.05 copy.
template <class Blur, class T>
std::vector<T> TransposingRoad(const BlurPlane<T>& source, int32_t edge, float h, float v) {
    const int32_t w = source.GetWidth(), rows = source.GetHeight();
    BlurPlane<T> src(w, rows), across(rows, w), out(w, rows);
    src.SetMaxValue(source.GetMaxValue());
    out.SetMaxValue(source.GetMaxValue());
    across.SetMaxValue(out.GetMaxValue());
    for (int32_t y = 0; y < rows; ++y) std::copy(source.GetRow(y), source.GetRow(y) + w, src.GetRow(y));
    Blur blur(&src, &out, nullptr, nullptr, edge);
    if (double(h) >= 0.05) blur.BlurPass(across, src, h);
    else blur.TransposeCopy(across, src);
    if (double(v) >= 0.05) blur.BlurPass(out, across, v);
    else blur.TransposeCopy(out, across);
    std::vector<T> samples;
    for (int32_t y = 0; y < rows; ++y) samples.insert(samples.end(), out.GetRow(y), out.GetRow(y) + w);
    return samples;
}

// Every kernel path this processor has.
std::vector<KernelPath> AvailablePaths() {
    std::vector<KernelPath> paths;
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
        if (kivsimd::KernelPathAvailable(KernelPath(path))) paths.push_back(KernelPath(path));
    return paths;
}

template <class Blur, class T>
void CheckPlaneType(int32_t maxValue, const std::vector<float>& radii, Host* pooled,
                    const std::vector<int32_t>& heights = {1, 7, 23}) {
    const std::vector<KernelPath> paths = AvailablePaths();
    uint32_t seed = 1;
    for (const int32_t w : {1, 7, 2113})
        for (const int32_t h : heights)
            for (const int32_t edge : {kChannelBlurClamp, kChannelBlurMirror})
                for (size_t i = 0; i < radii.size(); ++i) {
                    const float rh = radii[i], rv = radii[(i + 2) % radii.size()];
                    GuardedPlane<T> source(w, h, maxValue);
                    FillRandom(source.plane, ++seed);
                    const std::vector<T> expected = TransposingRoad<Blur>(source.plane, edge, rh, rv);
                    for (const KernelPath path : paths) {
                        kivsimd::ScopedKernelPath scoped(path);
                        std::vector<Host*> hosts{nullptr};
                        if (pooled) hosts.push_back(pooled);
                        for (Host* host : hosts) {
                            GuardedPlane<T> out(w, h, maxValue);
                            Blur(&source.plane, &out.plane, nullptr, host, edge).Blur(rh, rv);
                            ASSERT_EQ(out.Samples(), expected)
                                << "width " << w << " height " << h << " edge " << edge << " radii " << rh << ", "
                                << rv << " path " << kivsimd::KernelPathName(path) << (host ? " pooled" : "");
                            ASSERT_TRUE(out.GuardsIntact()) << "width " << w << " height " << h;
                            // In place: source and destination the same plane.
                            GuardedPlane<T> same(w, h, maxValue);
                            for (int32_t y = 0; y < h; ++y)
                                std::copy(source.plane.GetRow(y), source.plane.GetRow(y) + w, same.plane.GetRow(y));
                            Blur(&same.plane, &same.plane, nullptr, host, edge).Blur(rh, rv);
                            ASSERT_EQ(same.Samples(), expected) << "in place, width " << w << " height " << h;
                            ASSERT_TRUE(same.GuardsIntact());
                        }
                    }
                }
}

class ChannelBlurColumns : public ::testing::Test {
protected:
    void SetUp() override {
        if (GetSharedMPPool()) {
            host = std::make_unique<blurtest::TestHost>(true);
            SetProcessorCountOverride(5);  // bands that do not fall on strips
        }
    }
    void TearDown() override { SetProcessorCountOverride(0); }
    Host* Pooled() const { return host.get(); }
    std::unique_ptr<blurtest::TestHost> host;
};

// Fixed point below radius 180 (with and without a fraction, under 1 with
// the mixed tent), floating point from 180 on, radii that do not blur.
const std::vector<float> kRadii{0.0f, 0.4f, 1.0f, 2.6f, 10.0f, 37.5f, 190.0f};

TEST_F(ChannelBlurColumns, BytePlanesMatchTheTransposingRoad) {
    CheckPlaneType<ChannelBoxBlur<unsigned char>, unsigned char>(255, kRadii, Pooled());
    CheckPlaneType<ChannelTriangleBlur<unsigned char>, unsigned char>(255, kRadii, Pooled());
}

TEST_F(ChannelBlurColumns, SixteenBitPlanesMatchTheTransposingRoad) {
    CheckPlaneType<ChannelBoxBlur<unsigned short>, unsigned short>(0x8000, kRadii, Pooled());
    CheckPlaneType<ChannelTriangleBlur<unsigned short>, unsigned short>(0x8000, kRadii, Pooled());
}

TEST_F(ChannelBlurColumns, IntegerPlanesMatchTheTransposingRoad) {
    CheckPlaneType<ChannelTriangleBlur<int32_t>, int32_t>(65535, kRadii, Pooled());
    // A range whose square radius reaches 2^31 early: floating point at 20.
    CheckPlaneType<ChannelTriangleBlur<int32_t>, int32_t>(6000000, {2.5f, 20.0f}, Pooled());
}

TEST_F(ChannelBlurColumns, FloatPlanesMatchTheTransposingRoad) {
    CheckPlaneType<ChannelBoxBlur<float>, float>(1, kRadii, Pooled());
    CheckPlaneType<ChannelTriangleBlur<float>, float>(1, kRadii, Pooled());
    // Planes taller than the one-thread sweep's ring of rows (2R + 24 rows,
    // a whole number of groups), which then wraps, with rows left over from
    // the last group; and a plane one row shorter than the ring.
    CheckPlaneType<ChannelTriangleBlur<float>, float>(1, {1.0f, 2.6f, 10.0f}, Pooled(), {31, 61, 131});
    // Byte-valued maps clamp to 255.
    CheckPlaneType<ChannelBoxBlur<float>, float>(255, {3.3f, 12.0f}, Pooled());
}

// Samples of every magnitude from 2^-30 to 2^30, either sign: their sums
// round in double precision, so only the same additions in the same order
// give the same sums.
void FillEveryMagnitude(BlurPlane<float>& plane, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int32_t y = 0; y < plane.GetHeight(); ++y)
        for (int32_t x = 0; x < plane.GetWidth(); ++x) {
            const float mantissa = 1.0f + float(rng() & 0x7FFFFF) / float(1 << 23);
            const float v = std::ldexp(mantissa, int32_t(rng() % 61) - 30);
            plane.GetRow(y)[x] = (rng() & 1) ? -v : v;
        }
}

// A float triangle row pass over a plane of eight rows or more (the rows
// summed eight at a time) gives each row what the pass gives that row alone
// (a plane of one row, summed on its own): both edge modes, radii with and
// without a fraction, under 1 and past the row's width, on every path; over
// samples near 0..1 and over samples whose sums round.
TEST_F(ChannelBlurColumns, FloatTriangleRowGroupsMatchOneRowAtATime) {
    const std::vector<KernelPath> paths = AvailablePaths();
    uint32_t seed = 7;
    for (const bool everyMagnitude : {false, true})
        for (const int32_t w : {1, 7, 61, 1921})
            for (const int32_t h : {8, 19})
                for (const int32_t edge : {kChannelBlurClamp, kChannelBlurMirror})
                    for (const float r : {0.4f, 1.0f, 2.6f, 10.0f, 37.5f, 190.0f}) {
                        BlurPlane<float> source(w, h);
                        source.SetMaxValue(1);
                        if (everyMagnitude)
                            FillEveryMagnitude(source, ++seed);
                        else
                            FillRandom(source, ++seed);
                        for (const KernelPath path : paths) {
                            kivsimd::ScopedKernelPath scoped(path);
                            BlurPlane<float> across(h, w), unused(w, h);
                            across.SetMaxValue(1);
                            unused.SetMaxValue(1);
                            ChannelTriangleBlur<float>(&source, &unused, nullptr, nullptr, edge)
                                .BlurPass(across, source, r);
                            for (int32_t y = 0; y < h; ++y) {
                                BlurPlane<float> row(w, 1), alone(1, w);
                                row.SetMaxValue(1);
                                alone.SetMaxValue(1);
                                std::copy(source.GetRow(y), source.GetRow(y) + w, row.GetRow(0));
                                ChannelTriangleBlur<float>(&row, &row, nullptr, nullptr, edge).BlurPass(alone, row, r);
                                for (int32_t x = 0; x < w; ++x)
                                    ASSERT_EQ(across.GetRow(x)[y], alone.GetRow(x)[0])
                                        << "width " << w << " height " << h << " edge " << edge << " radius " << r
                                        << " path " << kivsimd::KernelPathName(path) << " at " << x << ", " << y
                                        << (everyMagnitude ? " (every magnitude)" : "");
                            }
                        }
                    }
}

}  // namespace
}  // namespace ChannelBlurColumnsTests
