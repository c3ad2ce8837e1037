/*
 * Fetches the pool from the base host and keeps the pointer, forwards error reports by index and
 * answers 0, and reads the output world's bounds.
 */
#include "shell/EditorHost.h"

#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH

EditorHost::EditorHost() = default;
EditorHost::~EditorHost() = default;

MultiProcessor* EditorHost::GetPool() {
    fPoolCache = Host::GetPool();
    return fPoolCache;
}

int16_t EditorHost::ReportError(int32_t index, int32_t) {
    ReportErrorMessage(index);
    return 0;
}

Rect EditorHost::GetWorldBounds() const { return static_cast<const XGWorld&>(GetOutputWorld()).GetBounds(); }

KIV_END_DEPTH
