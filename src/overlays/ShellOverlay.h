// The shell's standard overlay for viewer events: one root that offers each
// event, in fixed order, to the split-screen divider and to the container of
// the effect's own on-screen handles (filled by the effect's AddHandles
// hook), and the draw context the shell makes for every event.
//
// InstallOverlayServices hands both to the shell (FilterShell::SetUIFactories,
// keeping a load action installed before); it is idempotent.
#pragma once
#include <memory>

#include "overlays/ContainerOverlay.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

class ShellOverlay final : public FilterShell::CompWindowOverlay {
public:
    ShellOverlay(FilterShell* shell, EventExtra* event);
    void MouseDown(int16_t x, int16_t y) override;
    void Drag(int16_t x, int16_t y) override;
    void Draw() override;
    void Idle(int16_t x, int16_t y) override;
    void AdjustCursor(int16_t x, int16_t y) override;

    SplitScreenOverlay& Divider() { return fDivider; }
    ContainerOverlay& Container() { return fContainer; }

private:
    FilterShell* fShell;
    EventExtra* fEvent;
    SplitScreenOverlay fDivider;
    ContainerOverlay fContainer;
};

void InstallOverlayServices();

KIV_END_DEPTH
