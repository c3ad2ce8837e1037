// Checking out a layer parameter: the layer at its own size, or resampled
// to a size asked for with both sides; host worlds seen as images; the field
// rebuild of frame hosts; the nesting counter; the hand-back of float worlds.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shell/LayerCheckout.h"
#include "shell/FilterShellParamsFixture.h"
#include "shell/TestEffects.h"
#include "XPlatform/Toolbox/HostKinds.h"

namespace LayerCheckoutTests {
namespace {

// The service callbacks below capture nothing, so they reach the layer under test through this
// pointer. It holds the address of a local of the test, which clears it again before that local
// goes away.
TestLayer* gLayer = nullptr;

TEST(LayerCheckoutSize, BothSidesResampleOtherwiseTheLayersOwnSize) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.Prepare(effect, kCmdRender);
    TestLayer layer(8, 6, 0xFF204060u);
    gLayer = &layer;
    static HostServiceTable services;
    // The callback ignores which parameter is asked for and copies the world record, not the
    // pixels. A checkout that does not resample therefore has the base address of layer.pixels,
    // which the last check in the loop relies on.
    services.checkoutParam = [](int32_t, ParamDef* r, int32_t, void*, bool, int32_t) {
        r->u.layer.world = gLayer->world;
        return 0;
    };
    services.checkinParam = [](ParamDef*, void*, ParamDef*) { return 0; };
    effect.SetHostServices(&services, nullptr);

    // A resample needs both sides given and a size other than the layer's own. So 3 by 0 and 0 by
    // 4 yield the own size, 6 by 8 matches it and stays in place, and 3 by 4 leaves the layer's
    // pixels. Heights come first here, while TestLayer takes the width first.
    const struct {
        int32_t height, width;
        int32_t wantHeight, wantWidth;
        bool inPlace;
    } cases[] = {
        {0, 0, 6, 8, true},  {3, 0, 6, 8, true}, {0, 4, 6, 8, true},
        {6, 8, 6, 8, true},  {3, 4, 3, 4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.height << "x" << c.width);
        LayerCheckout checkout(&effect, 1, c.height, c.width);
        ASSERT_TRUE(checkout.IsCheckedOut());
        const XGWorld& world = checkout.GetWorld();
        EXPECT_EQ(world.GetHeight(), c.wantHeight);
        EXPECT_EQ(world.GetWidth(), c.wantWidth);
        EXPECT_EQ(world.GetBaseAddress() == static_cast<void*>(layer.pixels.data()), c.inPlace);
    }
    effect.SetHostServices(nullptr, nullptr);
    gLayer = nullptr;
}

}  // namespace

// ---- host worlds as images, field rebuild, nesting and the hand-back ----

namespace {

// A float world of w x h: four floats a pixel, rows of 16 bytes a pixel.
struct FloatLayer {
    // world.data points into values, so the two belong together: a copied FloatLayer would have
    // its own values but a world still pointing at the source's. values must not grow after this,
    // or the pointer would dangle.
    FloatLayer(int32_t w, int32_t h, float b, float g, float r, float a) : values(size_t(w) * size_t(h) * 4) {
        for (size_t i = 0; i < values.size(); i += 4) {
            values[i] = b;
            values[i + 1] = g;
            values[i + 2] = r;
            values[i + 3] = a;
        }
        world.flags = kLayerWorldFloat | kLayerWorldDeep;
        world.width = w;
        world.height = h;
        world.rowBytes = w * 16;
        world.data = values.data();
    }
    // Indexes by width rather than rowBytes, which agree because the rows have no padding. With a
    // width of 4, At(3, 2) starts at (2 * 4 + 3) * 4 = 44, the blue of the last pixel in a 4 x 3
    // layer.
    const float* At(int32_t x, int32_t y) const { return &values[(size_t(y) * size_t(world.width) + size_t(x)) * 4]; }
    std::vector<float> values;
    LayerWorld world;
};

TEST(XIImageAE, AnswersEveryQueryFromTheWorldRecord) {
    const XIImageAE none;
    EXPECT_TRUE(none.IsReadOnly());
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetBaseAddress(), nullptr);
    EXPECT_EQ(none.GetBitDepth(), 0);
    EXPECT_EQ(none.GetWhiteLevel(), 0);

