/*
 * Checks how the toolkit identifies the graphics card: the numbers parsed from renderer and
 * version strings, the readable hardware report, and the answers for the headless context. The
 * first two tests pass in fixed strings and so do not depend on the card. The later ones mostly
 * compare the answers with each other or with GL, and expect a Mesa software renderer that is
 * neither ATI nor Quadro. Card queries such as GetCard work from any thread, while
 * FillCapabilityRecord needs a context current on the calling thread.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <memory>
#include <string>
#include <thread>

#include "gl/GlCapabilities.h"
#include "gl/GlCard.h"
#include "gl/GlWorker.h"

namespace GlCardTests {

namespace ogl = OGL_KIV7_AVX;

// The series is the first run of digits anywhere in the renderer string. "GeForce2 MX" therefore
// gives 2, and llvmpipe gives 15 from its LLVM version. A string without digits gives 0.
TEST(GlCard, NumbersReadFromStrings) {
    struct { const char* renderer; long series; } series[] = {
        {"Quadro FX 4500/PCI/SSE2", 4500}, {"GeForce GTX 580", 580}, {"GeForce2 MX", 2},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 15}, {"no digits", 0}, {"", 0}};
    for (auto& c : series) EXPECT_EQ(ogl::GetCardSeries(c.renderer), c.series) << c.renderer;

    // Major and minor are separate whole numbers, not a decimal fraction: "4.10" has minor 10,
    // which ranks above 4.9. A missing part reads as 0, so "7" gives 7 and 0.
    struct { const char* version; long major, minor; } versions[] = {
        {"2.1.2 NVIDIA 280.26", 2, 1}, {"4.10", 4, 10}, {"4.11", 4, 11}, {"1.15", 1, 15}, {"3.0", 3, 0},
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5}, {"", 0, 0}, {"7", 7, 0}};
    for (auto& c : versions) {
        EXPECT_EQ(ogl::GetVersionMajorNumber(c.version), c.major) << c.version;
        EXPECT_EQ(ogl::GetVersionMinorNumber(c.version), c.minor) << c.version;
    }
    EXPECT_TRUE(ogl::VersionEqualOrBetterThan("2.1.2", 2, 1));
    EXPECT_FALSE(ogl::VersionEqualOrBetterThan("1.5", 2, 1));
    // The major number decides first: 3.0 passes against 2.1 although its minor is smaller, just
    // as 1.5 fails above although its minor is larger.
    EXPECT_TRUE(ogl::VersionEqualOrBetterThan("3.0", 2, 1));
    // Both the leading number and a profile in parentheses are skipped. What follows is the
    // driver, or an empty string if nothing does.
    EXPECT_EQ(ogl::DriverFromVersion("4.5 (Compatibility Profile) Mesa 22.3.6"), "Mesa 22.3.6");
    EXPECT_EQ(ogl::DriverFromVersion("2.1.2 NVIDIA 280.26"), "NVIDIA 280.26");
    EXPECT_EQ(ogl::DriverFromVersion("3.0"), "");
}

TEST(GlCard, HardwareReport) {
    // 134217728 bytes are 128 * 1024 * 1024, which the report prints as 128 MB.
    std::string report = ogl::HardwareReport("Card X", "4.5 Mesa", "Mesa", true, 134217728u, 16384);
    EXPECT_EQ(report,
              "Graphics Card:     Card X\n"
              "OpenGL Version:    4.5 Mesa\n"
              "Driver Version:    Mesa\n"
              "Texture Rectangle: true\n"
              "Texture Memory:    128 MB\n"
              "Texture Dimension: 16384 x 16384\n");
    EXPECT_STREQ(ogl::HardwareStatus("NVIDIA GeForce2 MX/AGP/SSE2", 134217728u), "No error");
    EXPECT_STREQ(ogl::HardwareStatus("nvidia geforce2", 134217728u), "Unsupported model");
    // 16u << 20 is 16777216 bytes, or 16 MiB, which is too little, while the 128 MiB used above is
    // enough.
    EXPECT_STREQ(ogl::HardwareStatus("Card", 16u << 20), "Insufficient texture memory");
    std::string warned = ogl::HardwareReport("Card", "1.5", "", false, 16u << 20, 0);
    // The searched text begins with the last line of the report, so the blank line before the
    // warning is checked as well.
    EXPECT_NE(warned.find("Texture Dimension: 0 x 0\n\nA component of your system has been detected which is not "
                          "officially supported by Qorvane for OpenGL renders."),
              std::string::npos);
    EXPECT_EQ(warned.back(), '\n');
}

TEST(GlCard, AnswersOfTheHeadlessContext) {
    // Without a settings value the card's memory is 128 MiB.
    EXPECT_EQ(ogl::GetCardMemorySize(), 134217728u);
    // These calls are made on the test thread, which has no context, so they cannot simply ask GL
    // where they stand.
    std::string vendor = ogl::GetVendor();
    std::string card = ogl::GetCard();
    std::string version = ogl::GetVersion();
    EXPECT_NE(vendor, "Unknown");
    EXPECT_NE(card, "Unknown");
    ASSERT_FALSE(version.empty());
    EXPECT_TRUE(version[0] >= '1' && version[0] <= '9') << version;
    EXPECT_GE(ogl::GetVersionMajorNumber(), 3);
    // The forms without an argument must agree with the parsers applied to the context's own
    // string, which keeps Mesa's version number out of the test.
    EXPECT_EQ(ogl::GetVersionMinorNumber(), ogl::GetVersionMinorNumber(version.c_str()));
    EXPECT_EQ(ogl::GetCardSeries(), ogl::GetCardSeries(card.c_str()));
    EXPECT_TRUE(ogl::VersionEqualOrBetterThan(3, 2));
    EXPECT_EQ(ogl::GetDriver(), ogl::DriverFromVersion(version.c_str()));
    EXPECT_FALSE(ogl::IsATI());
    EXPECT_FALSE(ogl::IsQuadro());
    EXPECT_FALSE(ogl::IsBasicQuadro());
    EXPECT_FALSE(ogl::IsGeforceGTX());
    EXPECT_FALSE(ogl::IsMacATI());
    EXPECT_TRUE(ogl::IsFrameBufferSupported());
    EXPECT_TRUE(ogl::IsFloatSupported());
    EXPECT_TRUE(ogl::IsDepthTextureSupported());
    EXPECT_TRUE(ogl::IsExtensionSupported("GL_EXT_framebuffer_object"));
    // A prefix of a longer name counts as present.
    EXPECT_TRUE(ogl::IsExtensionSupported("GL_EXT_framebuffer_obj"));
    EXPECT_FALSE(ogl::IsExtensionSupported("GL_KIV_no_such_extension"));
    EXPECT_FALSE(ogl::IsExtensionSupported(nullptr));

    std::string report = ogl::HardwareInfoString();
    // Searching backwards from position 0 can only match at the very start, so this tests that the
    // report begins with the card line.
    EXPECT_EQ(report.rfind("Graphics Card:     " + card + "\n", 0), 0u);
    EXPECT_NE(report.find("Texture Memory:    128 MB\n"), std::string::npos);
    EXPECT_EQ(report.find("Texture Dimension: 0 x 0"), std::string::npos);
    EXPECT_EQ(ogl::HardwareInfoString(), report);
}

TEST(GlCard, ShortTexturesAreTestedWhereAContextIsCurrent) {
    // The test thread has no context: the stored answer, not kept.
    EXPECT_TRUE(ogl::IsShortSupported());
    bool onWorker = false;
    kivtest::OnWorker([&] { onWorker = ogl::IsShortSupported(); });
    EXPECT_TRUE(onWorker);
}

TEST(GlCard, FirstCallsFromManyThreadsAgree) {
    std::string answers[4];
    std::thread threads[4];
    // The index is captured by value because the loop changes it while threads are starting. Each
    // thread writes only its own element, and all are joined before the answers are read, so no
    // lock is needed.
    for (int i = 0; i < 4; ++i) threads[i] = std::thread([&, i] { answers[i] = ogl::GetCard(); });
    for (auto& t : threads) t.join();
    for (auto& a : answers) EXPECT_EQ(a, answers[0]);
    EXPECT_NE(answers[0], "Unknown");
}

TEST(GlCard, CapabilityRecordOfTheHeadlessContext) {
    // A record with another tag, or a thread without a context, is left alone.
    auto wrong = std::make_unique<ogl::CapabilityRecord>();
    wrong->tag = 14375;
    EXPECT_EQ(ogl::FillCapabilityRecord(wrong.get()), 0);
    EXPECT_EQ(wrong->vendor[0], '\0');
    auto record = std::make_unique<ogl::CapabilityRecord>();
    // This record has the right tag but is refused for lack of a context. It must stay untouched,
    // and the worker fills the same record below.
    EXPECT_EQ(ogl::FillCapabilityRecord(record.get()), 0);
    EXPECT_EQ(record->maxTextureSize, 0);

    // Written on the worker through references and read afterwards, which relies on OnWorker
    // returning only once its work is done.
    int filled = -1;
    GLenum error = GL_NO_ERROR;
    GLint textureSize = 0;
    std::string extensions;
    kivtest::OnWorker([&] {
        filled = ogl::FillCapabilityRecord(record.get());
        // Read before the test's own queries, so that an error raised by them is not blamed on the
        // fill.
        error = glGetError();
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
        // GL owns this string, so it is copied while the context is current.
        extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    });
    ASSERT_EQ(filled, 1);
    EXPECT_EQ(error, GLenum(GL_NO_ERROR));
    EXPECT_EQ(std::string(record->vendor), ogl::GetVendor());
    EXPECT_EQ(std::string(record->renderer), ogl::GetCard());
    EXPECT_EQ(std::string(record->version), ogl::GetVersion());
    EXPECT_EQ(record->maxTextureSize, textureSize);
    EXPECT_GT(record->maxViewportDims[0], 0);
    EXPECT_TRUE(record->rgbaMode);
    // The extension text is the context's, cut to the record.
    const std::string kept(record->extensions);
    // The record may hold less than the full text, so only the part it kept is compared. An empty
    // text would pass this trivially, which the size check below rules out.
    EXPECT_EQ(kept, extensions.substr(0, kept.size()));
    EXPECT_GT(kept.size(), 100u);
    // Mesa's compatibility context lists multitexture and the vertex program.
    EXPECT_GE(record->maxTextureUnits, 2);
    EXPECT_GT(record->vertexProgramLimits[0], 0);
    EXPECT_GT(record->pixelFormatCount, 0);
    EXPECT_LE(record->pixelFormatCount, 256);
    bool openGL = false;
    // Not every listed format has to support OpenGL; one that does is enough.
    for (int i = 0; i < record->pixelFormatCount; ++i) openGL = openGL || record->pixelFormats[i].supportsOpenGL;
    EXPECT_TRUE(openGL);
    EXPECT_TRUE(record->displayModes.empty());
}
}  // namespace GlCardTests
