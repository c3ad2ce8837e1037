// The render library's side of the three entry points, over a registry of
// test effects: a null host, set-up once until the next set-down, set-down
// without set-up, a failing effect set-down answered as the result, and a
// frame the library cannot render answered as a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "acf/ACF.h"
#include "host/HostAdapterTestSupport.h"
#include "shell/HostServices.h"
#include "host/RUV2NUXInterface.h"
#include "host/RenderLibraries.h"
#include "hostemu/Host.h"
#include "hostemu/Images.h"
#include "hostemu/Render.h"
#include "XPlatform/Toolbox/HostKinds.h"

KIV_BEGIN_DEPTH
namespace RenderLibraryEntriesTests {
namespace {

// Counts the effects made and the set-downs they run; the one with
// failingSetdown answers 7 from its set-down while `fail` is set.
struct Counters {
    std::atomic<int32_t> made{0};
    std::atomic<int32_t> setdowns{0};
    bool fail = false;
};

class CountingEffect : public TestEffect {
public:
    CountingEffect(Counters& counters, bool failingSetdown) : fCounters(counters), fFailing(failingSetdown) {
        ++fCounters.made;
    }
    int32_t GlobalSetdown() override {
        ++fCounters.setdowns;
        if (fFailing && fCounters.fail) return 7;
        return TestEffect::GlobalSetdown();
    }

private:
    Counters& fCounters;
    bool fFailing;
};

struct RenderLibraryEntriesFixture : ::testing::Test {
    void SetUp() override {
        ResetHostKindForTesting();
        ClearGlobalDataMapForTesting();
        ASSERT_EQ(GetGlobalSetupState(), 0);
        for (int i = 0; i < 3; ++i)
            registry.factories.push_back([this, i] { return new CountingEffect(counters[i], i == 1); });
    }
    void TearDown() override {
        counters[1].fail = false;
        EXPECT_EQ(LibraryGlobalSetdown(host.Unknown()), 0);
        EXPECT_EQ(GetGlobalSetupState(), 0);
        ResetHostKindForTesting();
    }
    int32_t Made() const { return counters[0].made + counters[1].made + counters[2].made; }

    Counters counters[3];
    TestHostRegistry registry;
    ScopedHostRegistry installed{registry};
    ruv2host::Host host;
};

using RenderLibraryEntries = RenderLibraryEntriesFixture;

TEST_F(RenderLibraryEntries, NullHostAnswersInvalidArgumentAndChangesNothing) {
    const acf::UID descriptor = TestHostRegistry::ClassId(0, 1);
    EXPECT_EQ(LibraryGlobalSetup(nullptr, 0), int32_t(0x80000003u));
    EXPECT_EQ(LibraryGlobalSetdown(nullptr), int32_t(0x80000003u));
    EXPECT_EQ(LibraryRender(&descriptor, nullptr, nullptr, nullptr, nullptr, nullptr), int32_t(0x80000003u));
    EXPECT_EQ(LibraryRender(nullptr, host.Unknown(), nullptr, nullptr, nullptr, nullptr), int32_t(0x80000003u));
    EXPECT_EQ(GetGlobalSetupState(), 0);
    EXPECT_EQ(Made(), 0);
    EXPECT_EQ(registry.prepareCalls, 0);
}

TEST_F(RenderLibraryEntries, SetupRunsOnceUntilTheNextSetdown) {
    // Set-down without a set-up sends nothing.
    EXPECT_EQ(LibraryGlobalSetdown(host.Unknown()), 0);
    EXPECT_EQ(Made(), 0);

    EXPECT_EQ(LibraryGlobalSetup(host.Unknown(), 0), 0);
    EXPECT_EQ(GetGlobalSetupState(), 1);
    EXPECT_EQ(Made(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(HasGlobalData(i)) << i;

    // A second set-up answers 0 and sends no command.
    EXPECT_EQ(LibraryGlobalSetup(host.Unknown(), 0), 0);
    EXPECT_EQ(Made(), 3);

    EXPECT_EQ(LibraryGlobalSetdown(host.Unknown()), 0);
    EXPECT_EQ(GetGlobalSetupState(), 0);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(HasGlobalData(i)) << i;
        EXPECT_EQ(counters[i].setdowns, 1) << i;
    }
    // After the set-down a new set-up sets every effect up again.
    EXPECT_EQ(LibraryGlobalSetup(host.Unknown(), 1), 0);
    EXPECT_EQ(GetGlobalSetupState(), 2);
    EXPECT_EQ(Made(), 9);
    for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(HasGlobalData(i)) << i;
}

TEST_F(RenderLibraryEntries, FailingSetdownIsTheResultAndStopsTheLoop) {
    ASSERT_EQ(LibraryGlobalSetup(host.Unknown(), 0), 0);
    counters[1].fail = true;
    EXPECT_EQ(LibraryGlobalSetdown(host.Unknown()), 7);
    // The first effect is set down, the failing one stops the loop, the
    // third is not visited; the library still counts as set up.
    EXPECT_EQ(counters[0].setdowns, 1);
    EXPECT_EQ(counters[1].setdowns, 1);
    EXPECT_EQ(counters[2].setdowns, 0);
    EXPECT_FALSE(HasGlobalData(0));
    EXPECT_TRUE(HasGlobalData(2));
    EXPECT_EQ(GetGlobalSetupState(), 1);
}

TEST_F(RenderLibraryEntries, AFrameThatCannotBeRenderedAnswersAFailure) {
    // The output holder gives no image: the frame fails with the host's code,
    // which is the answer (never 0), on every thread that renders at once.
    ruv2host::RenderCall call =
        ruv2host::MakeRenderCall(host.Tracker(), ruv2host::EffectContextSettings{}, nullptr, {},
                                 ruv2host::MakeHostImage(host.Tracker(), 8, 4, ruv2host::ImageFormat{}), 0, 0);
    call.outputHolder->RefuseImage(acf::kENotImplemented);
    const acf::UID descriptor = TestHostRegistry::ClassId(0, 1);
    std::vector<std::thread> threads;
    std::atomic<int32_t> failures{0};
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            const acf::Result r = LibraryRender(&descriptor, host.Unknown(), call.effectContext.Get(),
                                                call.framePosition.Get(), call.renderContext.Get(),
                                                call.outputHolder.Get());
            if (r == acf::kENotImplemented) ++failures;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, 4);
    // A class id that no entry has: the driver makes no effect, the frame fails.
    call.outputHolder->RefuseImage(acf::kOk);
    const acf::UID unknown = TestHostRegistry::ClassId(7, 1);
    EXPECT_EQ(LibraryRender(&unknown, host.Unknown(), call.effectContext.Get(), call.framePosition.Get(),
                            call.renderContext.Get(), call.outputHolder.Get()),
              acf::kERenderFailed);
    EXPECT_EQ(GetGlobalSetupState(), 0);
}

}  // namespace
}  // namespace RenderLibraryEntriesTests
KIV_END_DEPTH
