// The effect shell driven the way the adapter drives it: command dispatch and
// status folding, global set-up, frame set-up, render paths and message
// frames, the time helpers, and the host services object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <cstring>
#include <functional>
#include <thread>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "BackEnd/MultiProcessing/MPTestHost.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Toolbox/Handles.h"
#include "XPlatform/Toolbox/LString.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"
#include "shell/TestEffects.h"
#include "XPlatform/Toolbox/HostKinds.h"
#include "shell/tables/TempEnvironment.h"
#include "XPlatform/Toolbox/RecordingUiServices.h"

namespace FilterShellTests {
namespace {

// Tests that need a non-default behaviour change the fields of a TestEffect or TestHost before
// running a command, so each test builds its own pair and no effect object is shared.
class FilterShellTest : public ::testing::Test {
protected:
    // gtest runs this before each TEST_F, so a host code set by one test with UpdateHostCode does
    // not carry into the next fixture test. A plain TEST, such as the help test below, has to make
    // the call itself.
    void SetUp() override { UseAvxHostCode(); }
};

// Lets a lambda be handed to the pool as a Job. Submit takes the address of the band, so the
// object, and whatever its lambda captures by reference, must stay alive until WaitForJobs has
// returned.
class LambdaBand : public Job {
public:
    explicit LambdaBand(std::function<void()> f) : fF(std::move(f)) {}
    void Run() override { fF(); }

private:
    std::function<void()> fF;
};

// Gives the message buffers of OutData as std::string, so that a test can compare two texts or
// check a beginning with rfind(text, 0) == 0, which looks at position 0 only.
std::string PString(const unsigned char* p) {
    std::string s;
    PStrToString(p, s);
    return s;
}

TEST_F(FilterShellTest, NewShellState) {
    TestEffect fx;
    EXPECT_EQ(fx.GetCommand(), 2);
    EXPECT_EQ(fx.GetStatus(), 0);
    EXPECT_EQ(fx.GetInstanceId(), -1);
    EXPECT_TRUE(fx.fEffectName.empty());
    EXPECT_FALSE(fx.IsGenerator());
    EXPECT_FLOAT_EQ(fx.GetFieldDuration(), -1.0f);
    EXPECT_EQ(fx.GetNextParamFlags(), 0x20);
    // The count is taken as a baseline with fx already alive, so the check does not depend on an
    // absolute number. The inner scope ends before the second check, which therefore fails if
    // either the constructor or the destructor forgets the count.
    const int32_t live = FilterShell::LiveCount();
    { TestEffect other; EXPECT_EQ(FilterShell::LiveCount(), live + 1); }
    EXPECT_EQ(FilterShell::LiveCount(), live);
}

TEST_F(FilterShellTest, SetErrorAndStatusFolding) {
    TestEffect fx;
    fx.SetError(0);
    EXPECT_EQ(fx.GetStatus(), 0);
    // Two errors in a row show that SetError replaces: the status is 9, the later one, and not 7.
    fx.SetError(7);
    fx.SetError(9);
    EXPECT_EQ(fx.GetStatus(), 9);

    // A handler's answer becomes the status only when nothing was recorded
    // during the command; an error the handler recorded itself stays.
    TestHost host;
    TestLayer src(8, 8, 0xFF102030u), dst(8, 8);
    // The input layer gets a copy of the world record, while the output is passed by address. Both
    // layers must outlive the Run calls that use their pixels.
    host.inputParam.u.layer.world = src.world;
    host.output = &dst.world;
    fx.renderResult = 33;
    EXPECT_EQ(host.Run(fx, kCmdRender), 33);
    // The hook runs inside the render while renderResult is still 33, so the command has two
    // candidates, the recorded 21 and the answer 33. Setting renderResult to 0 below removes the
    // second one.
    fx.onRender = [](TestEffect& e) { e.SetError(21); };
    EXPECT_EQ(host.Run(fx, kCmdRender), 33);  // SetError(21) is replaced by the render's own status store
    fx.renderResult = 0;
    EXPECT_EQ(host.Run(fx, kCmdRender), 21);  // recorded error stays when the handler answers 0
    fx.onRender = nullptr;
    // Commands that never touch the status, and unknown codes.
    fx.SetError(5);
    // The code goes straight into fCommand and through DoCommand, without TestHost::Run. The 5
    // recorded just before must still be there, which shows that dispatching alone does not reset
    // the status.
    fx.fCommand = 9999;
    fx.DoCommand();
    EXPECT_EQ(fx.GetStatus(), 5);
}

TEST_F(FilterShellTest, RecordedErrorWinsOverHandlerAnswer) {
    // Frame set-down answers the hook's code; an error recorded during the
    // command must survive it.
    struct Setdown : TestEffect {
        // Recording 44 and returning 55 gives the two routes different values, so the final status
        // tells which one won. With 44 already recorded, the returned 55 is dropped.
        int32_t FrameSetdownHook(uint64_t) override {
            SetError(44);
            return 55;
        }
    } fx;
    fx.changesSize = true;
    TestHost host;
    EXPECT_EQ(host.Run(fx, kCmdFrameSetdown), 44);
}

TEST_F(FilterShellTest, GlobalSetupOnAvxHost) {
    TestEffect fx;
    TestHost host;
    EXPECT_EQ(host.Run(fx, kCmdGlobalSetup), 0);
    EXPECT_EQ(host.out.pluginVersion, 0x300600);
    // The flag words are exact, not a subset test: together the bits make 0x6008014 here and
    // 0x1488 in the second word, so one extra or lost bit fails.
    EXPECT_EQ(host.out.outFlags, 4u | 0x6008010u);
    EXPECT_EQ(host.out.outFlags2, 0x1000u | 0x488u);
    EXPECT_EQ(host.out.globalData, nullptr);
    EXPECT_EQ(host.Run(fx, kCmdGlobalSetdown), 0);
    // Older API: no second flag word.
    TestEffect old;
    TestHost oldHost;
    oldHost.in.versionMajor = 11;
    oldHost.Run(old, kCmdQueryDynamicFlags);
    EXPECT_EQ(oldHost.out.outFlags2, 0u);
}

TEST_F(FilterShellTest, FrameSetupReportsSize) {
    TestEffect plain;
    TestHost host;
    TestLayer src(40, 30);
    host.inputParam.u.layer.world = src.world;
    host.in.downsampleX.den = 0;  // size from the input layer record
    EXPECT_EQ(host.Run(plain, kCmdFrameSetup), 0);
    EXPECT_EQ(host.out.width, 40);
    EXPECT_EQ(host.out.height, 30);
    EXPECT_EQ(host.out.originH, 0);
    EXPECT_EQ(host.out.frameData, 0u);
    // The host object exists only while a command runs. After the command the pointer must be null
    // again, or later calls could reach an object that is gone.
    EXPECT_EQ(plain.GetCurrentHost(), nullptr);

    TestEffect sized;
    // An unchanged TestHost has a 64 by 48 frame, as GetFrameWidth and GetHeight show in later
    // tests. Getting 128 by 58 with a vertical origin of 4 proves that the effect's own answer is
    // reported, along with its frame data 77 where the plain effect leaves 0.
    sized.changesSize = true;
    TestHost host2;
    EXPECT_EQ(host2.Run(sized, kCmdFrameSetup), 0);
    EXPECT_EQ(host2.out.width, 128);  // 64 × 2
    EXPECT_EQ(host2.out.height, 58);
    EXPECT_EQ(host2.out.originV, 4);
    EXPECT_EQ(host2.out.frameData, 77u);
}

TEST_F(FilterShellTest, RenderRunsEffectWithHostAndKeyFrame) {
    TestEffect fx;
    TestHost host;
    // The output starts with a value that neither the source nor the expected result contains, so
    // a pixel the render skipped cannot pass for a written one.
    TestLayer src(6, 4, 0xFF102030u), dst(6, 4, 0x12345678u);
    host.inputParam.u.layer.world = src.world;
    host.output = &dst.world;
    EXPECT_EQ(host.Run(fx, kCmdRender), 0);
    EXPECT_EQ(fx.renderCalls, 1);
    EXPECT_EQ(fx.afterRenderCalls, 1);
    EXPECT_TRUE(fx.hadHostDuringRender);
    // The key frame stays with the shell after the render, while the current host and output
    // pointers below are cleared at the end of the call.
    EXPECT_NE(fx.GetOwnKeyFrame(), nullptr);
    EXPECT_EQ(fx.keyFramesCreated, 1);
    EXPECT_EQ(fx.GetCurrentHost(), nullptr);
    EXPECT_EQ(fx.GetCurrentOutput(), nullptr);
    if constexpr (!kIs16Bit) {
        // The test effect inverts colour and keeps alpha: 0x10, 0x20, 0x30 become 0xEF, 0xDF, 0xCF
        // and 0xFF stays. Position (5, 3) is the last pixel of the 6 by 4 frame, so a render that
        // stopped early is caught.
        EXPECT_EQ(dst.At(5, 3), 0xFFEFDFCFu);
    }
}

// On hosts other than the Adobe family a source of another size is resampled
// to the output's size before the effect sees it.
TEST_F(FilterShellTest, RenderResamplesASourceOfAnotherSize) {
    // The expected words are packed 8-bit pixels, so a build with 16-bit channels skips the test.
    // GTEST_SKIP returns from the test body.
    if constexpr (kIs16Bit) GTEST_SKIP();
    TestEffect fx;
    TestHost host;
    // A source of one flat colour makes the result independent of the resampling method: a
    // weighted mean of equal pixels is the same pixel. Edges that fade or mix in something else
    // would still differ from the expected value.
    TestLayer src(3, 2, 0xFF102030u), dst(6, 4, 0x12345678u);
    host.inputParam.u.layer.world = src.world;
    host.output = &dst.world;
    EXPECT_EQ(host.Run(fx, kCmdRender), 0);
    EXPECT_EQ(fx.renderCalls, 1);
    for (uint32_t p : dst.pixels) EXPECT_EQ(p, 0xFFEFDFCFu);
}

TEST_F(FilterShellTest, ClearsOutputFirstGivesTransparentBlack) {
    TestEffect fx;
    // With writing switched off, the effect leaves the output as the shell handed it over, so the
    // pixels show the shell's own clearing and nothing else.
    fx.renderWrites = false;
    TestHost host;
    TestLayer src(5, 3, 0xFFFFFFFFu), dst(5, 3, 0xFF8040C0u);
    host.inputParam.u.layer.world = src.world;
    host.output = &dst.world;
    host.Run(fx, kCmdRender);
    for (uint32_t p : dst.pixels) {
        EXPECT_EQ(p, 0u);
    }

    TestEffect keep;
    keep.renderWrites = false;
    // The opposite case: without the request to clear, an effect that writes nothing must leave
    // the old 0xFF8040C0 in place. The host is reused and only its output is pointed at a new
    // layer.
    keep.clearsOutput = false;
    TestLayer dst2(5, 3, 0xFF8040C0u);
    host.output = &dst2.world;
    host.Run(keep, kCmdRender);
    for (uint32_t p : dst2.pixels) {
        EXPECT_EQ(p, 0xFF8040C0u);
    }
}

// A whole frame cleared before a render that writes only some of its
// pixels (a lattice of them): every other pixel is transparent black, every
// written one keeps its value, on one processor and on several, and the clear
// comes before the render (which sees a cleared output).  Frames of several
// slices a thread, and one row.
TEST_F(FilterShellTest, ClearedOutputIsTransparentWhereTheRenderDoesNotWrite) {
    // The one-row frame never meets the y % 3 == 1 part of the pattern, since its only y is 0.
    // There just the last pixel, x = 6, is written and the six others must come out clear.
    const int32_t sizes[][2] = {{517, 301}, {1920, 1080}, {7, 1}};
    // The override is process-wide, and a failing ASSERT returns from the test at once. Doing the
    // reset in a destructor covers that exit too, so later tests do not run with 1 or 9
    // processors.
    struct ResetProcessors {
        ~ResetProcessors() { SetProcessorCountOverride(0); }
    } reset;
    for (int32_t processors : {1, 9}) {
        SetProcessorCountOverride(processors);
        for (auto [w, h] : sizes) {
            TestEffect fx;
            fx.renderWrites = false;
            bool clearedBeforeRender = true;
            // Runs inside host.Run, so capturing the local flag by reference is fine. A failed
            // ASSERT here leaves only the lambda, not the test.
            fx.onRender = [&clearedBeforeRender](TestEffect& e) {
                PixWorld* out = e.GetCurrentOutput();
                ASSERT_NE(out, nullptr);
                for (int32_t y = 0; y < out->GetHeight(); ++y) {
                    const PixelRowRef row = out->GetRow(y);
                    for (int32_t x = 0; x < row.width; ++x) {
                        const Pixel p = row.row[x];
                        // The pixel is read before this loop may write it, so the test's own
                        // writes are never counted as an output that was not cleared.
                        if (p.a != 0 || p.r != 0 || p.g != 0 || p.b != 0) clearedBeforeRender = false;
                        // This condition and the one that computes "written" in the check below
                        // must stay the same, or correct pixels will be counted as wrong. The
                        // channel values are masked to 0..255 so that they fit either pixel depth.
                        if ((x % 5 == 0 && y % 3 == 1) || x == row.width - 1)
                            row.row[x] = Pixel{Channel(x & 255), Channel(y & 255), 7, kWhite};
                    }
                }
            };
            TestHost host;
            TestLayer src(w, h, 0xFFFFFFFFu), dst(w, h, 0xFF8040C0u);
            host.inputParam.u.layer.world = src.world;
            host.output = &dst.world;
            ASSERT_EQ(host.Run(fx, kCmdRender), 0);
            // Without this check a render that never ran would leave clearedBeforeRender at its
            // starting value true and pass for the wrong reason.
            ASSERT_EQ(fx.renderCalls, 1);
            EXPECT_TRUE(clearedBeforeRender) << w << "x" << h << " processors " << processors;
            const Pixel* pixels = reinterpret_cast<const Pixel*>(dst.pixels.data());
            // Mismatches are counted and reported once. An expectation for each pixel could print
            // over two million failures for the 1920 by 1080 frame.
            int32_t wrong = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    // Rows are taken as lying one after another without padding, so pixel (x, y)
                    // is at y * w + x. The widening to size_t comes before the multiplication.
                    const Pixel p = pixels[size_t(y) * size_t(w) + size_t(x)];
                    const bool written = (x % 5 == 0 && y % 3 == 1) || x == w - 1;
                    const Pixel want =
                        written ? Pixel{Channel(x & 255), Channel(y & 255), 7, kWhite} : Pixel{0, 0, 0, 0};
                    if (p.a != want.a || p.r != want.r || p.g != want.g || p.b != want.b) ++wrong;
                }
            EXPECT_EQ(wrong, 0) << w << "x" << h << " processors " << processors;
        }
    }
}

TEST_F(FilterShellTest, RenderWithoutPixelsAnswersOutOfMemory) {
    TestEffect fx;
    TestHost host;
    TestLayer dst(4, 4);
    host.output = &dst.world;  // the input layer has no pixels
    EXPECT_EQ(host.Run(fx, kCmdRender), kShellErrOutOfMemory);
    // The missing input must be noticed before the effect is called, and the host pointer must be
    // cleared on this failing path as well.
    EXPECT_EQ(fx.renderCalls, 0);
    EXPECT_EQ(fx.GetCurrentHost(), nullptr);
}

TEST_F(FilterShellTest, OutOfMemoryReportDrawsOpaqueBlackErrorFrame) {
    TestEffect fx;
    TestHost host;
    // The starting value 0x00FFFFFF differs from the expected 0xFF000000 in every bit, so both the
    // alpha and the colour of each pixel have to be written by the error frame.
    TestLayer dst(16, 8, 0x00FFFFFFu);
    host.output = &dst.world;
    // The failing render has to come first: ReportError draws a frame only for a shell whose last
    // command was a render, as the idle shell below shows with a frame set-up.
    host.Run(fx, kCmdRender);
    ASSERT_EQ(fx.GetStatus(), kShellErrOutOfMemory);
    // The adapter reports status 4 as message 3.
    fx.ReportError(&host.out, 3);
    EXPECT_TRUE(host.out.outFlags & kOutFlagDisplayMessage);
    EXPECT_EQ(PString(host.out.returnMessage).rfind("There is not enough memory", 0), 0u);
    // The text drawn is checked through the stored message, separately from the longer one that
    // goes to the host in returnMessage.
    EXPECT_EQ(fx.GetLastFrameMessage(), "Qvn Error Code: 3\n  Out of Memory");
    if constexpr (!kIs16Bit) {
        for (uint32_t p : dst.pixels) EXPECT_EQ(p, 0xFF000000u);
    }

    // Outside a render no frame is drawn.
    TestEffect idle;
    TestLayer dst2(4, 4, 0x11223344u);
    host.output = &dst2.world;
    host.Run(idle, kCmdFrameSetup);
    idle.ReportError(&host.out, 3);
    for (uint32_t p : dst2.pixels) {
        EXPECT_EQ(p, 0x11223344u);
    }
}

TEST_F(FilterShellTest, ReportErrorMessage127OnHostCode8) {
    TestEffect fx;
    OutData out;
    // The same message number must give another text on this one host code. Version 12.14 leads to
    // code 8 and 13.0 to code 9, so the pair straddles the boundary.
    UpdateHostCode(kAfterEffectsAppId, 12, 14, true);  // host code 8
    fx.ReportError(&out, 3);
    // The text is copied out because the next ReportError fills the same OutData.
    const std::string on8 = PString(out.returnMessage);
    UpdateHostCode(kAfterEffectsAppId, 13, 0, true);  // host code 9
    fx.ReportError(&out, 3);
    const std::string on9 = PString(out.returnMessage);
    // The host code is global state. It is put back as soon as both texts are saved, before the
    // comparisons.
    UseAvxHostCode();
    EXPECT_NE(on8, on9);
    EXPECT_EQ(on9.rfind("There is not enough memory", 0), 0u);
}

TEST_F(FilterShellTest, TrackerPrePassAnswers) {
    struct Case {
        int32_t answer;
        int16_t status;
        int32_t renders;
    };
    // Only answer 0 lets the render go on. Answers 1 and 2 stop it quietly with status 0, and 3
    // stops it as a cancel, so a status of 0 does not by itself mean that the effect has rendered.
    for (const Case c : {Case{0, 0, 1}, Case{1, 0, 0}, Case{2, 0, 0}, Case{3, kShellErrCancelled, 0}}) {
        TestEffect fx;
        fx.trackerAnswer = c.answer;
        TestHost host;
        TestLayer src(8, 8, 0xFF808080u), dst(8, 8);
        host.inputParam.u.layer.world = src.world;
        host.output = &dst.world;
        EXPECT_EQ(host.Run(fx, kCmdRender), c.status) << c.answer;
        EXPECT_EQ(fx.renderCalls, c.renders) << c.answer;
        EXPECT_EQ(fx.GetCurrentHost(), nullptr);
    }
    // The real-time component skips the pre-pass.
    TestEffect rt;
    // Answer 3 would give a cancelled status and no render if the pre-pass ran. A status of 0 with
    // one render therefore proves that variant flag 4 bypasses it.
    rt.trackerAnswer = 3;
    rt.SetVariantFlags(4);
    TestHost host;
    TestLayer src(8, 8), dst(8, 8);
    host.inputParam.u.layer.world = src.world;
    host.output = &dst.world;
    EXPECT_EQ(host.Run(rt, kCmdRender), 0);
    EXPECT_EQ(rt.renderCalls, 1);
}

TEST_F(FilterShellTest, CancelDuringRenderGives517) {
    // The progress callback is a plain function pointer, so its lambda cannot capture and has to
    // reach the flag through static storage. The value is assigned on a separate line because a
    // static initialiser runs only once, even when the test is repeated.
    static bool cancel;
    cancel = true;
    HostServiceTable services;
    services.progress = [](void*, int32_t, int32_t, int32_t) { return cancel; };
    TestEffect fx;
    fx.SetHostServices(&services, nullptr);
    TestHost host;
    TestLayer src(4, 4), dst(4, 4);
    host.inputParam.u.layer.world = src.world;
    host.output = &dst.world;
    EXPECT_EQ(host.Run(fx, kCmdRender), kShellErrCancelled);
    cancel = false;
    // The same shell renders again once the host stops cancelling. The status of the cancelled
    // command must not leak into this one.
    EXPECT_EQ(host.Run(fx, kCmdRender), 0);
}

TEST_F(FilterShellTest, MessageFrameBordersOn720x480) {
    if constexpr (kIs16Bit) GTEST_SKIP();
    TestEffect fx;
    TestLayer src(720, 480, 0xFFFFFFFFu), dst(720, 480);
    LayerWorldImage srcImage(&src.world), dstImage(&dst.world);
    PixWorld source(&srcImage), output(&dstImage);
    // The third argument is the opacity of the source over the centre, in 256ths, and the fourth
    // picks the message text. The number 91 gives the text expected below.
    fx.DrawFrameMessage(&source, &output, 256, 91, false, 0, 0);
    EXPECT_EQ(fx.GetLastFrameMessage(), "This filter is not supported in this host.");
    // Full opacity composite of white over the frame gives white everywhere
    // the source is; the copied border is white too.  Use opacity 0 to see
    // the border alone.
    TestLayer dst2(720, 480);
    LayerWorldImage dst2Image(&dst2.world);
    PixWorld output2(&dst2Image);
    fx.DrawFrameMessage(&source, &output2, 0, 91, false, 0, 0);
    // The samples sit in pairs on the two sides of each border edge. On 720 by 480 the black
    // centre covers columns 20 to 699 and rows 120 to 359, so an edge that is off by one fails one
    // sample of its pair.
    EXPECT_EQ(dst2.At(100, 119), 0xFFFFFFFFu);  // rows 0..119 copied whole
    EXPECT_EQ(dst2.At(100, 120), 0xFF000000u);
    EXPECT_EQ(dst2.At(19, 200), 0xFFFFFFFFu);   // 20 pixels at each side
    EXPECT_EQ(dst2.At(20, 200), 0xFF000000u);
    EXPECT_EQ(dst2.At(699, 200), 0xFF000000u);
    EXPECT_EQ(dst2.At(700, 200), 0xFFFFFFFFu);
    EXPECT_EQ(dst2.At(100, 359), 0xFF000000u);
    EXPECT_EQ(dst2.At(100, 360), 0xFFFFFFFFu);  // rows 360..479 copied whole

    // The shell's own opacity, 160 of 256, dims the source over the black
    // centre: white comes out at about 160/256 of full.
    TestLayer dst3(720, 480);
    LayerWorldImage dst3Image(&dst3.world);
    PixWorld output3(&dst3Image);
    fx.DrawFrameMessage(&source, &output3, 160, 91, false, 0, 0);
    // Full white at this opacity is 255 * 160 / 256 = 159.375. The range 157 to 161 leaves room
    // for rounding in the composite, while alpha must stay exactly 0xFF.
    const uint32_t dimmed = dst3.At(30, 125);
    EXPECT_EQ(dimmed >> 24, 0xFFu);
    for (int shift : {0, 8, 16}) {
        EXPECT_GE((dimmed >> shift) & 0xFFu, 157u) << shift;
        EXPECT_LE((dimmed >> shift) & 0xFFu, 161u) << shift;
    }
    // The border is copied and not composited, so the row just above the centre stays at full
    // white at this opacity too.
    EXPECT_EQ(dst3.At(100, 119), 0xFFFFFFFFu);
}

TEST_F(FilterShellTest, MessageFrameClipsToSmallerSource) {
    if constexpr (kIs16Bit) GTEST_SKIP();
    TestEffect fx;
    // The border copy has to stop at the source's own size. Pixel (9, 5) is the last one the
    // source has, and (10, 0), one column further, must be opaque black and not something read
    // from beyond the row.
    TestLayer src(10, 6, 0xFFFFFFFFu), dst(40, 30);
    LayerWorldImage srcImage(&src.world), dstImage(&dst.world);
    PixWorld source(&srcImage), output(&dstImage);
    fx.DrawFrameMessage(&source, &output, 0, 115, false, 0, 0);
    EXPECT_EQ(dst.At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(dst.At(9, 5), 0xFFFFFFFFu);
    EXPECT_EQ(dst.At(10, 0), 0xFF000000u);
    EXPECT_EQ(dst.At(0, 29), 0xFF000000u);
}

TEST_F(FilterShellTest, CopyWorldKeepsDestinationPointer) {
    TestEffect fx;
    TestLayer src(4, 3, 0xAABBCCDDu);
    // Each row has room for eight words while the world is four pixels wide, so the copy has to
    // step by rowBytes and not by width. In the last row index 19 is the last copied pixel and
    // index 20 is the first padding word, which must stay 0.
    std::vector<uint32_t> wide(8 * 3, 0);
    LayerWorld dst;
    dst.width = 4;
    dst.height = 3;
    dst.rowBytes = 8 * int32_t(sizeof(uint32_t));
    dst.data = wide.data();
    EXPECT_EQ(fx.CopyWorld(&src.world, &dst), 0);
    // The caller owns the destination buffer. The copy fills it and must leave the pointer and the
    // row size as they were.
    EXPECT_EQ(dst.data, wide.data());
    EXPECT_EQ(dst.rowBytes, 32);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(wide[8 * 2 + 3], 0xAABBCCDDu);
        EXPECT_EQ(wide[8 * 2 + 4], 0u);
    }
}

TEST_F(FilterShellTest, CopyWorldResamplesOtherSizes) {
    if constexpr (kIs16Bit) GTEST_SKIP();
    TestEffect fx;
    TestLayer src(4, 4, 0xFF4080C0u), dst(8, 8);
    EXPECT_EQ(fx.CopyWorld(&src.world, &dst.world), 0);
    EXPECT_EQ(dst.At(0, 0), 0xFF4080C0u);
    EXPECT_EQ(dst.At(4, 3), 0xFF4080C0u);
    EXPECT_EQ(dst.At(7, 7), 0xFF4080C0u);
}

TEST_F(FilterShellTest, NamesAndCaches) {
    TestEffect fx;
    fx.effectId = 0;
    EXPECT_EQ(fx.GetEffectName(), "");
    EXPECT_EQ(fx.GetScriptIdentifier(), "");
    // The name is set after an empty identifier has already been answered, so an empty result must
    // not be cached. Both the space and the hyphen turn into underscores.
    fx.scriptName = "KIV Light-Sweep";
    EXPECT_EQ(fx.GetScriptIdentifier(), "KIV_Light_Sweep");
    EXPECT_EQ(fx.GetDisplayNameString(), "KIV Test Effect");
    fx.SetNameOverride("Other");
    EXPECT_EQ(fx.GetDisplayNameString(), "Other");
    // A null override removes the earlier one and brings the effect's own name back; it is not
    // treated as an empty name.
    fx.SetNameOverride(nullptr);
    EXPECT_EQ(fx.GetDisplayNameString(), "KIV Test Effect");
}

TEST_F(FilterShellTest, PresetRules) {
    TestEffect fx;
    EXPECT_TRUE(fx.IsPresetExcludedParam(0x9B0005));
    EXPECT_TRUE(fx.IsPresetExcludedParam(0x9E00B1));
    EXPECT_FALSE(fx.IsPresetExcludedParam(0x9B0009));
    EXPECT_EQ(GetPartialPresetFolderName(50), "KIV Pixel Chooser");
    EXPECT_EQ(GetPartialPresetFolderName(4), "");
    EXPECT_EQ(GetPartialPresetFolderName(0), "");
    EXPECT_EQ(PixelChooserIdFromLegacy(956), 0x610005);
    // The mapping is not one to one: 0x610006 gives 956, but 956 gives 0x610005, so a chooser id
    // may change on a round trip through the legacy number. A legacy number without a partner,
    // such as 994, gives -1.
    EXPECT_EQ(LegacyIdFromPixelChooser(0x610006), 956);
    EXPECT_EQ(LegacyIdFromPixelChooser(0x61002E), 995);
    EXPECT_EQ(PixelChooserIdFromLegacy(994), -1);
    EXPECT_TRUE(GradientPresetFilter(&fx, 0x630001));
    EXPECT_FALSE(GradientPresetFilter(&fx, 0x630008));
    EXPECT_TRUE(BeatReactorPresetFilter(&fx, 3171) == false);
    EXPECT_EQ(fx.PresetKindOfParam(3234), 3);
    EXPECT_EQ(fx.PresetKindOfParam(3235), 4);
    EXPECT_EQ(fx.PresetKindOfParam(1), -1);
}

TEST_F(FilterShellTest, MaskPathsFindNothing) {
    TestEffect fx;
    void* picture = nullptr;
    std::vector<float> values(3, 1.0f);
    // An error is planted first, to show that the mask calls answer their own 0 and neither return
    // nor clear the recorded status. The picture pointer and the three values must be left
    // untouched as well.
    fx.SetError(6);
    EXPECT_EQ(fx.GetMaskPath(-3.4028235e38f, true, 12, &picture), 0);
    EXPECT_EQ(fx.GetAllMaskPaths(0.0f, false, &picture), 0);
    EXPECT_EQ(fx.CollectLayerMasks(values, 0.0f), 0);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(values.size(), 3u);
    EXPECT_EQ(fx.GetStatus(), 6);
}

// ---------------------------------------------------------------- time helpers

TEST_F(FilterShellTest, TimeHelpers) {
    TestEffect fx;
    TestHost host;
    host.in.timeScale = 30;
    host.in.timeStep = 2;
    host.in.localTimeStep = 2;
    host.in.totalTime = 60;
    host.in.currentTime = 15;
    // The shell reads host.in through this pointer, so the later changes to host.in take effect
    // without setting the context again.
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    int32_t start, next, offset;
    // Half a second at 30 units a second is t = 15. With a step of 2 the remainder is 1, so the
    // frame starts at 14 and the next one at 16.
    fx.GetFrameBounds(0.5f, start, next, offset);
    EXPECT_EQ(start, 14);
    EXPECT_EQ(next, 16);
    EXPECT_EQ(offset, 1);
    fx.GetFrameBounds(-0.5f, start, next, offset);  // t = -15: remainder takes the sign of t
    EXPECT_EQ(offset, -1);
    // The start is t minus the remainder, -15 - (-1) = -14, so for negative times the frame start
    // lies after t and not before it.
    EXPECT_EQ(start, -14);
    // Seconds that are not a number read as time 0; huge ones saturate.
    fx.GetFrameBounds(std::nanf(""), start, next, offset);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(next, 2);
    fx.GetFrameBounds(1e30f, start, next, offset);
    // The time saturates at INT32_MAX, which is odd, so with step 2 the remainder 1 is taken off.
    // Adding the step again would overflow, and the next frame is held at INT32_MAX.
    EXPECT_EQ(start, INT32_MAX - 1);
    EXPECT_EQ(next, INT32_MAX);
    EXPECT_EQ(FilterShell::SecondsToTimeUnits(-1e30, 30.0), INT32_MIN);
    // Worked from the values above: 15 / 2 is 7 rounded down, the rate is 30 / 2 = 15, the last
    // frame is 60 / 2 - 1 = 29, and 15 of 60 units is 25 percent.
    EXPECT_EQ(fx.GetCurrentFrameIndex(), 7);
    EXPECT_FLOAT_EQ(fx.GetFrameRate(), 15.0f);
    EXPECT_EQ(fx.GetLastFrame(), 29);
    EXPECT_FLOAT_EQ(fx.PercentDone(false, 0, false), 25.0f);
    host.in.totalTime = 2;  // equal to L: divides by 1
    EXPECT_FLOAT_EQ(fx.PercentDone(true, 1, true), 100.0f);

    // Zero steps never divide by zero.
    host.in.timeStep = 0;
    host.in.localTimeStep = 0;
    // A step of 0 counts as 1, which gives the results below: rate 30 / 1, frame index 15 / 1 and
    // a layer length of 2 / 1.
    EXPECT_EQ(fx.GetTimeStep(true), 1);
    EXPECT_FLOAT_EQ(fx.GetFrameRate(), 30.0f);
    EXPECT_EQ(fx.GetCurrentFrameIndex(), 15);
    EXPECT_FLOAT_EQ(fx.GetLayerFrameCount(), 2.0f);
}

TEST_F(FilterShellTest, CombustionHalvesStepToAtLeastOne) {
    TestEffect fx;
    TestHost host;
    host.in.timeScale = 30;
    host.in.timeStep = 1;
    host.in.localTimeStep = 1;
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    UpdateHostCode(kCombustionAppId, 1, 0, true);
    // Half of 1 is 0 in integer division, which would be a useless divisor, so the result is
    // raised to 1; a step of 4 gives 2. Both answers are taken while the Combustion code is set,
    // since GetTimeStep looks at it on each call.
    const int32_t halvedOne = fx.GetTimeStep(true);
    host.in.timeStep = 4;
    const int32_t halvedFour = fx.GetTimeStep(true);
    UseAvxHostCode();
    EXPECT_EQ(halvedOne, 1);
    EXPECT_EQ(halvedFour, 2);
}

TEST_F(FilterShellTest, DownsampleAspectAndFields) {
    TestEffect fx;
    TestHost host;
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    host.in.downsampleX = {1, 0};
    int32_t a, b, c, d;
    EXPECT_FALSE(fx.GetDownsample(a, b, c, d));
    // The four outputs are filled in even when the answer is false. A zero denominator is replaced
    // by factors that sum to 4, so callers may use the values without checking the result.
    EXPECT_EQ(a + b + c + d, 4);
    EXPECT_FALSE(fx.IsDownsampled());
    host.in.downsampleX = {1, 2};
    EXPECT_TRUE(fx.IsDownsampled());
    host.in.pixelAspectRatio = {10, 0};
    EXPECT_FLOAT_EQ(fx.GetPixelAspectRatio(), 1.0f);
    host.in.pixelAspectRatio = {9, 10};
    EXPECT_FLOAT_EQ(fx.GetPixelAspectRatio(), 0.9f);
    // Forcing square pixels wins over the 9 to 10 ratio that is still set in host.in.
    fx.SetForceSquarePixels(true);
    EXPECT_FLOAT_EQ(fx.GetPixelAspectRatio(), 1.0f);
    host.in.field = 1;
    // While a field is being rendered, the full height is twice the 48 lines of the frame record;
    // with field 0 it is the 48 itself.
    EXPECT_EQ(fx.GetHeight(true), 96);
    host.in.field = 0;
    EXPECT_EQ(fx.GetHeight(true), 48);
    fx.SetFieldTimingKnown(false);
    host.in.localTimeStep = 7;
    // While the field timing is unknown, even an odd local step of 7 counts as a field step. Once
    // it is known, only the comparison with twice the frame step decides, which is why the last
    // case sets exactly that.
    EXPECT_TRUE(fx.IsFieldStep(false, true));
    fx.SetFieldTimingKnown(true);
    EXPECT_FALSE(fx.IsFieldStep(false, true));
    host.in.localTimeStep = 2 * host.in.timeStep;
    EXPECT_TRUE(fx.IsFieldStep(false, true));
}

TEST_F(FilterShellTest, NewWorldClears) {
    TestEffect fx;
    LayerWorld world;
    EXPECT_EQ(fx.NewWorld(7, 5, world, 1), 0);
    // Rows are packed: 7 pixels of 4 bytes make 28, so the byte loop below can run over 7 * 5 * 4
    // = 140 bytes without skipping padding.
    EXPECT_EQ(world.rowBytes, 28);
    const auto* bytes = static_cast<const uint8_t*>(world.data);
    for (int i = 0; i < 7 * 5 * 4; ++i) ASSERT_EQ(bytes[i], 0);
    fx.DisposeWorld(world);
    EXPECT_EQ(world.data, nullptr);
    EXPECT_EQ(world.width, 0);
}

// ---------------------------------------------------------------- host services object

TEST_F(FilterShellTest, AEHostAnswers) {
    TestEffect fx;
    TestHost host;
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    fx.SetFieldTimingKnown(false);
    // The object answers from the shell's call context, so each change to host.in below shows up
    // in the next call on the same AEHost.
    AEHost ae(&fx);
    EXPECT_FLOAT_EQ(ae.GetFrameWidth(), 64.0f);
    EXPECT_EQ(ae.GetFieldCode(), 0x4672616Du);  // 'Fram'
    host.in.field = 1;
    EXPECT_EQ(ae.GetFieldCode(), 0x466C6431u);  // 'Fld1'
    // A field counts for half only while the field timing is unknown. Once it is known, the same
    // field gives the scale 1.
    EXPECT_FLOAT_EQ(ae.GetFieldScale(), 0.5f);
    fx.SetFieldTimingKnown(true);
    EXPECT_FLOAT_EQ(ae.GetFieldScale(), 1.0f);
    host.in.field = 2;
    EXPECT_TRUE(ae.IsLowerField());
    host.in.field = 5;
    EXPECT_EQ(ae.GetFieldCode(), 0x4E4F4E45u);  // 'NONE'
    host.in.downsampleX = {1, 2};
    host.in.downsampleY = {1, 1};
    EXPECT_FALSE(ae.IsDownsampled());  // both must be below 0.99
    host.in.downsampleY = {1, 2};
    EXPECT_TRUE(ae.IsDownsampled());
    host.in.quality = 0;
    EXPECT_TRUE(ae.IsDrafting());
    EXPECT_EQ(ae.GetQuality(), 1);
}

TEST_F(FilterShellTest, AEHostProgressAfterCancelAnswersAtOnce) {
    static int calls;
    // Assigned here and not in the declaration, because a static keeps its value when the test is
    // run again in the same process.
    calls = 0;
    HostServiceTable services;
    services.progress = [](void*, int32_t, int32_t, int32_t) {
        ++calls;
        return true;
    };
    TestEffect fx;
    fx.SetHostServices(&services, nullptr);
    TestHost host;
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    AEHost ae(&fx);
    EXPECT_TRUE(ae.ReportProgress(1, 10, true));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(fx.GetStatus(), kShellErrCancelled);
    // The shell already holds the cancel, so the answer is true without asking the host again; the
    // count staying at 1 proves it.
    EXPECT_TRUE(ae.ReportProgress(2, 10, true));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ae.CheckStatus(), kShellErrCancelled);
}

