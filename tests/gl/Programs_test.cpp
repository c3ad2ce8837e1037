// Effect programs, the conversion pass, rendered and image textures, on the
// toolkit's worker (Mesa's software rasterizer, half-float textures: values
// compare within 1e-3).
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "convert/ConvertKernels.h"
#include "gl/Conversion.h"
#include "gl/EffectProgram.h"
#include "gl/GlContext.h"
#include "gl/FloatImage.h"
#include "gl/GlWorker.h"
#include "gl/ImageTexture.h"
#include "gl/PixelFormats.h"
#include "gl/RenderedTexture.h"

namespace ProgramsTests {
namespace ogl = OGL_KIV7_AVX;
namespace glsl = OGL_KIV7_AVX::GLSL;
using kivtest::ExpectPixel;
using kivtest::FloatImage;
using kivtest::OnWorker;

namespace {

// Runs a conversion over a 1 x 1 texel and answers what it wrote.
std::vector<float> RunConversion(ogl::Conversion& conversion, const float in[4]) {
    FloatImage input(1, 1);
    std::memcpy(input.pixels.data(), in, 16);
    ogl::SubImageTexture source(&input.view);
    source.Apply();
    ogl::RenderedTexture target;
    target.Resize(1, 1, GL_RGBA, 0);
    FloatImage output(1, 1);
    {
        ogl::PushView view;
        ogl::PushRasterMode raster;
        EXPECT_TRUE(target.MakeCurrent());
        ogl::RasterProjection(1, 1);
        conversion.SetTexture(&source);
        conversion.Apply();
        ogl::Texture::DrawTexturedRegion(ogl::Region(0, 0, 1, 1));
    }
    target.Read(&output.view);
    return output.pixels;
}

}  // namespace

TEST(EffectProgram, PiecesUniformTableAndValueConversion) {
    OnWorker([] {
        glsl::Shader piece(GL_FRAGMENT_SHADER,
                           "uniform int count; uniform bool flag; uniform float level; uniform vec2 point;\n"
                           "uniform sampler2DRect image;\n"
                           "float luma( vec4 pixel );\n"
                           "void main() { gl_FragColor = vec4( float( count ) + level + point.x + point.y,\n"
                           "    flag ? 1.0 : 0.0, luma( texture2DRect( image, vec2( 0.5 ) ) ), 1.0 ); }\n");
        ogl::EffectProgram program(&piece, &piece, &ogl::EffectProgram::sVertexShader);
        EXPECT_EQ(program.ShaderCount(), 2);  // the same piece is kept once
        // Before the first Apply there is no table: nothing is recorded.
        EXPECT_EQ(program.GetUniform("count"), nullptr);
        EXPECT_FALSE(program.HasUniform("count"));
        program.Apply();
        ASSERT_NE(program.GetUniform("count"), nullptr);
        EXPECT_EQ(program.GetUniform("count")->Type(), unsigned(GL_INT));
        EXPECT_EQ(program.GetUniform("random"), nullptr);  // the library's, unused by this program
        EXPECT_EQ(program.GetUniform("missing"), nullptr);
        EXPECT_TRUE(program.HasUniform("missing"));  // asked for once: recorded

        const GLuint id = GLuint(program.Id());
        GLint i = 0;
        GLfloat f[2] = {};
        program.SetUniform("count", 2.7f);  // float to int: truncated
        ogl::_glGetUniformiv(id, *program.GetUniform("count"), &i);
        EXPECT_EQ(i, 2);
        program.SetUniform("count", -2.7);
        ogl::_glGetUniformiv(id, *program.GetUniform("count"), &i);
        EXPECT_EQ(i, -2);
        program.SetUniform("flag", (unsigned char)1);
        ogl::_glGetUniformiv(id, *program.GetUniform("flag"), &i);
        EXPECT_EQ(i, 1);
        program.SetUniform("flag", 0.0f);  // a real value does not go to a bool
        ogl::_glGetUniformiv(id, *program.GetUniform("flag"), &i);
        EXPECT_EQ(i, 1);
        program.SetUniform("level", 3);  // int to float
        ogl::_glGetUniformfv(id, *program.GetUniform("level"), f);
        EXPECT_FLOAT_EQ(f[0], 3.0f);
        program.SetUniform("point", ogl::p4f(2, 4, 6, 2));  // to a vec2: divided by w
        ogl::_glGetUniformfv(id, *program.GetUniform("point"), f);
        EXPECT_FLOAT_EQ(f[0], 1.0f);
        EXPECT_FLOAT_EQ(f[1], 2.0f);
        program.SetUniform("missing", 1.0f);  // nothing, no report

        // A texture unit goes to a sampler as its number and is left active.
        ogl::SubImageTexture white(nullptr);
        program.SetUniform("image", ogl::TextureUnit(3, white));
        ogl::_glGetUniformiv(id, *program.GetUniform("image"), &i);
        EXPECT_EQ(i, 3);
        EXPECT_EQ(ogl::TextureUnit::Current().unit, unsigned(GL_TEXTURE3));
        ogl::TextureUnit(0).Apply();

        // Sixteen pieces at most.
        std::vector<std::unique_ptr<glsl::Shader>> many;
        ogl::EffectProgram full;
        for (int k = 0; k < 17; ++k) {
            many.push_back(std::make_unique<glsl::Shader>(GL_FRAGMENT_SHADER, "void f() {}"));
            full.AddShader(many.back().get());
        }
        EXPECT_EQ(full.ShaderCount(), 16);
        glsl::OGLProgram::Disable();
    });
}

TEST(EffectProgram, FailuresAreReportedUntilTheSourceChangesAndFinalizeKeepsThePieces) {
    OnWorker([] {
        glsl::Shader broken(GL_FRAGMENT_SHADER, "void main() { not glsl }");
        ogl::EffectProgram program(&broken);
        EXPECT_THROW(program.Apply(), ogl::Error);
        EXPECT_THROW(program.Apply(), ogl::Error);  // again, not a quiet unlinked program
        EXPECT_EQ(program.ShaderCount(), 1);

        // A link failure (main declared twice) is reported on every Apply.
        glsl::Shader a(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }");
        glsl::Shader b(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(0.0); }");
        ogl::EffectProgram twice(&a, &b);
        EXPECT_THROW(twice.Apply(), ogl::Error);
        EXPECT_THROW(twice.Apply(), ogl::Error);
        while (glGetError() != GL_NO_ERROR) {
        }

        // Finalize gives the GL program back and keeps the pieces.
        ogl::EffectProgram good(&a);
        good.Apply();
        const int first = good.Id();
        EXPECT_NE(first, 0);
        good.Finalize();
        EXPECT_EQ(good.Id(), 0);
        EXPECT_EQ(good.ShaderCount(), 1);
        EXPECT_EQ(good.GetUniform("random"), nullptr);
        EXPECT_NO_THROW(good.Apply());
        EXPECT_NE(good.Id(), 0);
        glsl::OGLProgram::Disable();
    });
}

TEST(EffectProgram, DrawRegionFeedsTheUnitsUpToTheLastOne) {
    OnWorker([] {
        ogl::TextureUnit(1).Apply();
        glMultiTexCoord4f(GL_TEXTURE1, 9, 9, 9, 1);
        ogl::TextureUnit(0).Apply();
        ogl::EffectProgram::DrawRegion(ogl::Region(0, 0, 4, 4), 0);  // no unit: unit 1 untouched
        GLfloat c[4] = {};
        ogl::TextureUnit(1).Apply();
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, c);
        EXPECT_EQ(c[0], 9.0f);
        ogl::TextureUnit(0).Apply();
        ogl::EffectProgram::DrawRegion(ogl::Region(0, 0, 4, 4), GL_TEXTURE1);
        ogl::TextureUnit(1).Apply();
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, c);
        EXPECT_EQ(c[0], 1.0f);  // the last corner's (1, 1)
        EXPECT_EQ(c[1], 1.0f);
        ogl::TextureUnit(0).Apply();
    });
}

