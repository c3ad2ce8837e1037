/*
 * Checks how CpuGpuArray keeps its elements in memory and carries them to a rectangle texture, and
 * how large a texture is reckoned to be on the card. Elements written by index stay in memory
 * until a BindCpuGpuArray is made, which uploads them if the data key has changed since the last
 * upload; TexelsOf then reads the texture back to show what arrived. Code that changes elements
 * must therefore change the key as well. The GL work runs inside OnWorker, while the size estimate
 * needs no context.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/CpuGpuArray.h"
#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/GlWorker.h"
#include "gl/Uniforms.h"

namespace CpuGpuArrayTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;

namespace {

// The texture's texels as floats (glGetTexImage of the rectangle texture).
std::vector<float> TexelsOf(GLuint texture, int w, int h, GLenum format, int components) {
    // The fill of -7 makes texels that were not written stand out. The component count must match
    // the format, such as 4 for GL_RGBA, or glGetTexImage writes past the end.
    std::vector<float> out(size_t(w) * h * components, -7.0f);
    // The binding of the current unit is saved and put back, so looking at a texture does not
    // alter the state under test.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    ogl::PushPixelPack pack(1, 0, 0, 0, 0);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, format, GL_FLOAT, out.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(previous));
    return out;
}

// Builds a program from a fragment shader alone, leaving vertices to the fixed pipeline. A compile
// or link error fails the test but still returns the program, which the caller must delete.
GLuint MakeProgram(const char* fragment) {
    GLuint shader = ogl::Need(ogl::_glCreateShader)(GL_FRAGMENT_SHADER);
    ogl::_glShaderSource(shader, 1, &fragment, nullptr);
    ogl::_glCompileShader(shader);
    GLint ok = 0;
    ogl::_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    GLuint program = ogl::_glCreateProgram();
    ogl::_glAttachShader(program, shader);
    ogl::_glLinkProgram(program);
    ogl::_glGetProgramiv(program, GL_LINK_STATUS, &ok);
    EXPECT_TRUE(ok);
    // A shader still attached is only marked here; GL frees it together with the program.
    ogl::_glDeleteShader(shader);
    return program;
}

}  // namespace

TEST(CpuGpuArray, ScaleOffsetSizesAndPrinting) {
    OnWorker([] {
        ogl::CpuGpuArray<float> a(ogl::CpuGpuLuminance, "s", "sc", "off", 3, 3);
        ASSERT_TRUE(a.HasData());
        EXPECT_EQ(a(2, 2), 0.0f);  // new elements are 0
        const float values[9] = {-2, 0, 2, 4, 6, 1, 1, 1, 1};
        // The index runs along x first: values[2] lands at (2, 0) and values[4] at (1, 1).
        for (int i = 0; i < 9; ++i) a(i % 3, i / 3) = values[i];
        // The values run from -2 to 6, so the scale is 6 - (-2) = 8 and the offset 2. An element
        // is stored as (value + offset) / scale: 2 becomes (2 + 2) / 8 = 0.5, and Uncompress turns
        // it back with 0.5 * 8 - 2 = 2.
        a.ComputeAndApplyScaleAndOffset();
        EXPECT_EQ(a.Scale(), 8.0f);
        EXPECT_EQ(a.Offset(), 2.0f);
        EXPECT_EQ(a(2, 0), 0.5f);
        EXPECT_EQ(a.Uncompress(0.5f), 2.0f);
        EXPECT_EQ(a(0, 0), 0.0f);
        EXPECT_EQ(a(1, 1), 1.0f);

        ogl::CpuGpuArray<ogl::p4f> v(ogl::CpuGpuRGBA, "s", "sc", "off", 2, 1);
        EXPECT_EQ(v(1, 0).w, 1.0f);
        v(0, 0) = ogl::p4f(3, 3, 3, 3);
        v(1, 0) = ogl::p4f(3, 3, 3, 3);
        // Equal elements have a range of 0, which cannot be a divisor; the scale is then 1 and
        // only the offset acts, 3 - 3 = 0.
        v.ComputeAndApplyScaleAndOffset();
        EXPECT_EQ(v.Scale(), 1.0f);
        EXPECT_EQ(v.Offset(), -3.0f);
        EXPECT_EQ(v(1, 0).y, 0.0f);

        // The same size keeps the data; another size starts afresh; after
        // Deallocate the same size allocates again.
        a(0, 0) = 5;
        // A copy of the key, to compare with after the array's own key has moved on.
        ogl::OglRenderKey key = a.DataKey();
        EXPECT_TRUE(a.Allocate(3, 3));
        EXPECT_EQ(a(0, 0), 5.0f);
        EXPECT_EQ(a.DataKey(), key);
        EXPECT_TRUE(a.Allocate(4, 2));
        EXPECT_EQ(a(0, 0), 0.0f);
        EXPECT_NE(a.DataKey(), key);
        a.Deallocate();
        EXPECT_FALSE(a.HasData());
        EXPECT_TRUE(a.Allocate(4, 2));
        EXPECT_TRUE(a.HasData());
        // Sizes that cannot be held, and a format that does not fit the
        // elements, are refused and leave the array as it was.
        EXPECT_FALSE(a.Allocate(0, 5));
        EXPECT_FALSE(a.Allocate(-3, 5));
        // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, so a check on a 32-bit product would
        // miss it.
        EXPECT_FALSE(a.Allocate(65536, 65536));
        // Still the width of the last accepted size, 4 x 2.
        EXPECT_EQ(a.Width(), 4);
        EXPECT_TRUE(a.HasData());
        // A float element has one component where RGBA needs four. Without a size the constructor
        // allocates nothing, so the mismatch shows at Allocate.
        ogl::CpuGpuArray<float> mismatched(ogl::CpuGpuRGBA, "s", "sc", "off");
        EXPECT_FALSE(mismatched.Allocate(8, 8));
        EXPECT_FALSE(mismatched.HasData());

        ogl::CpuGpuArray<float> p(ogl::CpuGpuLuminance, "s", "sc", "off", 2, 3);
        // The values tell x and y apart in the output: each printed line holds one x with y
        // running along it, so 10, 11, 12 is the column x = 1.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) p(x, y) = float(10 * x + y);
        const char* path = "/tmp/kiv_cpugpu_print_test.txt";
        p.Print(path, "table", false);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "\n\ntable type <float> dim [2 3]\n0.000 1.000 2.000 \n10.000 11.000 12.000 \n\n");
        // Removed so that the next Print to this path starts without earlier text.
        std::remove(path);
        ogl::CpuGpuArray<ogl::p2f> q(ogl::CpuGpuLuminanceAlpha, "s", "sc", "off", 1, 1);
        q(0, 0) = ogl::p2f(1, 2);
        q.Print(path, "pairs", false);
        std::ifstream in2(path);
        std::stringstream text2;
        text2 << in2.rdbuf();
        EXPECT_EQ(text2.str(), "\n\npairs type <p2f> dim [1 1]\n[1.000 2.000] \n\n");
        std::remove(path);
    });
}

TEST(CpuGpuArray, BindsUploadingOnlyChangedContent) {
    OnWorker([] {
        ogl::SetDefault();
        // All three uniforms feed the output colour, because a linker may drop an unused one and
        // its location would then be -1. The formula, texel * scale - offset, is the one
        // Uncompress applies.
        GLuint program = MakeProgram(
            "#extension GL_ARB_texture_rectangle : enable\n"
            "uniform sampler2DRect table; uniform float scale; uniform vec4 offset;\n"
            "void main() { gl_FragColor = texture2DRect(table, vec2(0.5)) * scale - offset; }\n");
        // glUniform calls act on the current program, so it must be in use before the array is
        // bound and the uniforms are set.
        ogl::Need(ogl::_glUseProgram)(program);
        ogl::CpuGpuArray<ogl::p4f> a(ogl::CpuGpuRGBA, "table", "scale", "offset", 2, 2);
        a(0, 0) = ogl::p4f(0.25f, 0.5f, 0.75f, 1.0f);
        {
            // The guard selects unit 2, uploads and points the sampler at that unit; the end of
            // its scope returns to unit 0, so the checks on the binding stay inside the braces.
            ogl::BindCpuGpuArray<ogl::p4f> bind(a, 2, int(program));
            EXPECT_EQ(int(ogl::TextureUnit::Current()), 2);
            EXPECT_EQ(a.BoundKey(), a.DataKey());
            std::vector<float> texels = TexelsOf(a.Texture(), 2, 2, GL_RGBA, 4);
            EXPECT_EQ(texels[0], 0.25f);
            EXPECT_EQ(texels[3], 1.0f);
            GLint sampler = -1;
            ogl::_glGetUniformiv(program, ogl::_glGetUniformLocation(program, "table"), &sampler);
            EXPECT_EQ(sampler, 2);
        }
        EXPECT_EQ(int(ogl::TextureUnit::Current()), 0);
        // A write without a new key does not reach the texture.
        a(0, 0) = ogl::p4f(9, 9, 9, 9);
        { ogl::BindCpuGpuArray<ogl::p4f> bind(a, 1, int(program)); }
        EXPECT_EQ(TexelsOf(a.Texture(), 2, 2, GL_RGBA, 4)[0], 0.25f);
        // Adding to the key makes it differ from the bound key, so the next bind uploads the 9s
        // written above.
        a.DataKey().Add(1);
        { ogl::BindCpuGpuArray<ogl::p4f> bind(a, 1, int(program)); }
        EXPECT_EQ(TexelsOf(a.Texture(), 2, 2, GL_RGBA, 4)[0], 9.0f);
        // Binding after Deallocate uploads nothing (no data to read).
        a.Deallocate();
        // The key is changed again so that the bind has a reason to upload; the old 9 then shows
        // that the absent data stopped it, not an equal key.
        a.DataKey().Add(2);
        { ogl::BindCpuGpuArray<ogl::p4f> bind(a, 1, int(program)); }
        EXPECT_EQ(TexelsOf(a.Texture(), 2, 2, GL_RGBA, 4)[0], 9.0f);

        EXPECT_TRUE(ogl::SetUniform1f(int(program), "scale", 2.0f));
        EXPECT_FALSE(ogl::SetUniform1f(int(program), "missing", 2.0f));
        float offset[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        EXPECT_TRUE(ogl::SetUniform4fv(int(program), "offset", 1, offset));
        // GL only marks a program for deletion while it is in use, so it is released first.
        ogl::Need(ogl::_glUseProgram)(0);
        GLuint name = a.Texture();
        ogl::_glDeleteProgram(program);
        {
            ogl::CpuGpuArray<float> owned(ogl::CpuGpuLuminance, "t", "s", "o", 4, 4);
            name = owned.Texture();
            // glIsTexture is true only for a name that has been bound once, so a name merely
            // reserved would fail here.
            EXPECT_TRUE(glIsTexture(name));
        }
        EXPECT_FALSE(glIsTexture(name));  // deleted with the array
        ogl::SetDefault();
    });
}

TEST(CpuGpuArray, TextureSizeOnTheCard) {
    // Sixteen bytes stand behind views of up to 200 x 100 pixels, which works only because the
    // size is reckoned from the dimensions; never pass such a view to code that reads pixels.
    std::vector<char> bytes(16);
    auto size = [&](int w, int h, int reduction, bool square) {
        ogl::ImageView image(bytes.data(), w, h, w * 4, ogl::kCodeBGRA, 32, 255);
        return ogl::CalculateTextureSizeOnCard(&image, reduction, square);
    };
    // 100 x 50 goes to 128 x 64 texels of 16 bytes, 131072; the square form takes 128 x 128,
    // 262144.
    EXPECT_EQ(size(100, 50, 1, false), 131072);
    EXPECT_EQ(size(100, 50, 1, true), 262144);
    // Sides are not simply rounded up: 24 goes down to 16, while 10 goes up to 32.
    EXPECT_EQ(size(24, 24, 1, false), 16 * 16 * 16);
    EXPECT_EQ(size(10, 10, 1, false), 32 * 32 * 16);
    // A reduction of 2 halves 200 x 100 to 100 x 50 first, hence the same size as above.
    EXPECT_EQ(size(200, 100, 2, false), 131072);
    EXPECT_EQ(ogl::CalculateTextureSizeOnCard(nullptr, 1, false), 0);
}
}  // namespace CpuGpuArrayTests
