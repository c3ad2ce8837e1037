// The render libraries and the global set-up and set-down of every effect.
#include "host/RenderLibraries.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

#include "host/HostRegistry.h"
#include "shell/HostServices.h"
#include "host/RUV2NUXInterface.h"
#include "params/RegistrySettings.h"
#include "platform/Module.h"
#include "platform/Settings.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

namespace {

std::atomic<void*> g16BitLibrary{nullptr};
std::atomic<void*> gFloatLibrary{nullptr};
std::atomic<int32_t> gSetupState{0};
std::mutex gLoadMutex;

// An effect whose global set-up or set-down failed, with its status.
struct EffectFailure {
    int32_t status;
};

std::string LibraryName(bool floatLibrary) {
    try {
        HostRegistry& registry = GetHostRegistry();
        return floatLibrary ? registry.GetFloatLibraryName() : registry.Get16BitLibraryName();
    } catch (...) {
        return floatLibrary ? "KIV7_Float.dll" : "KIV7_16bit.dll";
    }
}

void LoadLibrary(std::atomic<void*>& handle, bool floatLibrary, acf::IACFUnknown* host, bool report) {
    (void)IsSicoreHost(host);
    std::lock_guard<std::mutex> lock(gLoadMutex);
    if (handle.load()) return;
    const std::string path = RenderLibraryPath(floatLibrary);
    void* module = path.empty() ? nullptr : kivplat::LoadModule(path);
    handle.store(module);
    if (!module && report) {
        char text[1200];
        std::snprintf(text, sizeof text,
                      floatLibrary ? "Unable to find Float lib: %s \n" : "Unable to find 16bit lib: %s \n",
                      path.c_str());
        ShowErrorText(text);
    }
}

void FreeLibrary(std::atomic<void*>& handle, acf::IACFUnknown* host) {
    void* module = handle.exchange(nullptr);
    if (!module) return;
    if (auto setdown = reinterpret_cast<AVXGlobalSetdownProc>(kivplat::ModuleSymbol(module, "AVXGlobalSetdown")))
        (void)setdown(host);
    kivplat::FreeModule(module);
}

void SetupLibrary(std::atomic<void*>& handle, bool floatLibrary, acf::IACFUnknown* host) {
    LoadLibrary(handle, floatLibrary, host, false);
    void* module = handle.load();
    if (!module) return;
    if (auto setup = reinterpret_cast<AVXGlobalSetupProc>(kivplat::ModuleSymbol(module, "AVXGlobalSetup")))
        (void)setup(host, 0);
}

acf::Result FailureResult(int32_t status) { return status < 0 ? acf::Result(status) : acf::kEFail; }

// Global set-up (command 1) of every registry entry that has not been set up
// yet, in registry order; the first failing status is thrown as
// EffectFailure and the later entries are not visited.
void SetupEveryEffect(acf::IACFUnknown* host) {
    HostRegistry& registry = GetHostRegistry();
    registry.Prepare(IsSicoreHost(host), host);
    const int32_t count = registry.GetFilterCount();
    for (int32_t i = 0; i < count; ++i) {
        RUV2NUX_Interface driver(i, host);
        if (HasGlobalData(i)) continue;
        const int32_t status =
            driver.CallEffect(kCmdGlobalSetup, &driver.mInData, &driver.mOutData, driver.mParams, nullptr, nullptr);
        if (status != 0) throw EffectFailure{status};
    }
}

// Global set-down (command 3) of every registry entry, set up or not; the
// record of each entry that was set up is dropped.  Failures as above.
void SetdownEveryEffect(acf::IACFUnknown* host) {
    HostRegistry& registry = GetHostRegistry();
    const int32_t count = registry.GetFilterCount();
    for (int32_t i = 0; i < count; ++i) {
        RUV2NUX_Interface driver(i, host);
        const int32_t status =
            driver.CallEffect(kCmdGlobalSetdown, &driver.mInData, &driver.mOutData, driver.mParams, nullptr, nullptr);
        if (status != 0) throw EffectFailure{status};
        ForgetGlobalData(i);
    }
}

}  // namespace

std::string RenderLibraryPath(bool floatLibrary) {
    const std::string file = kivplat::ModuleFileName(LibraryName(floatLibrary));
    std::string base;
    if (!ReadProductString(kivplat::kBaseDirectoryValue, base) || base.empty()) base = kivplat::DefaultBaseDirectory();
    if (base.empty()) return file;
    if (base.back() != '/') base += '/';
    return base + "BitDepthSupport/" + file;
}