    TestLayer plain(6, 3);
    LayerWorld deep = plain.world;
    deep.flags = kLayerWorldDeep;
    deep.rowBytes = 6 * 8;
    FloatLayer floats(5, 2, 0, 0, 0, 1);
    // A float flag on rows too short for four floats a pixel is not trusted.
    LayerWorld shortRows = floats.world;
    // 5 * 8 = 40 bytes a row fall short of the 5 * 16 = 80 that floats need. The deep flag is
    // still set in the copy, so the expected answer is 64 bits with white at 0x8000.
    shortRows.rowBytes = 5 * 8;
    // Narrow 8-bit rows padded past 16 bytes a pixel stay 8-bit.
    LayerWorld padded = plain.world;
    padded.width = 1;
    padded.rowBytes = 64;
    const struct {
        const LayerWorld* world;
        int32_t depth, white;
    } cases[] = {{&plain.world, 32, 255}, {&deep, 64, 0x8000}, {&floats.world, 128, 1}, {&shortRows, 64, 0x8000},
                 {&padded, 32, 255}};
    for (const auto& c : cases) {
        const XIImageAE view(c.world);
        EXPECT_FALSE(view.IsReadOnly());
        EXPECT_EQ(view.GetWidth(), c.world->width);
        EXPECT_EQ(view.GetHeight(), c.world->height);
        EXPECT_EQ(view.GetRowBytes(), c.world->rowBytes);
        EXPECT_EQ(view.GetBaseAddress(), c.world->data);
        EXPECT_EQ(view.GetColorSpace(), kColorSpaceBGRA);
        EXPECT_EQ(view.GetBitDepth(), c.depth);
        EXPECT_EQ(view.GetWhiteLevel(), c.white);
        EXPECT_FALSE(view.IsBottomUp());
        EXPECT_EQ(view.GetNative(), nullptr);
    }
    EXPECT_TRUE(XIImageAE(&plain.world, true).IsReadOnly());
}

TEST(LayerCheckoutWriteBack, AnOwnCopyOfAFloatWorldIsHandedBackOnlyWhenAsked) {
    for (const bool writeBack : {false, true}) {
        SCOPED_TRACE(writeBack);
        FloatLayer layer(4, 3, 0.0f, 0.5f, 1.0f, 1.0f);
        {
            // The inner block ends the checkout before the layer is examined, because the
            // hand-back shows only once the checkout is destroyed. The last argument asks for that
            // hand-back.
            LayerCheckout checkout(nullptr, &layer.world, true, nullptr, 0, writeBack);
            ASSERT_TRUE(checkout.IsCheckedOut());
            PixWorld& world = checkout.GetWorld();
            ASSERT_NE(world.GetBaseAddress(), layer.world.data);
            // The floats converted into this build's channels.
            const Pixel& p = world.GetRow(1).row[2];
            EXPECT_EQ(p.b, 0);
            // Half of a white of 255 is 127.5, which lround takes up to 128 where truncation would
            // give 127. Using kWhite keeps the line valid for whatever white the build has.
            EXPECT_EQ(p.g, Channel(std::lround(0.5 * kWhite)));
            EXPECT_EQ(p.r, Channel(kWhite));
            world.GetRow(2).row[3].b = Channel(kWhite);
        }
        // Blue of pixel (3, 2) started at 0 and was set to white in the copy, so it reads 1.0 only
        // after a hand-back. Red at (0, 0) was not touched and must still be exactly 1.0 in both
        // runs.
        EXPECT_EQ(layer.At(3, 2)[0], writeBack ? 1.0f : 0.0f);
        EXPECT_EQ(layer.At(0, 0)[2], 1.0f);
    }
}

