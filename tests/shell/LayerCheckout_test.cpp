// Checking out a layer parameter: the layer at its own size, or resampled
// to a size asked for with both sides.
#include <gtest/gtest.h>

#include "shell/LayerCheckout.h"
#include "shell/FilterShellParamsFixture.h"
#include "shell/TestEffects.h"

namespace {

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
    services.checkoutParam = [](int32_t, ParamDef* r, int32_t, void*, bool, int32_t) {
        r->u.layer.world = gLayer->world;
        return 0;
    };
    services.checkinParam = [](ParamDef*, void*, ParamDef*) { return 0; };
    effect.SetHostServices(&services, nullptr);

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