// A band that runs on the thread waiting for its cycle (the host's own
// thread) asks the host itself instead of answering from the pool's cache,
// and a cancel it hears reaches the bands on the workers.
TEST_F(FilterShellTest, ABandOnTheWaitingThreadAsksTheHostAndTheWorkersSeeItsCancel) {
    // The callback could be called from a worker if the code under test were wrong, so what it
    // touches is atomic. The thread id is written before the bands are submitted and only read
    // afterwards.
    static std::atomic<int> calls;
    static std::atomic<bool> otherThread;
    static std::thread::id self;
    calls = 0;
    otherThread = false;
    self = std::this_thread::get_id();
    HostServiceTable services;
    services.progress = [](void*, int32_t, int32_t, int32_t) {
        if (std::this_thread::get_id() != self) otherThread = true;
        // The first band is told to go on and the second to stop, which is why exactly one cancel
        // is expected from two calls.
        return ++calls >= 2;  // the second question is answered with a cancel
    };
    TestEffect fx;
    fx.SetHostServices(&services, nullptr);
    TestHost host;
    fx.SetCallContext(kCmdRender, &host.in, &host.out, nullptr, nullptr, nullptr);
    AEHost ae(&fx);
    MultiProcessor* pool = ae.GetPool();
    if (!pool) GTEST_SKIP() << "no pool on this machine";
    BusyWorkers busy(*pool);  // only the waiting thread can run the bands
    ASSERT_TRUE(busy.AllBusy());

    std::atomic<int> cancels{0};
    std::atomic<bool> cacheHadCancel{false};
    auto band = [&] {
        if (ae.ReportProgress(0, 0, false)) {
            ++cancels;
            // Read inside the band, straight after the cancelled answer, so it shows that the
            // cancel was already in the pool's cache when ReportProgress returned.
            cacheHadCancel = pool->GetCachedAbort();
        }
    };
    LambdaBand a(band), b(band);
    ASSERT_EQ(pool->Submit(&a), 0);
    ASSERT_EQ(pool->Submit(&b), 0);
    // Both bands run here, on the thread that waits. The workers may be released only after this,
    // or one of them could take a band and the host would not be asked from this thread. The wait
    // itself answers 0 even though a band was cancelled.
    EXPECT_EQ(pool->WaitForJobs(2, nullptr), 0);
    busy.Release();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(otherThread);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(cacheHadCancel);
    EXPECT_EQ(fx.GetStatus(), kShellErrCancelled);
    EXPECT_TRUE(ae.ReportProgress(0, 0, false));  // the cancel is kept
}

}  // namespace

