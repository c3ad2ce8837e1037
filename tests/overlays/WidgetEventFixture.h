// A fixture for widgets driven inside the shell's event command: an effect
// on the frame test host, a recording overlay surface as the viewer, point
// values in frame pixels of the 64 x 48 test frame, and the primitives drawn.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "XPlatform/Classes/AERecords.h"
#include "effects/framework/FrameTestSupport.h"
#include "hostemu/OverlaySurface.h"
#include "shell/AEOverlay.h"
#include "overlays/ShellOverlay.h"
#include "shell/AEHost.h"

KIV_BEGIN_DEPTH

template <class Effect>
struct WidgetEventFixture : ::testing::Test {
    void SetUp() override {
        UseAvxHostCode();
        InstallOverlayServices();
        ResetOverlayStateForTesting();
        host.Ready(fx);
        context.windowKind = kWindowComp;
        context.hostData = static_cast<kivplat::DeviceContext*>(&surface);
        event.context = &context;
    }
    void Place(int32_t id, int32_t x, int32_t y) {
        host.Record(fx, id).u.point.x = x << 16;
        host.Record(fx, id).u.point.y = y << 16;
    }
    OverlayPoint At(int32_t id) {
        const ParamDef& r = host.Record(fx, id);
        return OverlayPoint{float(r.u.point.y / 65536.0), float(r.u.point.x / 65536.0)};
    }
    // Runs body() inside one event command, with the controls and a draw
    // context made.
    template <class Body>
    void RunEvent(Body&& body, uint32_t modifiers, bool last) {
        event.data.modifiers = modifiers;
        LastEventByte(event) = last ? 1 : 0;
        host.Prepare(fx, kCmdEvent, &event);
        {
            AEHostScope scope(&fx);
            fx.CreateControls();
            fx.CreateDrawContext();
            body();
            fx.DeleteDrawContext();
        }
        fx.FinishCall();
    }
    std::vector<ruv2host::OverlayPrimitive> Of(ruv2host::OverlayPrimitive::Kind kind) {
        std::vector<ruv2host::OverlayPrimitive> out;
        for (const ruv2host::OverlayPrimitive& p : surface.Primitives())
            if (p.kind == kind) out.push_back(p);
        return out;
    }
    Effect fx;
    FrameTestHost host;
    ruv2host::OverlaySurface surface;
    EventContext context;
    EventExtra event;
};

KIV_END_DEPTH
