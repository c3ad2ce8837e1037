// The effect's Geometrics transform as the shell hands it out: the matrix
// the host's Geometrics pass builds from the same values, kept for one
// command.
#include <gtest/gtest.h>

#include <cmath>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "effects/framework/FrameTestSupport.h"
#include "effects/framework/ParamRowGroups.h"
#include "host/bridge/HostParamBlocks.h"
#include "shell/AEHost.h"
#include "shell/FrameworkValues.h"
#include "shell/ShellGeometry.h"
#include "tracking/AEMotionTrackerFilter.h"

KIV_BEGIN_DEPTH
namespace ShellGeometryTests {
namespace {

constexpr int32_t kGeometryTestFilterId = 442;

class GeometryTestEffect : public TableTestEffect<AEMotionTrackerFilter> {
public:
    GeometryTestEffect() : TableTestEffect(kGeometryTestFilterId, kivrows::kTrackerRows, kivrows::kTrackerRowCount) {}
};

// The four corners of a 64 x 48 frame through a transform, (y, x) each.
void Corners(const Matrix4& m, Matrix4Point quad[4]) {
    quad[0] = {0.0f, 0.0f};
    quad[1] = {0.0f, 64.0f};
    quad[2] = {48.0f, 64.0f};
    quad[3] = {48.0f, 0.0f};
    m.ProjectCorners(quad);
}

TEST(ShellGeometry, TheTransformIsTheGeometricsPassesAndLastsOneCommand) {
    GeometryTestEffect fx;
    FrameTestHost host;
    host.Ready(fx);
    host.in.width = 64;
    host.in.height = 48;
    host.Prepare(fx, kCmdRender);
    AEHostScope scope(&fx);
    fx.CreateKeyFrame(nullptr);
    GeometricsValues g;
    g.scaleX = 50.0;
    g.scaleY = 75.0;
    g.lockScale = false;
    g.rotate = 30.0;
    g.tumble = 20.0;
    g.spin = 10.0;
    g.position[0] = 0.1;
    g.position[1] = -0.2;
    g.loaded = true;
    GeometricsPass::StoreValues(*fx.GetKeyFrame(), g);

    // The pass's transform over its 64 x 48 destination.
    KeyFrame passValues(kGeometryTestFilterId, fx.GetCurrentHost());
    GeometricsPass::StoreValues(passValues, g);
    Matrix4 pass(kGeometryTestFilterId, fx.GetCurrentHost());
    pass.Build(passValues, 0.0f, Rect{0, 0, 48, 64});

    Matrix4& shell = GetGeometry(fx, false);
    Matrix4Point got[4], want[4];
    Corners(shell, got);
    Corners(pass, want);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1.0f / 256.0f) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1.0f / 256.0f) << i;
    }
    // The corners moved: not the identity.
    EXPECT_GT(std::fabs(got[2].x - 64.0f) + std::fabs(got[2].y - 48.0f), 4.0f);
    // Later asks of the same command get the same object, whatever their
    // argument.
    EXPECT_EQ(&GetGeometry(fx, true), &shell);

    // The next command builds afresh from its own values.
    fx.FinishCall();
    host.Prepare(fx, kCmdRender);
    fx.CreateKeyFrame(nullptr);
    GeometricsPass::StoreValues(*fx.GetKeyFrame(), GeometricsValues{});
    Matrix4Point plain[4];
    Corners(GetGeometry(fx, false), plain);
    EXPECT_NEAR(plain[2].x, 64.0f, 1.0f / 256.0f);
    EXPECT_NEAR(plain[2].y, 48.0f, 1.0f / 256.0f);
    ForgetGeometry(fx);
}

}  // namespace
}  // namespace ShellGeometryTests
KIV_END_DEPTH
