/*
 * Caches one Matrix4 per shell in a map keyed by the shell's address. GetGeometry looks the shell
 * up under the mutex, builds a missing transform with the mutex released, then locks again to
 * store it. The returned reference stays good while other shells come and go, because the map owns
 * each matrix through a pointer, but it ends with ForgetGeometry.
 */
#include "shell/ShellGeometry.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "XPlatform/Classes/XGWorld.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

// One transform per shell and command; shells of several instances may run
// on several host threads at once.
std::mutex gGeometryMutex;
std::unordered_map<const FilterShell*, std::unique_ptr<Matrix4>> gGeometry;

}  // namespace

Matrix4& GetGeometry(FilterShell& shell, bool useOutputWidth) {
    {
        std::lock_guard<std::mutex> lock(gGeometryMutex);
        if (auto found = gGeometry.find(&shell); found != gGeometry.end()) return *found->second;
    }
    auto matrix = std::make_unique<Matrix4>(shell.GetFilterId(), shell.GetCurrentHost());
    PixWorld* output = shell.GetCurrentOutput();
    const bool withOutput = output && output->HasPixels();
    const float width = useOutputWidth && withOutput ? float(output->GetWidth()) : 0.0f;
    if (KeyFrame* keyFrame = shell.GetKeyFrame()) {
        Rect frame{};
        if (withOutput) {
            frame = static_cast<const XGWorld*>(output)->GetBounds();
        } else if (const InData* in = shell.GetInData()) {
            frame = Rect{0, 0, int16_t(std::clamp(in->height, 0, 32767)), int16_t(std::clamp(in->width, 0, 32767))};
        }
        matrix->Reset();
        matrix->Build(*keyFrame, width, frame);
    }
    std::lock_guard<std::mutex> lock(gGeometryMutex);
    auto& slot = gGeometry[&shell];
    // If another thread stored a matrix for this shell during the build, that one wins and the
    // local one is discarded.
    if (!slot) slot = std::move(matrix);
    return *slot;
}

void ForgetGeometry(const FilterShell& shell) {
    // Declared before the lock, so the matrix is destroyed after the mutex is released.
    std::unique_ptr<Matrix4> dropped;
    std::lock_guard<std::mutex> lock(gGeometryMutex);
    if (auto found = gGeometry.find(&shell); found != gGeometry.end()) {
        dropped = std::move(found->second);
        gGeometry.erase(found);
    }
}

KIV_END_DEPTH