// Frames of alternating rows: even rows grey 0x40, odd rows 0xC0.
TEST(LayerCheckoutFields, ASDLayerOnAFrameHostRenderingFieldsGetsOneFieldRebuilt) {
    ParamsTestEffect effect;
    ParamsTestHost host;
    host.Run(effect, kCmdParamsSetup);
    host.BindRecords(effect);
    host.in.field = 1;
    host.Prepare(effect, kCmdRender);
    static TestLayer* layer = nullptr;
    static HostServiceTable services;
    services.checkoutParam = [](int32_t, ParamDef* r, int32_t, void*, bool, int32_t) {
        r->u.layer.world = layer->world;
        return 0;
    };
    services.checkinParam = [](ParamDef*, void*, ParamDef*) { return 0; };
    effect.SetHostServices(&services, nullptr);
    auto striped = [](int32_t w, int32_t h) {
        auto l = std::make_unique<TestLayer>(w, h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) l->At(x, y) = y % 2 == 0 ? 0xFF404040u : 0xFFC0C0C0u;
        return l;
    };
    // A rebuild takes both a Premiere host and a standard-definition frame. The second case fails
    // on size and the third on the host, so each condition is tested with the other one met.
    const struct {
        bool premiere;
        int32_t w, h;
        bool rebuilt;
    } cases[] = {{true, 720, 486, true}, {true, 64, 48, false}, {false, 720, 486, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.premiere << " " << c.w << "x" << c.h);
        if (c.premiere) {
            UpdateHostCode(kPremiereAppId, 7, 0, true);
            ASSERT_TRUE(IsPremiereOrCode23Host());
        } else {
            UseAvxHostCode();
        }
        auto l = striped(c.w, c.h);
        // Must be set before the checkout is made, since the callback reads it. l is declared
        // before the checkout, so it is destroyed after it and the pixels outlive the checkout.
        layer = l.get();
        // The chooser's form with an own copy.
        LayerCheckout checkout(&effect, 1, 0, 0, 0, true, true, kLayerTimePlain);
        ASSERT_TRUE(checkout.IsCheckedOut());
        const XGWorld& world = checkout.GetWorld();
        ASSERT_EQ(world.GetHeight(), c.h);
        // Rebuilt: every row now carries one field's grey; else the rows
        // still alternate.  The host's frame is never written.
        const Pixel* row1 = world.GetRow(1).row;
        const Pixel* row2 = world.GetRow(2).row;
        // Row 1 belongs to the odd field and row 2 to the even one, 0xC0 against 0x40 in the
        // source. Equal greens mean one field now fills both rows, unequal ones that the stripes
        // survived.
        EXPECT_EQ(row1[5].g == row2[5].g, c.rebuilt);
        EXPECT_EQ(l->At(5, 1), 0xFFC0C0C0u);
        EXPECT_EQ(l->At(5, 2), 0xFF404040u);
    }
    UseAvxHostCode();
    effect.SetHostServices(nullptr, nullptr);
    layer = nullptr;
}

TEST(LayerCheckoutNesting, ACheckoutInsideANestedRenderRaisesTheProcessWideCounter) {
    ParamsTestEffect inner;
    ParamsTestHost innerHost;
    innerHost.Run(inner, kCmdParamsSetup);
    innerHost.BindRecords(inner);
    TestLayer innerIn(4, 4, 0xFF000000u), innerOut(4, 4);
    innerHost.records[0].u.layer.world = innerIn.world;
    innerHost.output = &innerOut.world;
    static TestLayer* layer = nullptr;
    static std::vector<int32_t>* counts = nullptr;
    static HostServiceTable services;
    services.checkoutParam = [](int32_t, ParamDef* r, int32_t, void*, bool, int32_t) {
        // Samples the counter while the checkout is under way; by the end of the test it is back
        // at 0.
        counts->push_back(LayerCheckout::GetNestingCount());
        r->u.layer.world = layer->world;
        return 0;
    };
    services.checkinParam = [](ParamDef*, void*, ParamDef*) { return 0; };
    TestLayer matte(4, 4, 0xFF808080u);
    std::vector<int32_t> seen;
    layer = &matte;
    counts = &seen;
    std::vector<bool> nested;
    inner.onRender = [&](TestEffect& e) {
        nested.push_back(FilterShell::IsNestedRender());
        e.SetHostServices(&services, nullptr);
        LayerCheckout checkout(&e, 1, 0, 0);
        EXPECT_TRUE(checkout.IsCheckedOut());
    };
    // On its own, then inside another effect's render.
    ASSERT_EQ(innerHost.Run(inner, kCmdRender), 0);
    TestEffect outer;
    TestHost outerHost;
    TestLayer outerIn(4, 4, 0xFF000000u), outerOut(4, 4);
    outerHost.inputParam.u.layer.world = outerIn.world;
    outerHost.output = &outerOut.world;
    // Runs the whole inner render from within the outer one, which is what makes IsNestedRender
    // true. The same inner effect and host serve both runs, so the second entries of nested and
    // seen come from here.
    outer.onRender = [&](TestEffect&) { EXPECT_EQ(innerHost.Run(inner, kCmdRender), 0); };
    ASSERT_EQ(outerHost.Run(outer, kCmdRender), 0);
    EXPECT_EQ(nested, (std::vector<bool>{false, true}));
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(LayerCheckout::GetNestingCount(), 0);
    inner.SetHostServices(nullptr, nullptr);
    layer = nullptr;
    counts = nullptr;
}

}  // namespace
}  // namespace LayerCheckoutTests