void Load16BitLibrary(acf::IACFUnknown* host, bool report) { LoadLibrary(g16BitLibrary, false, host, report); }
void LoadFloatLibrary(acf::IACFUnknown* host, bool report) { LoadLibrary(gFloatLibrary, true, host, report); }
void* Get16BitLibrary() { return g16BitLibrary.load(); }
void* GetFloatLibrary() { return gFloatLibrary.load(); }
int32_t GetGlobalSetupState() { return gSetupState.load(); }

acf::Result GlobalSetupAll(acf::IACFUnknown* host, bool withLibraries) {
    if (!host) return acf::kEInvalidArg;
    if (gSetupState.load() != 0) return acf::kOk;
    gSetupState.store(withLibraries ? 2 : 1);
    try {
        SetupEveryEffect(host);
        const bool sicore = IsSicoreHost(host);
        if (!withLibraries) return acf::kOk;
        SetupLibrary(g16BitLibrary, false, host);
        if (sicore) SetupLibrary(gFloatLibrary, true, host);
        return acf::kOk;
    } catch (const EffectFailure& f) {
        return FailureResult(f.status);
    } catch (...) {
        return acf::kEUnexpected;
    }
}

acf::Result GlobalSetdownAll(acf::IACFUnknown* host) {
    if (!host) return acf::kEInvalidArg;
    const int32_t state = gSetupState.load();
    if (state == 0) return acf::kOk;
    try {
        SetdownEveryEffect(host);
        if (state == 2) {
            FreeLibrary(g16BitLibrary, host);
            if (IsSicoreHost(host)) FreeLibrary(gFloatLibrary, host);
        }
        gSetupState.store(0);
        return acf::kOk;
    } catch (const EffectFailure& f) {
        return FailureResult(f.status);
    } catch (...) {
        return acf::kEUnexpected;
    }
}

// ---------------------------------------------------------------- the render library's side

int32_t LibraryGlobalSetup(acf::IACFUnknown* host, int32_t flag) {
    if (!host) return acf::kEInvalidArg;
    if (gSetupState.load() != 0) return 0;
    gSetupState.store(flag != 0 ? 2 : 1);
    try {
        SetupEveryEffect(host);
        return 0;
    } catch (const EffectFailure& f) {
        return f.status;
    } catch (const std::bad_alloc&) {
        return acf::kEUnexpected;
    } catch (int32_t code) {
        return code != 0 ? code : acf::kEUnexpected;
    } catch (...) {
        return acf::kEUnexpected;
    }
}

int32_t LibraryGlobalSetdown(acf::IACFUnknown* host) {
    if (!host) return acf::kEInvalidArg;
    if (gSetupState.load() == 0) return 0;
    try {
        SetdownEveryEffect(host);
        gSetupState.store(0);
        return 0;
    } catch (const EffectFailure& f) {
        return f.status;
    } catch (int32_t code) {
        return code != 0 ? code : acf::kEUnexpected;
    } catch (...) {
        return acf::kEUnexpected;
    }
}

acf::Result LibraryRender(const acf::UID* descriptor, acf::IACFUnknown* host, acf::IAVXEffectContext* effectContext,
                          acf::IAVXFramePosition* framePosition, acf::IAVXRenderContext* renderContext,
                          acf::IAVXOutputHolder* outputHolder) {
    if (!host || !descriptor) return acf::kEInvalidArg;
    try {
        // The registry is filled and attached to the host once, under the
        // registry's own lock, whichever render comes first.
        GetHostRegistry().Prepare(IsSicoreHost(host), host);
        // The driver's process-wide frame state (the cached-frame, spline
        // and parameter-writing flags, the frame buffers) is guarded by the
        // render lock, here as in the plug-in; each frame still renders its
        // bands on the whole pool.
        std::lock_guard<std::timed_mutex> lock(GetRenderLock());
        RUV2NUX_Interface driver(*descriptor, host);
        return driver.RenderInProcess(host, effectContext, framePosition, renderContext, outputHolder);
    } catch (const std::bad_alloc&) {
        return acf::kEUnexpected;
    } catch (int32_t code) {
        // The effect's own status codes are positive; the host only counts
        // negative results as failures.
        return code < 0 ? code : acf::kEFail;
    } catch (...) {
        return acf::kEUnexpected;
    }
}

KIV_END_DEPTH
