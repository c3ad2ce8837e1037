// The overlay component's spline mode through the emulated host's viewer:
// Invert's pixel chooser with the Custom region, host mode 2.  Points reach
// the host's spline parameters, the editor's selection survives a detach in
// the overlay data, and the host's activation switches the editor off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hostemu/FrameRenderer.h"
#include "hostemu/LoadedPluginSuite.h"
#include "hostemu/Host.h"
#include "hostemu/OverlaySurface.h"
#include "hostemu/Parameters.h"
#include "hostemu/Plugin.h"
#include "hostemu/PluginLibrary.h"
#include "hostemu/QueryRegistry.h"

namespace SplineOverlayTests {
namespace {

using namespace ruv2host;

constexpr int32_t kShapeId = 0x610004;
constexpr int32_t kCountId = 0x3E40000;
constexpr int32_t kOverlayDataId = 950;

class SplineOverlay : public LoadedPluginSuite {
protected:

    void SetUp() override {
        for (const EffectEntry& e : sEntries)
            if (!entry && e.displayName == "KIV Invert" && e.component) entry = &e;
        ASSERT_NE(entry, nullptr);
        params = ListParameters(*entry);
        EffectContextSettings settings;
        settings.frameWidth = 100;
        settings.frameHeight = 100;
        settings.pictureAspect = 1.0;
        settings.duration = 1;
        instance = std::make_unique<EffectInstance>(*sHost, *sPlugin, *entry, settings);
        // Shape: Custom (the eleventh item).
        auto shape = Slot(kShapeId);
        ASSERT_NE(shape, nullptr);
        const TypedValue custom = TypedValue::OfInt32(shape->ValueAt(0.0).type, 10);
        ASSERT_EQ(shape->SetValue(custom.type, custom.bytes.data(), uint32_t(custom.bytes.size())), acf::kOk);
    }

    std::shared_ptr<ParameterSlot> Slot(int32_t id) {
        for (const ParameterInfo& p : params)
            if (p.parameterId && *p.parameterId == id) return instance->Parameters().Find(p.uid);
        return nullptr;
    }
    int32_t Count() { return Slot(kCountId)->ValueAt(0.0).Int32().value_or(-1); }
    // A spline point parameter's x or y part ("65273857_x") in host units.
    double PointPart(int32_t id, const char* axis) {
        const std::string suffix = std::to_string(id) + "_" + axis;
        for (const ParameterInfo& p : params)
            if (p.hostName.size() >= suffix.size() &&
                p.hostName.compare(p.hostName.size() - suffix.size(), suffix.size(), suffix) == 0)
                return instance->Parameters().Find(p.uid)->ValueAt(0.0).Double().value_or(-1.0);
        return -1.0;
    }
    std::unique_ptr<OverlayViewer> Viewer() {
        OverlayViewSettings view;
        view.hostMode = 2;
        return std::make_unique<OverlayViewer>(*sHost, *sPlugin, *entry, *instance, 0, view);
    }

    const EffectEntry* entry = nullptr;
    std::vector<ParameterInfo> params;
    std::unique_ptr<EffectInstance> instance;
};


TEST_F(SplineOverlay, HostModeTwoIsTheEditorAndAPressWritesThePointAtOnce) {
    std::unique_ptr<OverlayViewer> viewer = Viewer();
    EXPECT_EQ(viewer->Component()->GetOverlayMode(), 2);
    EXPECT_EQ(viewer->Press(20, 20), 1);
    // Not a Sicore host: the appended point is in the host before the release.
    EXPECT_EQ(Count(), 1);
    viewer->DragTo(30, 20);
    EXPECT_EQ(viewer->Release(30, 20), 1);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(viewer->Press(80, 20), 1);
    viewer->Release(80, 20);
    EXPECT_EQ(Count(), 2);
    // Not a Sicore host: the editor draws the two points into the viewer's
    // overlay image (red markers, premultiplied), nothing through GDI.
    viewer->Draw();
    EXPECT_TRUE(viewer->Surface().Primitives().empty());
    EXPECT_EQ(viewer->Surface().OverlayImagePixel(20 - 4, 20), 0x00FF0000u);
    EXPECT_EQ(viewer->Surface().OverlayImagePixel(80 - 4, 20), 0x00FF0000u);
    EXPECT_EQ(viewer->Surface().OverlayImagePixel(50, 60), 0u);
}

TEST_F(SplineOverlay, TheSelectionSurvivesADetachInTheOverlayData) {
    {
        std::unique_ptr<OverlayViewer> viewer = Viewer();
        viewer->Press(20, 20);
        viewer->Release(20, 20);
        viewer->Press(80, 20);
        viewer->Release(80, 20);
        viewer->Press(50, 80);
        viewer->Release(50, 80);
        // Select the inner point 1.
        viewer->Press(80, 20);
        viewer->Release(80, 20);
        ASSERT_EQ(Count(), 3);
    }
    const std::vector<uint8_t> block = Slot(kOverlayDataId)->ValueAt(0.0).bytes;
    EXPECT_EQ(block, (std::vector<uint8_t>{1, 1, 1}));
    // Restored: with point 1 selected a click in empty space only
    // deselects (with nothing selected it would add a point).
    std::unique_ptr<OverlayViewer> viewer = Viewer();
    viewer->Press(10, 50);
    viewer->Release(10, 50);
    EXPECT_EQ(Count(), 3);
    viewer->Press(10, 50);
    viewer->Release(10, 50);
    EXPECT_EQ(Count(), 4);
}

TEST_F(SplineOverlay, AltClicksDeleteAndInsertPointsInTheHost) {
    std::unique_ptr<OverlayViewer> viewer = Viewer();
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {80, 20}, {50, 80}}) {
        viewer->Press(x, y);
        viewer->Release(x, y);
    }
    ASSERT_EQ(Count(), 3);
    // Alt on point 1's centre: the point goes, point 2 takes its place.
    viewer->Move(80, 20, 0x800);
    viewer->Press(80, 20);
    EXPECT_EQ(viewer->Release(80, 20), 1);
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(PointPart(kCountId + 1 + 6, "x"), 500.0);
    EXPECT_EQ(PointPart(kCountId + 1 + 6, "y"), 800.0);
    // Alt on the straight segment between points 0 and 1: a point in the
    // middle of it becomes point 1.
    viewer->Move(35, 50, 0x800);
    viewer->Press(35, 50);
    EXPECT_EQ(viewer->Release(35, 50), 1);
    EXPECT_EQ(Count(), 3);
    EXPECT_NEAR(PointPart(kCountId + 1 + 6, "x"), 350.0, 5.0);
    EXPECT_NEAR(PointPart(kCountId + 1 + 6, "y"), 500.0, 5.0);
    EXPECT_EQ(PointPart(kCountId + 1 + 12, "x"), 500.0);
    EXPECT_EQ(PointPart(kCountId + 1 + 12, "y"), 800.0);
}

TEST_F(SplineOverlay, AnotherHostModeSwitchesTheEditorOff) {
    std::unique_ptr<OverlayViewer> viewer = Viewer();
    viewer->Move(50, 50);  // makes the editor
    viewer->Component()->Activate(1);
    EXPECT_EQ(viewer->Press(50, 50), 0);
    EXPECT_EQ(Count(), 0);
    viewer->Component()->Activate(2);
    EXPECT_EQ(viewer->Press(50, 50), 1);
    EXPECT_EQ(Count(), 1);
}

}  // namespace
}  // namespace SplineOverlayTests
