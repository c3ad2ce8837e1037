// The three exports of the built 16-bit render library, loaded the way the
// plug-in loads it (by path, privately, bound by name): a null host, set-down
// without set-up, set-up once until the next set-down, and a frame the
// library cannot render answered with a failure code.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "acf/ACF.h"
#include "hostemu/Host.h"
#include "hostemu/Images.h"
#include "hostemu/Render.h"

namespace Render16ExportsTests {
namespace {

const std::string kLibrary = std::string(KIV_TEST_BUILD_DIR) + "/plugin/BitDepthSupport/KIV7_16bit.so";

using SetupProc = int32_t (*)(acf::IACFUnknown*, int32_t);
using RenderProc = int32_t (*)(const acf::UID*, acf::IACFUnknown*, void*, void*, void*, void*);
using SetdownProc = int32_t (*)(acf::IACFUnknown*);

struct Library {
    Library() : handle(dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle) return;
        setup = reinterpret_cast<SetupProc>(dlsym(handle, "AVXGlobalSetup"));
        render = reinterpret_cast<RenderProc>(dlsym(handle, "AVXRender"));
        setdown = reinterpret_cast<SetdownProc>(dlsym(handle, "AVXGlobalSetdown"));
    }
    ~Library() {
        if (handle) dlclose(handle);
    }
    void* handle;
    SetupProc setup = nullptr;
    RenderProc render = nullptr;
    SetdownProc setdown = nullptr;
};

TEST(Render16Exports, EntryPointsAnswerAsTheyShould) {
    Library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    ASSERT_NE(lib.setup, nullptr);
    ASSERT_NE(lib.render, nullptr);
    ASSERT_NE(lib.setdown, nullptr);
    // Only the three entry points are exported, none of the effect code.
    EXPECT_EQ(dlsym(lib.handle, "ACFStartup"), nullptr);

    const acf::UID nil{};
    EXPECT_EQ(lib.setup(nullptr, 0), int32_t(0x80000003u));
    EXPECT_EQ(lib.setdown(nullptr), int32_t(0x80000003u));
    EXPECT_EQ(lib.render(&nil, nullptr, nullptr, nullptr, nullptr, nullptr), int32_t(0x80000003u));

    ruv2host::Host host;
    // Set-down without a set-up does nothing and answers 0; set-up runs once
    // until the next set-down.
    EXPECT_EQ(lib.setdown(host.Unknown()), 0);
    EXPECT_EQ(lib.setup(host.Unknown(), 0), 0);
    EXPECT_EQ(lib.setup(host.Unknown(), 0), 0);
    EXPECT_EQ(lib.setdown(host.Unknown()), 0);
    EXPECT_EQ(lib.setdown(host.Unknown()), 0);

    // A 16-bit frame of a component the library does not know: no effect can
    // render it, and the answer says so.
    ruv2host::ImageFormat format;
    format.component = ruv2host::kComponent16;
    ruv2host::RenderCall call = ruv2host::MakeRenderCall(host.Tracker(), ruv2host::EffectContextSettings{}, nullptr,
                                                         {}, ruv2host::MakeHostImage(host.Tracker(), 4, 2, format), 0, 0);
    EXPECT_EQ(lib.render(&nil, host.Unknown(), call.effectContext.Get(), call.framePosition.Get(),
                         call.renderContext.Get(), call.outputHolder.Get()),
              int32_t(0xA0000069u));
}

}  // namespace
}  // namespace Render16ExportsTests
