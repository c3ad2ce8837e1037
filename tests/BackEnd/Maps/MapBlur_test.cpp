#include <gtest/gtest.h>

#include <vector>

#include "BackEnd/Maps/MapTestUtil.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Toolbox/LException.h"

namespace MapBlurTests {
using namespace maptest;

namespace {

// The caller's radius that gives a triangle radius r.
constexpr float Caller(float r) { return r / 1.54f; }

std::vector<int> Row(const ProcessMap& map, int y) { return std::vector<int>(map.GetRow(y), map.GetRow(y) + map.GetWidth()); }

}  // namespace

TEST(MapBlur, SingleSampleSpreadsAsQuarterHalfQuarter) {
    ProcessMap map(1, 5, false, true);
    map.GetRow(0)[2] = 1024;
    map.BlurMap(Caller(1.0f), 0.0f, nullptr, map, 1024);
    EXPECT_EQ(Row(map, 0), (std::vector<int>{0, 256, 512, 256, 0}));

    // Vertically the same, with a pooled host.
    MPTestHost host;
    ProcessMap column(5, 1, false, true);
    column.GetRow(2)[0] = 1024;
    column.BlurMap(0.0f, Caller(1.0f), &host, column, 1024);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(column.GetRow(y)[0], (std::vector<int>{0, 256, 512, 256, 0})[size_t(y)]);
    EXPECT_EQ(column.GetMapHost(), &host);
}

TEST(MapBlur, MirroredEdgesAndCopies) {
    // 0, 0, 1024 at radius 1: the sample beyond the end reads the middle one.
    ProcessMap map(1, 3, false, true);
    map.GetRow(0)[2] = 1024;
    map.BlurMap(Caller(1.0f), 0.0f, nullptr, map, 1024);
    EXPECT_EQ(Row(map, 0), (std::vector<int>{0, 256, 512}));

    // Radius 0 both ways copies; a constant map stays constant.
    ProcessMap source(6, 7, false, true), destination(6, 7, false, true);
    FillMap(source, [](int x, int y) { return x * 100 + y; });
    source.BlurMap(0.0f, 0.0f, nullptr, destination, 1024);
    EXPECT_TRUE(SameWeights(source, destination));
    source.BlurMap(0.0f, nullptr, 1024);
    EXPECT_EQ(source.GetRow(3)[4], 403);
    source.Fill(700);
    source.BlurMap(3.0f, nullptr, 1024);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(Row(source, y), std::vector<int>(7, 700));
    // A large radius takes the floating-point path and keeps the constant.
    source.BlurMap(200.0f, nullptr, 1024);
    EXPECT_EQ(Row(source, 2), std::vector<int>(7, 700));
    ProcessMap wrongSize(6, 8, false, true);
    EXPECT_THROW(source.BlurMap(1.0f, 1.0f, nullptr, wrongSize, 1024), LException);
}

TEST(MapBlur, HalfRadiusMixesHalfOfTheRadiusOneBlur) {
    ProcessMap map(1, 5, false, true), full(1, 5, false, true);
    map.GetRow(0)[2] = 1024;
    full.GetRow(0)[2] = 1024;
    map.BlurMap(Caller(0.5f), 0.0f, nullptr, map, 1024);
    full.BlurMap(Caller(1.0f), 0.0f, nullptr, full, 1024);
    // out = in + (32768 x (blurred - in) >> 16).
    EXPECT_EQ(Row(map, 0), (std::vector<int>{0, 128, 768, 128, 0}));
    EXPECT_EQ(Row(full, 0), (std::vector<int>{0, 256, 512, 256, 0}));
}

TEST(MapBlur, FieldMapsHalveAndPixelAspectDividesTheRadii) {
    auto pattern = [](int x, int y) { return ((x * 37 + y * 91) % 11) * 93; };
    // Field map, radius 10 both ways: 15.4 across and 7.7 down, the same as a
    // frame map with 10 across and 5 down.
    ProcessMap field(24, 30, true, true), frame(24, 30, false, true);
    FillMap(field, pattern);
    FillMap(frame, pattern);
    field.BlurMap(10.0f, nullptr, 1024);
    frame.BlurMap(10.0f, 5.0f, nullptr, frame, 1024);
    EXPECT_TRUE(SameWeights(field, frame));

    // Pixel aspect 2: 10 across blurs like 5 across without a host.
    AspectHost host(2.0f);
    ProcessMap wide(24, 30, false, true), plain(24, 30, false, true);
    FillMap(wide, pattern);
    FillMap(plain, pattern);
    wide.BlurMap(10.0f, 10.0f, &host, wide, 1024);
    plain.BlurMap(5.0f, 10.0f, nullptr, plain, 1024);
    EXPECT_TRUE(SameWeights(wide, plain));

    // Banded (pooled host) and single-threaded blurs agree.
    MPTestHost pooled;
    ProcessMap a(57, 41, false, true), b(57, 41, false, true);
    FillMap(a, pattern);
    FillMap(b, pattern);
    a.BlurMap(2.5f, 4.0f, &pooled, a, 1024);
    b.BlurMap(2.5f, 4.0f, nullptr, b, 1024);
    EXPECT_TRUE(SameWeights(a, b));
}
}  // namespace MapBlurTests
