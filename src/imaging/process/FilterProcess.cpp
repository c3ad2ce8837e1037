/*
 * Decides how many bands a process's lines are cut into and whether its jobs run on the pool. Both
 * constructors look the host's pool up first, because the band count depends on it, and Bind later
 * hands that choice to each job.
 */
#include "imaging/process/FilterProcess.h"

#include <algorithm>

#include "BackEnd/Renderers/RendererBases.h"
#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

int32_t DefaultFilterBands() { return std::min(2 * std::max(GetProcessorCount(), 1), kMaxBands); }

FilterProcess::FilterProcess(Host* host, XGWorld* destination, const XGWorld* source)
    : HostDependent(host), fDestination(destination), fSource(source) {
    fRunInPool = RenderPoolFor(host) != nullptr;
    const int32_t height = destination && destination->HasPixels() ? destination->GetHeight() : 0;
    SplitLines(height, fRunInPool ? 16 : 1, 0, false);
}

FilterProcess::FilterProcess(Host* host, XGWorld* destination, const XGWorld* source, int32_t bands,
                             int32_t lineCount, int32_t firstLine)
    : HostDependent(host), fDestination(destination), fSource(source) {
    fRunInPool = RenderPoolFor(host) != nullptr;
    const int32_t defaultBands = DefaultFilterBands();
    if (bands == 0) bands = fRunInPool ? defaultBands : 1;
    // The unsigned comparison catches negative requests as well. With 8 processors the default is
    // 16, so 40 is lowered to 16, and -1, which becomes a huge unsigned number, also gives 16,
    // while 5 stays 5.
    if (uint32_t(bands) > uint32_t(defaultBands)) bands = defaultBands;
    SplitLines(std::max(lineCount, 0), bands, firstLine, false);
}

FilterProcess::~FilterProcess() = default;

MultiProcessor* FilterProcess::GetPool() const { return fRunInPool ? RenderPoolFor(fHost) : nullptr; }

void FilterLineSequence::Bind(FilterProcess* process) {
    fProcess = process;
    fHost = process->GetHost();
    const XGWorld* destination = process->GetDestination();
    fDestinationWidth = destination && destination->HasPixels() ? destination->GetWidth() : 0;
    fInPool = process->RunsInPool();
}

KIV_END_DEPTH
