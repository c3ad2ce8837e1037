// The 16-bit render library's module: its load-time set-up and the three
// functions the plug-in binds by name.  The library holds the whole effect
// library built for 16-bit channels, with its own effect registry, static
// objects and thread pool; nothing of the plug-in's objects crosses into it
// but the host's objects and integer results.
//
//     AVXGlobalSetup(host, flag)  global set-up of every effect, once until
//                                 the next set-down
//     AVXRender(descriptor, host, effectContext, framePosition,
//               renderContext, outputHolder)
//                                 one 16-bit frame of the effect whose effect
//                                 component has the class id `descriptor`
//     AVXGlobalSetdown(host)      global set-down of every effect
//
// Each answers 0 or a failure code and lets no exception reach the caller:
// a null host answers 0x80000003, a failing effect set-up or set-down its
// status, a failed frame its failure code.
#include <cstdint>
#include <type_traits>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/StringLists.h"
#include "acf/ACFUnknown.h"
#include "host/RenderLibraries.h"
#include "platform/Resources.h"
#include "host/PluginHostRegistry.h"

static_assert(kIs16Bit, "the 16-bit render library is built at 16 bits");

namespace {

using namespace ::KIV_DEPTH_NS;

// String lists and dialogs come from the library's own copy of the
// resources, and the host adapter reaches this library's effect registry.
struct ModuleLoad {
    ModuleLoad() {
        SetDialogInstance(&kivplat::PluginResources());
        SetResourceInstance(&kivplat::PluginResources());
        InstallPluginHostRegistry();
    }
} sModuleLoad;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t AVXGlobalSetup(acf::IACFUnknown* host, int32_t flag) {
    return LibraryGlobalSetup(host, flag);
}

__attribute__((visibility("default"))) acf::Result AVXRender(const acf::UID* descriptor, acf::IACFUnknown* host,
                                                            void* effectContext, void* framePosition,
                                                            void* renderContext, void* outputHolder) {
    return LibraryRender(descriptor, host, static_cast<acf::IAVXEffectContext*>(effectContext),
                         static_cast<acf::IAVXFramePosition*>(framePosition),
                         static_cast<acf::IAVXRenderContext*>(renderContext),
                         static_cast<acf::IAVXOutputHolder*>(outputHolder));
}

__attribute__((visibility("default"))) int32_t AVXGlobalSetdown(acf::IACFUnknown* host) {
    return LibraryGlobalSetdown(host);
}

}  // extern "C"

// The exports have exactly the types the plug-in looks them up as.
static_assert(std::is_same_v<decltype(&AVXGlobalSetup), AVXGlobalSetupProc>);
static_assert(std::is_same_v<decltype(&AVXRender), AVXRenderProc>);
static_assert(std::is_same_v<decltype(&AVXGlobalSetdown), AVXGlobalSetdownProc>);
