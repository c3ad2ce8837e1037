// The shell's standard overlay and the installation of the drawing layer.
#include "overlays/ShellOverlay.h"

#include "XPlatform/Classes/AERecords.h"
#include "shell/DrawContext.h"
#include "shell/controls/LoadButton.h"

// Connects the shell to the drawing layer through a table of factory functions. Once installed,
// the shell can create an overlay, whose methods pass straight to its root widget, and a draw
// context for an event.
KIV_BEGIN_DEPTH

ShellOverlay::ShellOverlay(FilterShell* shell, EventExtra* event) : fRoot(event, shell) {}

void ShellOverlay::MouseDown(int16_t x, int16_t y) { fRoot.MouseDown(x, y); }
void ShellOverlay::Drag(int16_t x, int16_t y) { fRoot.Drag(x, y); }
void ShellOverlay::Draw() { fRoot.Draw(); }
void ShellOverlay::Idle(int16_t x, int16_t y) { fRoot.Idle(x, y); }
void ShellOverlay::AdjustCursor(int16_t x, int16_t y) { fRoot.AdjustCursor(x, y); }
void ShellOverlay::RemovePointHandle(int32_t id) { fRoot.RemovePointHandle(id); }

namespace {

// The caller receives ownership of the new overlay.
FilterShell::CompWindowOverlay* CreateShellOverlay(FilterShell* shell, EventExtra* event) {
    return new ShellOverlay(shell, event);
}

AEDrawContext* CreateShellDrawContext(FilterShell* shell, EventExtra* event) {
    // An exception while the context is built becomes a null result, so callers must allow for
    // having no context.
    try {
        return new AEDrawContext(shell, event);
    } catch (...) {
        return nullptr;
    }
}

void DeleteShellDrawContext(AEDrawContext* context) { delete context; }

}  // namespace

void InstallOverlayServices() {
    // Editing a copy of the current table keeps the entries not set here; nothing takes effect
    // until it is handed back.
    FilterShell::UIFactories factories = FilterShell::GetUIFactories();
    factories.createOverlay = &CreateShellOverlay;
    factories.createDrawContext = &CreateShellDrawContext;
    factories.deleteDrawContext = &DeleteShellDrawContext;
    if (!factories.runLoadAction) factories.runLoadAction = &RunShellLoadAction;
    FilterShell::SetUIFactories(factories);
}

KIV_END_DEPTH