namespace {

// The commands in the order a host sends them, and what each leaves.
TEST_F(FilterShellTest, HostOrderLifecycle) {
    TestEffect fx;
    TestHost host;
    TestLayer src(8, 6, 0xFF000000u), dst(8, 6, 0x55555555u);
    host.inputParam.u.layer.world = src.world;
    host.output = &dst.world;
    host.in.width = 8;
    host.in.height = 6;

    EXPECT_EQ(host.Run(fx, kCmdGlobalSetup), 0);
    EXPECT_EQ(host.out.pluginVersion, 0x300600);

    EXPECT_EQ(host.Run(fx, kCmdParamsSetup), 0);
    EXPECT_GE(fx.buildControlsCalls, 1);

    EXPECT_EQ(host.Run(fx, kCmdSequenceSetup), 0);
    // The sequence data is a handle kept in host.in between commands, so the later commands find
    // it there. The null check is an ASSERT because the next line asks for the handle's size.
    ASSERT_NE(host.in.sequenceData, nullptr);
    EXPECT_EQ(GetHandleSize(host.in.sequenceData), 968);

    EXPECT_EQ(host.Run(fx, kCmdFrameSetup), 0);
    EXPECT_EQ(host.out.width, 8);
    EXPECT_EQ(host.out.height, 6);
    // A lock left behind by frame set-up would show here as a count above 0.
    EXPECT_EQ(fx.GetSequenceLockCount(), 0);  // released by the end-of-call step

    EXPECT_EQ(host.Run(fx, kCmdRender), 0);
    EXPECT_EQ(fx.renderCalls, 1);
    if constexpr (!kIs16Bit) {
        EXPECT_EQ(dst.At(0, 0), 0xFFFFFFFFu);  // inverted black
    }
    EXPECT_EQ(fx.GetCurrentHost(), nullptr);

    EXPECT_EQ(host.Run(fx, kCmdFrameSetdown), 0);
    EXPECT_EQ(host.Run(fx, kCmdSequenceSetdown), 0);
    // Sequence set-down must also clear the host's pointer, so that no later command finds a
    // handle that has been disposed of.
    EXPECT_EQ(host.in.sequenceData, nullptr);
    EXPECT_EQ(host.Run(fx, kCmdGlobalSetdown), 0);
}

}  // namespace

