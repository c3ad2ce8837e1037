#include <gtest/gtest.h>

#include <map>

#include "XPlatform/Classes/PixWorld.h"
#include "helpers/AudioReactorEval.h"
#include "helpers/AudioReactorGraph.h"

namespace AudioReactorGraphTests {
namespace {

using namespace reactorids;

struct Graph {
    std::map<int32_t, float> values = {{kGraphOpacity, 100}, {kShowGraph, 0},       {kGraphLeft, 0.005f},
                                       {kGraphTop, 0.005f},  {kGraphRight, 0.99f}, {kGraphBottom, 0.99f}};
    SupportsAudioReactor state;
    PixWorld world{200, 100};
    Graph() { world.Fill(0xFFFFFFFFu); }
    void Draw() {
        DrawAudioReactorGraph(world, state, [this](int32_t id) { return values.count(id) ? values[id] : 0.0f; }, true);
    }
    Pixel At(int x, int y) { return world.GetRow(y).row[x]; }
};

TEST(AudioReactorGraph, NothingWithoutGraphData) {
    Graph g;
    g.Draw();
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) ASSERT_EQ(g.At(x, y).r, kWhite);
}

TEST(AudioReactorGraph, BarsMetersAndFrame) {
    Graph g;
    g.state.graphSpectrum.assign(8, 0.0f);
    g.state.graphSpectrum[0] = 1.0f;  // a full-height bar in the first slot
    g.state.responses[0] = 1.1f;      // over: a full bar in (0, 102, 102)
    g.Draw();
    // The default corners: the plot is 187 pixels, bars 23 wide.
    const Pixel bar = g.At(10, 50);
    EXPECT_EQ(ToChannel8(bar.r), 127);  // dark red (0.5, 0, 0) at full opacity
    EXPECT_EQ(ToChannel8(bar.g), 0);
    // Empty slots leave the white background.
    EXPECT_EQ(ToChannel8(g.At(100, 50).g), 255);
    // The meter's level bar in the margin.
    const Pixel meter = g.At(192, 50);
    EXPECT_EQ(ToChannel8(meter.r), 0);
    EXPECT_EQ(ToChannel8(meter.g), 102);
    // The graph never touches the last column or row.
    EXPECT_EQ(ToChannel8(g.At(199, 50).r), 255);
    EXPECT_EQ(ToChannel8(g.At(10, 99).g), 255);
}

TEST(AudioReactorGraph, SpectrumColoursRunThroughTheStops) {
    float rgb[3];
    SpectrumColourAt(0, 32, rgb);
    EXPECT_EQ(rgb[0], 0.5f);
    SpectrumColourAt(12, 32, rgb);  // stop 3: yellow
    EXPECT_EQ(rgb[0], 1.0f);
    EXPECT_EQ(rgb[1], 1.0f);
    SpectrumColourAt(2, 32, rgb);   // half-way between dark red and red
    EXPECT_FLOAT_EQ(rgb[0], 0.75f);
    SpectrumColourAt(40, 32, rgb);
    EXPECT_EQ(rgb[2], 0.5f);
}

}  // namespace
}  // namespace AudioReactorGraphTests
