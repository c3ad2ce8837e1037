// The shell's standard overlay for viewer events: it hands each event to the
// root widget (AEFilterShellOverlayWidget), which offers it in fixed order to
// the generic point handles, the split-screen divider, the container of the
// effect's own handles (filled by the effect's AddHandles hook) and the
// effect's own event hook; and the draw context the shell makes for every
// event.
//
// InstallOverlayServices hands both to the shell (FilterShell::SetUIFactories),
// and the load buttons' file and folder choosers unless a load action was
// installed before; it is idempotent.
#pragma once
#include <memory>

#include "overlays/FilterShellWidgets.h"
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
    void RemovePointHandle(int32_t id) override;

    AEFilterShellOverlayWidget& Root() { return fRoot; }
    SplitScreenOverlay& Divider() { return fRoot.Divider(); }
    ContainerOverlay& Container() { return fRoot.Container(); }

private:
    AEFilterShellOverlayWidget fRoot;
};

void InstallOverlayServices();

KIV_END_DEPTH