// Help opens "<Documentation>/<name>.pdf" through the user-interface
// services; a missing folder setting or file is reported, never guessed.
namespace {

TEST(FilterShellHelp, OpensTheDocumentOrSaysWhatIsMissing) {
    UseAvxHostCode();
    kivtest::TempFolder temp;
    const std::string settings = temp.Path() + "/settings.ini";
    // Points the settings lookup at a file in the temporary folder, so the test neither reads nor
    // changes the settings of the user who runs it.
    kivtest::ScopedEnv env{"KIV_SETTINGS", settings};
    RecordingUiServices ui;
    kivplat::ScopedUiServices scoped(ui);
    TestEffect fx;

    // An empty file stands for a missing folder setting. The boxes add up over the three calls, so
    // the expected counts are 1, 2 and again 2, and each ASSERT on the size protects the index
    // that follows.
    kivtest::WriteFileBytes(settings, "");
    fx.LaunchHelp("KIV Invert");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find("documentation folder is missing"), std::string::npos) << ui.boxes[0].text;
    EXPECT_TRUE(ui.documents.empty());

    // The settings file is rewritten between calls on the same effect, so LaunchHelp has to read
    // it anew each time. The folder is valid now, but the document is not there yet.
    kivtest::WriteFileBytes(settings, "[Software\\Qorvane, Inc.\\Kivara AVX 7.3]\nDocumentation = " + temp.Path() + "/\n");
    fx.LaunchHelp("KIV Invert");
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_NE(ui.boxes[1].text.find("File not found"), std::string::npos) << ui.boxes[1].text;