TEST(Conversion, PiecesGiveTheDocumentedValues) {
    // The sixteen processing cases below: what each gave, and what it should.
    std::array<std::array<float, 4>, 16> processed{}, expected{};
    OnWorker([&] {
        ogl::Conversion conversion;
        const float argb[4] = {1, 0.2f, 0.4f, 0.6f};  // stored A, R, G, B
        conversion.SetConversion(&ogl::Conversion::sFromARGB);
        ExpectPixel(RunConversion(conversion, argb).data(), 0.2f, 0.4f, 0.6f, 1);

        const float bright[4] = {1.5f, 0.5f, 0.25f, 1};
        conversion.SetConversion(&ogl::Conversion::sToNative);
        conversion.SetSuperWhite(true);
        ExpectPixel(RunConversion(conversion, bright).data(), 1.5f, 0.5f, 0.25f, 1);
        conversion.SetSuperWhite(false);
        ExpectPixel(RunConversion(conversion, bright).data(), 1.0f, 0.5f, 0.25f, 1);

        conversion.SetConversion(&ogl::Conversion::sFromNative);
        const int linked = conversion.Program().Id();
        conversion.SetConversion(&ogl::Conversion::sFromNative);  // the same piece: no rebuild
        EXPECT_EQ(conversion.Program().Id(), linked);

        struct Case {
            glsl::Shader* piece;
            float in[4], out[4];
        } cases[] = {
            {&ogl::Conversion::sNoProcess, {0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.2f, 0.3f, 0.4f}},
            {&ogl::Conversion::sPremultiply, {1, 1, 1, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
            {&ogl::Conversion::sUnpremultiply, {0.25f, 0.5f, 0.125f, 1.0f / 2048}, {0.25f, 0.5f, 0.125f, 1.0f / 2048}},
            {&ogl::Conversion::sUnpremultiply, {0.25f, 0.5f, 0.125f, 0.5f}, {0.5f, 1.0f, 0.25f, 0.5f}},
            {&ogl::Conversion::sInvertColor, {0.25f, 0.5f, 1, 0.5f}, {0.75f, 0.5f, 0, 0.5f}},
            {&ogl::Conversion::sCopyAlpha, {0.2f, 0.3f, 0.4f, 0.5f}, {1, 1, 1, 0.5f}},
            {&ogl::Conversion::sCopyLuma, {1, 0, 0, 1}, {1, 1, 1, 0.30f}},
            {&ogl::Conversion::sCopyInvAlpha, {0.2f, 0.3f, 0.4f, 0.25f}, {1, 1, 1, 0.75f}},
            {&ogl::Conversion::sCopyInvLuma, {0, 1, 0, 1}, {1, 1, 1, 0.41f}},
            {&ogl::Conversion::sCopyLumaSaveColor, {0, 0, 1, 1}, {0, 0, 1, 0.11f}},
            {&ogl::Conversion::sCopyAlphaPremult, {0.2f, 0.3f, 0.4f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
            {&ogl::Conversion::sCopyLumaPremult, {1, 0, 0, 0.5f}, {0.15f, 0.15f, 0.15f, 0.15f}},
            {&ogl::Conversion::sCopyInvLumaPremult, {1, 0, 0, 0.5f}, {0.35f, 0.35f, 0.35f, 0.35f}},
            {&ogl::Conversion::sCopyLumaSaveColorPremult, {1, 0, 0, 0.5f}, {0.15f, 0, 0, 0.15f}},
            {&ogl::Conversion::sAdditiveColor, {0.2f, 0.4f, 0.1f, 0.3f}, {0.5f, 1.0f, 0.25f, 0.4f}},
            {&ogl::Conversion::sAdditiveColor, {0, 0, 0, 0}, {0, 0, 0, 0}},
        };
        static_assert(std::size(cases) == std::tuple_size_v<decltype(processed)>);
        for (size_t i = 0; i < std::size(cases); ++i) {
            conversion.SetProcessing(cases[i].piece);
            const auto out = RunConversion(conversion, cases[i].in);
            std::copy(out.begin(), out.begin() + 4, processed[i].begin());
            std::copy(cases[i].out, cases[i].out + 4, expected[i].begin());
        }
        glsl::OGLProgram::Disable();
    });
    // Checked on the test's own thread: a trace made on the GL worker would
    // stay with that thread for the life of the process.
    for (size_t i = 0; i < std::size(processed); ++i) {
        SCOPED_TRACE(testing::Message() << "processing case " << i);
        ExpectPixel(processed[i].data(), expected[i][0], expected[i][1], expected[i][2], expected[i][3], 2e-3f);
    }
}

TEST(RenderedTexture, SizeFormatAndRenderTarget) {
    OnWorker([] {
        ogl::RenderedTexture texture;
        EXPECT_EQ(texture.Width(), 2048);
        EXPECT_EQ(texture.Height(), 1080);
        EXPECT_EQ(texture.GetFormat(), unsigned(GL_RGBA));
        EXPECT_EQ(texture.ColorBuffer(), nullptr);
        texture.Resize(64, 32, GL_RGBA, 0);
        ASSERT_TRUE(texture.Select());
        EXPECT_NE(texture.GetFrameBuffer(), nullptr);
        EXPECT_EQ(ogl::FrameBufferState::sCurrent, texture.GetFrameBuffer()->GetName());
        EXPECT_TRUE(texture.DepthBuffer() != nullptr || texture.HasDepthRenderBuffer());
        ogl::TextureBuffer* colour = texture.ColorBuffer();
        texture.Resize(64, 32, GL_RGBA, GL_UNSIGNED_BYTE);  // another type only: nothing
        EXPECT_EQ(texture.ColorBuffer(), colour);
        texture.Resize(0, 32, GL_RGBA, 0);  // zero: GL objects back, old size kept
        EXPECT_EQ(texture.ColorBuffer(), nullptr);
        EXPECT_EQ(texture.Width(), 64);

        // The copy strips the source of its render-target objects.
        texture.Resize(16, 16, GL_RGBA, 0);
        ASSERT_TRUE(texture.Select());
        ogl::RenderedTexture copy(texture);
        EXPECT_EQ(texture.GetFrameBuffer(), nullptr);
        EXPECT_EQ(texture.DepthBuffer(), nullptr);
        EXPECT_EQ(copy.Width(), 16);
        ogl::FrameBufferState(0).Apply();
    });
}

TEST(RenderedTexture, ClearPremultiplyWriteAndRead) {
    OnWorker([] {
        FloatImage image(4, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) image.Set(x, y, 1, 0.5f, 0.25f, 0.25f * float(x + 1));
        ogl::RenderedTexture texture;
        texture.Resize(4, 2, GL_RGBA, 0);
        texture.Clear();
        {
            ogl::PushView view;
            ogl::PushRasterMode raster;
            ASSERT_TRUE(texture.MakeCurrent());
            texture.Orthogonal(-1, 1);
            texture.Write(&image.view);
        }
        FloatImage back(4, 2);
        texture.Read(&back.view);
        ExpectPixel(back.At(1, 1), 1, 0.5f, 0.25f, 0.5f);
        texture.Premultiply();
        texture.Read(&back.view);
        ExpectPixel(back.At(1, 0), 0.5f, 0.25f, 0.125f, 0.5f);
        ExpectPixel(back.At(3, 1), 1, 0.5f, 0.25f, 1);

        // Into a top-down image the rows come out mirrored (the conversion
        // draw with the texture flipped).
        FloatImage topDown(4, 2, false);
        texture.Read(&topDown.view);
        for (int x = 0; x < 4; ++x) ExpectPixel(topDown.At(x, 0), back.At(x, 1)[0], back.At(x, 1)[1],
                                                back.At(x, 1)[2], back.At(x, 1)[3]);

        // 8-bit A R G B (code 32) goes through the writing conversion.
        std::vector<uint8_t> argb(4 * 2 * 4, 0);
        ogl::ImageView argbView(argb.data(), 4, 2, 16, ogl::kCodeARGB, 32, 255);
        texture.Read(&argbView);
        const uint8_t* p = &argb[(1 * 4 + 3) * 4];  // (3, 1): opaque (1, 0.5, 0.25)
        EXPECT_EQ(p[0], 255);
        EXPECT_EQ(p[1], 255);
        EXPECT_NEAR(p[2], 128, 1);
        EXPECT_NEAR(p[3], 64, 1);

        // A region partly outside the image writes only the part inside.
        FloatImage small(2, 2);
        small.Set(0, 0, 7, 7, 7, 7);
        texture.Read(&small.view, ogl::Region(1, 1, 4, 4), false);
        EXPECT_EQ(small.At(0, 0)[0], 7.0f);
        ExpectPixel(small.At(1, 1), back.At(0, 0)[0], back.At(0, 0)[1], back.At(0, 0)[2], back.At(0, 0)[3]);
    });
}

TEST(SubImageTexture, RegionsOrientationDefaultColoursAndLazyLoads) {
    OnWorker([] {
        FloatImage image(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) image.Set(x, y, float(x) / 4, float(y) / 4, 0, 1);
        FloatImage back(2, 2);

        ogl::SubImageTexture texture(&image.view);
        texture.SetRegion(ogl::Region(1, 2, 2, 2));
        texture.Apply();
        texture.Read(&back.view);
        ExpectPixel(back.At(0, 0), 0.25f, 0.5f, 0, 1);
        ExpectPixel(back.At(1, 1), 0.5f, 0.75f, 0, 1);

        // A top-down image: region rows counted from the bottom of the picture,
        // so the rows come from the mirrored place in memory.
        FloatImage topDown(4, 4, false);
        topDown.pixels = image.pixels;
        ogl::SubImageTexture flipped(&topDown.view);
        flipped.SetRegion(ogl::Region(1, 0, 2, 1));  // picture row 0 = memory row 3
        flipped.Apply();
        FloatImage row(2, 1);
        flipped.Read(&row.view);
        ExpectPixel(row.At(0, 0), 0.25f, 0.75f, 0, 1);

        // A region reaching past the image: the outside reads transparent.
        texture.SetRegion(ogl::Region(3, 3, 2, 2));
        texture.Apply();
        texture.Read(&back.view);
        ExpectPixel(back.At(0, 0), 0.75f, 0.75f, 0, 1);
        ExpectPixel(back.At(1, 0), 0, 0, 0, 0);
        ExpectPixel(back.At(1, 1), 0, 0, 0, 0);

        // Without an image: transparent by default, white from the image
        // constructor.
        ogl::SubImageTexture none;
        none.Apply();
        FloatImage one(1, 1);
        none.Read(&one.view);
        ExpectPixel(one.At(0, 0), 0, 0, 0, 0);
        ogl::SubImageTexture white(nullptr);
        white.Apply();
        white.Read(&one.view);
        ExpectPixel(one.At(0, 0), 1, 1, 1, 1);

        // The same region twice loads once; a default colour waits for a reload.
        texture.SetRegion(ogl::Region(3, 3, 2, 2));
        EXPECT_TRUE(texture.IsLoaded());
        texture.SetRegion(ogl::Region(0, 0, 2, 2));
        EXPECT_FALSE(texture.IsLoaded());

        // A mask's alpha multiplies the texture.
        FloatImage mask(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) mask.Set(x, y, 0, 0, 0, 0.5f);
        texture.SetMask(&mask.view);
        texture.Apply();
        texture.Read(&back.view);
        ExpectPixel(back.At(1, 1), 0.125f, 0.125f, 0, 0.5f);
    });
}

TEST(AlphaTexture, KeepsTheAlphaAndNeedsAnImage) {
    OnWorker([] {
        ogl::AlphaTexture empty;
        EXPECT_THROW(empty.Apply(), ogl::OpenGLError);
        FloatImage image(2, 2);
        image.Set(0, 0, 1, 1, 1, 0.25f);
        image.Set(1, 1, 1, 1, 1, 0.75f);
        ogl::AlphaTexture alpha(&image.view);
        EXPECT_NO_THROW(alpha.Apply());
        EXPECT_EQ(alpha.GetFormat(), unsigned(GL_ALPHA));
    });
}

// The conversion pass beside the CPU conversion kernels: a top-down 8-bit
// A R G B picture loaded through the GPU (channel order, white level, rows
// turned over) and read back as float R G B A, then written back out as
// 8-bit A R G B.
TEST(Conversion, LoadAndReadBackAgreeWithTheCpuKernels) {
    const int w = 61, h = 37;
    std::vector<uint8_t> argb(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = uint8_t((i * 2654435761u) >> 13);
    std::vector<float> cpu(std::size_t(w) * h * 4);
    kivconvert::ConvPlane src{argb.data(), w * 4, w, h, true};
    kivconvert::ConvPlane dst{reinterpret_cast<uint8_t*>(cpu.data()), w * 16, w, h, true};
    ASSERT_TRUE(kivconvert::ConvertPlanes(kivconvert::ConversionMode::Straight,
                                          kivconvert::MakePixelFormat(kivconvert::Layout::ARGB, kivconvert::Depth::D8),
                                          kivconvert::MakePixelFormat(kivconvert::Layout::RGBA, kivconvert::Depth::F),
                                          src, dst));
    ogl::ImageView topDown(argb.data(), w, h, w * 4, ogl::kCodeARGB, 32, 255, false);
    FloatImage gpu(w, h);
    std::vector<uint8_t> back(argb.size(), 0);
    ogl::ImageView backView(back.data(), w, h, w * 4, ogl::kCodeARGB, 32, 255, false);
    OnWorker([&] {
        ogl::SubImageTexture texture(&topDown);
        texture.Apply();
        texture.Read(&gpu.view);
        texture.Read(&backView);
    });
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Memory row y of the top-down picture is picture row h - 1 - y.
            const float* want = &cpu[(std::size_t(y) * w + x) * 4];
            ExpectPixel(gpu.At(x, h - 1 - y), want[0], want[1], want[2], want[3], 1e-3f);
        }
    EXPECT_EQ(back, argb);
}
}  // namespace ProgramsTests