    // With the file in place the count of boxes must not grow, and the one document opened must be
    // the full path with a single slash between folder and name.
    kivtest::WriteFileBytes(temp.Path() + "/KIV Invert.pdf", "%PDF");
    fx.LaunchHelp("KIV Invert");
    EXPECT_EQ(ui.boxes.size(), 2u);
    ASSERT_EQ(ui.documents.size(), 1u);
    EXPECT_EQ(ui.documents[0], temp.Path() + "/KIV Invert.pdf");
}

// The id-to-index block: ids added in any order are found, the first index
// given for an id stays (a point's x and y ids may come again as their own
// rows), an id never added answers -1.
TEST(FilterShellParamIndexMap, FindsEveryIdKeepsTheFirstIndexAndAnswersMinusOneElse) {
    ParamIndexMap map;
    const int32_t ids[] = {0x8F001F, 7, -3, 901, 0x8F0020, 7, 12, 901};
    // The index is the position in ids, and the bound 8 is the length of that array. The number 7
    // comes at positions 1 and 5 and must be found at 1; 901 comes at 3 and 7 and must be found at
    // 3.
    for (int32_t i = 0; i < 8; ++i) map.Add(ids[i], i);
    const struct {
        int32_t id, index;
    } want[] = {{0x8F001F, 0}, {7, 1}, {-3, 2}, {901, 3}, {0x8F0020, 4}, {12, 6}, {8, -1}, {0, -1}, {0x7FFFFFFF, -1}};
    for (const auto& w : want) EXPECT_EQ(map.Find(w.id), w.index) << w.id;
}

}  // namespace
}  // namespace FilterShellTests
