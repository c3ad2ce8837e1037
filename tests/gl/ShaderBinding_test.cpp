// The shader library's binding on the toolkit's worker: ARB programs read
// from plain and scrambled files, the fallback to the main program, the
// availability gate, the texture functions, noise textures and a CPU shader
// module built for the tests.
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlWorker.h"
#include "gl/NoiseTexture.h"
#include "gl/RenderedTexture.h"
#include "gl/ShaderTestAccess.h"

namespace ShaderBindingTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;
using kivtest::ShaderRoot;
using ogl::ShaderManager;
using ogl::ShaderTestAccess;

namespace {

// A surface shader whose program writes its "tint" parameter.
std::string FlatShader(int id, const char* name, const char* program = "MOV result.color, tint;\n") {
    // The "#var" lines tie argument names to registers: "tint" to c[1], which the PARAM line reads
    // as program.local[1], and "factor" to c[2], which the default body never reads. A value set
    // by name therefore lands in a local parameter that a test can draw with or read back. The
    // name goes into the "# !name" line, so it is also the key for the lookup.
    return std::string("!!ARBfp1.0\n# !type surface Flat colour\n# !name ") + name + "\n# !ID " + std::to_string(id) +
           "\n# !vertexshader none\n# !color tint [1 0.5 0.25 1] Tint\n# !float s_size 4\n"
           "# !texture src x Source\n# !exectexturefunc Convolution gauss\n"
           "#var float4 tint : : c[1] : 1 : 1\n#var float4 factor : : c[2] : 1 : 1\n"
           "PARAM tint = program.local[1];\n" +
           program + "END\n";
}

// The colour the bound fragment program writes over a 4 x 4 target.
std::vector<float> Draw() {
    // The target must be selected before the draw and the read, since both act on the current one.
    // The quad runs from 0 to 4, so the check relies on Select leaving a projection in pixels;
    // pixel (1, 1) then lies inside the quad.
    ogl::RenderedTexture target;
    target.Resize(4, 4, GL_RGBA, 0);
    EXPECT_TRUE(target.Select());
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    glBegin(GL_QUADS);
    glVertex2f(0, 0), glVertex2f(4, 0), glVertex2f(4, 4), glVertex2f(0, 4);
    glEnd();
    std::vector<float> pixel(4);
    // One pixel is enough, because the test programs write a constant colour over the whole quad.
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_FLOAT, pixel.data());
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    return pixel;
}

}  // namespace

TEST(ShaderBinding, GateFunctionNamesAndTheMainProgramFallback) {
    // Only the start of a name counts: "GenerateTextXYZ" and "ConvolutionAny" still find their
    // functions in spite of the extra letters at the end.
    EXPECT_EQ(ShaderManager::GetShaderFunctionID("GenerateTextXYZ"), ogl::eFuncGenerateTextureCoord);
    EXPECT_EQ(ShaderManager::GetShaderFunctionID("ConvolutionAny"), ogl::eFuncConvolution);
    EXPECT_EQ(ShaderManager::GetShaderFunctionID("EnableTexGen"), ogl::eFuncEnableTexGen);
    EXPECT_EQ(ShaderManager::GetShaderFunctionID("Set3dProceduralTexture"), ogl::eFuncSet3dProceduralTexture);
    EXPECT_EQ(ShaderManager::GetShaderFunctionID("CPUBlur"), ogl::eFuncCPUBlur);
    // The match depends on case, so the lower-case spelling finds no function.
    EXPECT_EQ(ShaderManager::GetShaderFunctionID("cpublur"), ogl::eFuncNone);

    ShaderRoot root;
    kivtest::WriteText(root / "flat.arb", FlatShader(20, "Flat"));
    kivtest::ScrambleFile(root / "flat.arb");
    // The header is well formed and only the body names an undeclared "nothing". The catalogue
    // therefore accepts the shader, and the error appears first when the program is bound.
    kivtest::WriteText(root / "bad.arb", FlatShader(21, "Bad", "MOV result.color, nothing;\n"));
    root.Start();
    // The getters return const shaders, but binding records program names and failure marks in the
    // shader, so the constness is cast away here.
    auto* flat = const_cast<ogl::Shader*>(ShaderManager::GetSurfaceShader("Flat"));
    auto* bad = const_cast<ogl::Shader*>(ShaderManager::GetSurfaceShader("Bad"));
    ASSERT_NE(flat, nullptr);
    ASSERT_NE(bad, nullptr);
    OnWorker([&] {
        // Unavailable: nothing binds, nothing is sent.
        ShaderManager::SetShadersAvailable(false);
        EXPECT_FALSE(ShaderManager::BindShader(flat, ogl::eProgramMain));
        EXPECT_FALSE(ShaderManager::IsShaderBound());
        EXPECT_FALSE(ShaderManager::IsBinormalTangentShaderBound());
        const float v[4] = {1, 2, 3, 4};
        ShaderManager::SetShaderParameter4fv(ogl::eShaderFragment, "tint", v, -1, ogl::eProgramMain);
        // Slot 0 belongs to the main program. Its name is still 0, so the refused bind did not
        // create a GL program either.
        EXPECT_EQ(ShaderTestAccess::Program(*flat, 0), 0u);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        ShaderManager::SetShadersAvailable(true);
        // The missing ".tss" program fails; the main program binds in its
        // place, read from the scrambled file.
        ASSERT_TRUE(ShaderManager::BindShader(flat, ogl::eProgramTss));
        // Failure is recorded for each program: slot 3, the ".tss" one, is marked while slot 0
        // stays usable. That separation is what makes the fallback possible.
        EXPECT_TRUE(ShaderTestAccess::Failed(*flat, 3));
        EXPECT_FALSE(ShaderTestAccess::Failed(*flat, 0));
        EXPECT_EQ(ShaderManager::BoundFragmentProgram(), ShaderTestAccess::Program(*flat, 0));
        // The description says "# !vertexshader none", so no vertex program accompanies the
        // fragment program.
        EXPECT_EQ(ShaderManager::BoundVertexProgram(), 0u);
        EXPECT_TRUE(ShaderManager::IsShaderBound());
        const float tint[4] = {0.25f, 0.5f, 0.75f, 1};
        // With -1 as the register the name decides: "tint" is looked up among the bindings of the
        // main program and leads to c[1].
        ShaderManager::SetShaderParameter4fv(ogl::eShaderFragment, "tint", tint, -1, ogl::eProgramMain);
        // The comparison is exact. A target with 8 bits a channel could not pass it, since 0.25 *
        // 255 = 63.75 is not a whole step.
        EXPECT_EQ(Draw(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
        // Three values on the fragment side end in 1, two in 0, 0.
        ShaderManager::SetShaderParameter3fv(ogl::eShaderFragment, "tint", tint, -1, ogl::eProgramMain);
        EXPECT_EQ(Draw(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
        ShaderManager::SetShaderParameter2fv(ogl::eShaderFragment, "tint", tint, -1, ogl::eProgramMain);
        EXPECT_EQ(Draw(), (std::vector<float>{0.25f, 0.5f, 0, 0}));
        // Here the name is null and the register is given directly: 1 is the c[1] of "tint". A
        // single value is spread over all four components, alpha included.
        ShaderManager::SetShaderParameter1f(ogl::eShaderFragment, nullptr, 0.5f, 1, ogl::eProgramMain);
        EXPECT_EQ(Draw(), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));

        // The convolution texture function sets "factor" from the kernel of
        // half the "s_size" value.
        ogl::ShaderValues values(flat, nullptr);
        ASSERT_TRUE(ShaderManager::BindShader(flat, ogl::eProgramMain));
        // The function comes from the "# !exectexturefunc" line that follows "src". The "s_size"
        // default of 4 gives a half size of 2, the second number in the expected kernel below.
        ShaderManager::ExecuteShaderFunctions(flat->GetShaderArg("src"), values, ogl::eProgramMain);
        float factor = 0;
        ogl::GaussianQuarterKernel(6, 2, factor);
        float sent[4] = {};
        // Parameter 2 is read back from GL because "factor" is bound to c[2]. The first and last
        // components both hold the factor, so it was sent as a single value spread over the
        // vector.
        ogl::Need(ogl::_glGetProgramLocalParameterfvARB)(GL_FRAGMENT_PROGRAM_ARB, 2, sent);
        EXPECT_EQ(sent[0], factor);
        EXPECT_EQ(sent[3], factor);
        // Rectangle texturing is turned off by hand so that the kernel's texture target does not
        // stay enabled for later drawing.
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        ShaderManager::EnableShaders(false);
        EXPECT_FALSE(ShaderManager::IsShaderBound());

        // A program with an error: Error with the file's name, then failed
        // for good.
        try {
            ShaderManager::BindShader(bad, ogl::eProgramMain);
            // Reached only when BindShader returns normally, so a missing exception counts as a
            // failure.
            ADD_FAILURE() << "no error";
        } catch (const ogl::Error& e) {
            // The "/" binds tighter than "+", so the full path of the file is built first and then
            // placed between the quotes.
            EXPECT_EQ(std::string(e.what()), "ARB shader program error in \"" + root / "bad.arb" + "\":");
        }
        // The second attempt returns false and does not throw: the failure mark from the first one
        // stops the program from being tried again.
        EXPECT_FALSE(ShaderManager::BindShader(bad, ogl::eProgramMain));
        // The reset drops both the program names and the failure marks, which is why a shader that
        // had failed for good counts as untried afterwards.
        ShaderManager::ResetShaderBinding();
        EXPECT_EQ(ShaderTestAccess::Program(*flat, 0), 0u);
        EXPECT_FALSE(ShaderTestAccess::Failed(*bad, 0));
        EXPECT_FALSE(ShaderManager::HostUtilityCallback("NoSuchUtility"));
        ShaderManager::SetShadersAvailable(false);
        // glGetError also clears the flag it returns, so an error left by the bad program does not
        // surface in a later check.
        glGetError();
    });
}

TEST(ShaderBinding, ConvolutionKernelAndTextureCoordinates) {
    // w(0, 0) is the float 0.46934387; the factor weighs the full kernel.
    float factor = 0;
    const std::vector<float> w = ogl::GaussianQuarterKernel(6, 2, factor);
    uint32_t bits;
    // The bits are compared, not the value, so a change in the last place of the weight is
    // noticed. memcpy reads them without breaking the aliasing rules.
    std::memcpy(&bits, &w[0], 4);
    EXPECT_EQ(bits, 0x3EF04DD7u);
    float sum = w[0];
    // The quarter kernel stands for the full one: entry 0 is the centre and counts once, the
    // others count four times. The result is compared exactly, so the order of these float
    // additions matters, as another order may round differently.
    for (std::size_t k = 1; k < w.size(); ++k) sum += 4 * w[k];
    EXPECT_EQ(factor, sum);
    OnWorker([&] {
        float f1 = 0, f2 = 0;
        const unsigned t1 = ShaderTestAccess::Convolution("gauss", 2.0f, f1);
        const unsigned t2 = ShaderTestAccess::Convolution("gauss", 2.0005f, f2);
        EXPECT_EQ(t1, t2);  // a size within 0.001 reuses the texture
        EXPECT_EQ(f1, factor);
        GLint wrap = 0;
        // The query goes to whichever rectangle texture is bound, so it relies on the convolution
        // call leaving its texture bound.
        glGetTexParameteriv(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
        // 36 is the 6 x 6 grid of the kernel of size 6, one float for each weight.
        std::vector<float> texels(36);
        glGetTexImage(GL_TEXTURE_RECTANGLE_ARB, 0, GL_LUMINANCE, GL_FLOAT, texels.data());
        // A GL_LUMINANCE texture keeps 8 bits a weight.
        for (std::size_t k = 0; k < w.size(); ++k) EXPECT_NEAR(texels[k], w[k], 0.5f / 255 + 1e-6f) << k;
        glDisable(GL_TEXTURE_RECTANGLE_ARB);

        // Object-linear generation with object planes; 15 numbers are too few.
        glEnable(GL_TEXTURE_GEN_S);
        EXPECT_TRUE(ShaderTestAccess::GenerateTextureCoord(
            "GL_OBJECT_LINEAR GL_EYE_PLANE 1 2 3 4 0 1 0 0 0 0 1 0 0 0 0 1"));
        GLint mode = 0;
        glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
        EXPECT_EQ(mode, GL_OBJECT_LINEAR);
        float plane[4] = {};
        // The text says GL_EYE_PLANE, yet with the object-linear mode the numbers arrive in the
        // object planes. S takes the first four, 1 2 3 4, hence 4 at index 3.
        glGetTexGenfv(GL_S, GL_OBJECT_PLANE, plane);
        EXPECT_EQ(plane[3], 4.0f);
        EXPECT_FALSE(ShaderTestAccess::GenerateTextureCoord("GL_SPHERE_MAP GL_EYE_PLANE 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"));
        // The refused text asked for GL_SPHERE_MAP. The old mode is still there, so the numbers
        // are counted before GL state is changed.
        glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
        EXPECT_EQ(mode, GL_OBJECT_LINEAR);
        glDisable(GL_TEXTURE_GEN_S);
    });
}

TEST(ShaderBinding, ProceduralTexturesThroughTheTextureFunction) {
    ShaderRoot root;
    // Each "# !exectexturefunc" line belongs to the texture argument just above it, so the order
    // of these pairs matters. No program body is needed, since only the texture functions run.
    kivtest::WriteText(root / "noise.arb",
                       "x\n# !type volume Noise\n# !name Noise\n# !ID 30\n# !vertexshader none\n"
                       "# !3dtexture raw x\n# !exectexturefunc Set3dProceduralTexture RAW\n"
                       "# !3dtexture veins x\n# !exectexturefunc Set3dProceduralTexture VEINS\n"
                       "# !3dtexture a x\n# !exectexturefunc Set3dProceduralTexture A\n"
                       "# !3dtexture b x\n# !exectexturefunc Set3dProceduralTexture B\n");
    root.Start();
    const ogl::Shader* noise = ShaderManager::GetVolumeShader("Noise");
    ASSERT_NE(noise, nullptr);
    OnWorker([&] {
        ogl::ShaderValues values(noise, nullptr);
        // Runs the texture function of one argument, then asks GL which 3D texture it left bound
        // and how wide that is. Equal names from two runs mean that the texture was reused.
        auto run = [&](const char* name) {
            ShaderManager::ExecuteShaderFunctions(noise->GetShaderArg(name), values, ogl::eProgramMain);
            GLint bound = 0, width = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
            glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
            return std::pair<GLint, GLint>(bound, width);
        };
        const auto raw = run("raw");
        EXPECT_EQ(raw.second, 16);
        EXPECT_EQ(run("veins").second, 64);
        EXPECT_EQ(run("raw").first, raw.first);  // the same name: the cached texture
        run("a");
        // A fourth name takes the least-used slot ("veins", then "a" once each;
        // "raw" twice): "veins" goes.
        const auto b = run("b");
        EXPECT_EQ(b.second, 64);
        // "raw" still has its first texture after the fourth name came in, since its two uses
        // protected it from being replaced.
        EXPECT_EQ(run("raw").first, raw.first);
        glDisable(GL_TEXTURE_3D);
    });
}

TEST(NoiseTexture, LatticeTexelsReadBackAndTheSharedNoise) {
    ogl::FilteredNoise lattice(16, 16, 16);
    const std::vector<unsigned char> raw = lattice.NoiseTexels3D(16, 16, 16, 1, ogl::eNoiseRaw);
    // A lattice value from -1 to 1 is mapped to 0 to 255 and cut, not rounded: 0 gives 127.5 and
    // is stored as 127.
    const unsigned char entry0 = static_cast<unsigned char>((lattice.Lattice3(0, 0, 0) + 1) * 0.5f * 255);
    EXPECT_EQ(raw[0], entry0);
    EXPECT_EQ(raw[1], entry0);
    EXPECT_EQ(raw[16], entry0);   // texel 1 of y
    EXPECT_EQ(raw[256], entry0);  // texel 1 of z
    // With this scale each lattice entry covers two texels along an axis: texels 0 and 1 show
    // entry 0, texel 2 shows entry 1.
    EXPECT_EQ(raw[2], static_cast<unsigned char>((lattice.Lattice3(1, 0, 0) + 1) * 0.5f * 255));
    // The lattice repeats every 16 entries in both directions, so 16, -16 and 32 all fold to 0.
    EXPECT_EQ(lattice.Lattice3(16, -16, 32), lattice.Lattice3(0, 0, 0));
    // Distance: smallest near the middle of a layer, the same in every layer.
    const std::vector<unsigned char> distance = lattice.NoiseTexels3D(16, 16, 4, 1, ogl::eNoiseDistance);
    EXPECT_LT(distance[8 * 16 + 8], distance[0]);
    // A layer has 16 * 16 = 256 texels, so the left index is texel (2, 5) of layer 3 and the right
    // one the same texel of layer 0.
    EXPECT_EQ(distance[3 * 256 + 5 * 16 + 2], distance[5 * 16 + 2]);
    EXPECT_TRUE(lattice.NoiseTexels3D(4, 4, 4, 1, ogl::NoiseMode(7)).empty());
    // Interpolation passes through the lattice at whole coordinates.
    EXPECT_FLOAT_EQ(lattice.Noise3(3, 4, 5), lattice.Lattice3(3, 4, 5));
    EXPECT_FLOAT_EQ(lattice.Noise2(3, 4), lattice.Lattice3(3, 4, 0));
    EXPECT_EQ(lattice.JitterMapTexels(2, 4, 2).size(), 2u * 2 * 4 * 4);

    // Two instances of one seed draw the same placement; the first draw lands
    // in z.
    ogl::NoiseTexture a(7), b(7), c(8);
    EXPECT_EQ(a.Translation()[2], b.Translation()[2]);
    EXPECT_EQ(a.Rotation()[0], b.Rotation()[0]);
    EXPECT_NE(a.Translation()[2], c.Translation()[2]);
    ogl::NoiseRandom first(7);
    // The z translation is the seed's first random number divided by 32767. An extra draw before
    // it would change the placement for every seed.
    EXPECT_EQ(a.Translation()[2], float(first.Next()) / 32767);

    OnWorker([&] {
        for (ogl::NoiseMode mode : {ogl::eNoiseRaw, ogl::eNoiseSigned, ogl::eNoiseVeins}) {
            const int edge = mode == ogl::eNoiseRaw ? 16 : 32;
            const unsigned name = lattice.createNoiseTexture3D(edge, edge, edge, 2, 1, mode);
            // Inside the lambda a failed ASSERT leaves only the lambda, not the test body.
            ASSERT_NE(name, 0u);
            std::vector<unsigned char> back(std::size_t(edge) * edge * edge);
            // An alignment of 1 packs the rows tightly, as the vector expects; 4 is GL's default
            // and is put back after the read.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, back.data());
            glPixelStorei(GL_PACK_ALIGNMENT, 4);
            EXPECT_EQ(back, lattice.NoiseTexels3D(edge, edge, edge, 2, mode)) << mode;
            GLuint n = name;
            glDeleteTextures(1, &n);
        }
        EXPECT_EQ(lattice.createNoiseTexture3D(4, 4, 4, 1, 1, ogl::NoiseMode(9)), 0u);
        // The shared noise: made, uploaded, and made again after a finalise.
        {
            ogl::NoiseTexture survivor(3);
            {
                // The inner scope destroys "other" before "survivor" loads, so that Load cannot
                // count on the texture made for "other".
                ogl::NoiseTexture other(4);
                other.Load();
            }
            survivor.Load();
            GLint bound = 0, width = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
            EXPECT_TRUE(glIsTexture(GLuint(bound)));
            glGetTexLevelParameteriv(GL_TEXTURE_3D, 0, GL_TEXTURE_WIDTH, &width);
            EXPECT_EQ(width, 64);
            std::vector<unsigned char> texels(std::size_t(64) * 64 * 64 * 4);
            glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
            const unsigned char* shared = ogl::NoiseTexture::SharedTexels();
            EXPECT_EQ(texels[0], shared[0]);
            // GL returns four bytes a texel while the shared texels hold three. The blue value of
            // texel 1000 is therefore at 4002 on one side and at 3002 on the other.
            EXPECT_EQ(texels[4 * 1000 + 2], shared[3 * 1000 + 2]);
            glDisable(GL_TEXTURE_3D);
        }
    });
}

TEST(MultiImageTexture, BudgetSelectionAndModulo) {
    // The estimate is the nearest power of two, with a tie going down: 24 lies midway between 16
    // and 32 and gives 16, while 25 gives 32.
    for (auto [n, estimate] : {std::pair{16, 16}, {20, 16}, {24, 16}, {25, 32}, {33, 32}, {8192, 8192}})
        EXPECT_EQ(ogl::MultiImageTexture::EstimateSize(n), estimate) << n;
    // Two 8192 x 8192 images: the first alone is over the budget.
    std::vector<float> pixel(4);
    // The view claims 8192 x 8192 pixels of 16 bytes, 1 GiB, over a buffer of four floats. The
    // test holds only as long as SetImages turns the image down by its size before reading pixels.
    ogl::ImageView big(pixel.data(), 8192, 8192, 8192 * 16, ogl::kCodeRGBA, 128, 1, true);
    const ogl::XIImage* bigs[2] = {&big, &big};
    ogl::MultiImageTexture textures;
    textures.SetImages(bigs, 2, false, nullptr);
    EXPECT_EQ(textures.GetTextureCount(), 0);

    std::vector<float> p(16 * 16 * 4, 0.5f);
    ogl::ImageView small(p.data(), 16, 16, 16 * 16, ogl::kCodeRGBA, 128, 1, true);
    const ogl::XIImage* images[8] = {&small, &small, &small, &small, &small, &small, &small, &small};
    OnWorker([&] {
        textures.SetImages(images, 4, true, nullptr);
        EXPECT_EQ(textures.GetTextureCount(), 4);
        EXPECT_EQ(textures.ApplyTexture(9, false), 1);
        // Negative numbers wrap upwards: -3 gives 1 with four textures, where the plain C++
        // remainder would be -3.
        EXPECT_EQ(textures.ApplyTexture(-3, false), 1);
        const int selection[2] = {7, 5};
        textures.PreSelectTextures(selection, 2);
        // With true as the second argument the image must be in the selection. 5 is, and gives 1,
        // which is both its place in {7, 5} and 5 modulo 4; 6 is not, and gives -1.
        EXPECT_EQ(textures.ApplyTexture(5, true), 1);
        EXPECT_EQ(textures.ApplyTexture(6, true), -1);
        // The textures are released here, on the worker, because "textures" itself is destroyed
        // outside it.
        textures.Reset();
        ogl::TextureUnits::Default.Apply();
    });
}

TEST(ShaderBinding, CpuShaderModuleDescribesAndReceivesParameters) {
    const std::string module = std::string(KIV_TEST_BUILD_DIR) + "/bin/deformer.cvs";
    if (!std::filesystem::exists(module)) GTEST_SKIP() << "the test module is not built here";
    ShaderRoot root;
    std::filesystem::create_directories(root / "Deform");
    std::filesystem::copy_file(module, root / "Deform/bend.cvs");
    // A module outside the root never loads.
    EXPECT_EQ(ShaderManager::InitCpuShaderProgram(module.c_str()), 0u);
    root.Start();
    auto* bend = const_cast<ogl::Shader*>(ShaderManager::GetDisplacementShader("Bend"));
    ASSERT_NE(bend, nullptr);
    EXPECT_TRUE(bend->HasCPUShaderComponent());
    EXPECT_EQ(bend->ID(), ShaderManager::MakeShaderID(40));
    EXPECT_EQ(bend->GetShaderArg("amount")->ParamIndex(), 0);
    EXPECT_EQ(bend->GetShaderArg("axis")->ParamIndex(), 1);
    EXPECT_EQ(bend->GetShaderArg("axis")->ArgDest(), ogl::eShaderCpu);
    EXPECT_TRUE(bend->GetShaderCategory().empty());

    // RTLD_NOLOAD gives a handle only if the module is already in memory. This proves that the
    // library loaded it and makes the functions below read the same counters that the library's
    // calls change.
    void* handle = dlopen((root / "Deform/bend.cvs").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto lastCall = reinterpret_cast<int (*)(float*)>(dlsym(handle, "LastCall"));
    auto callCount = reinterpret_cast<int (*)()>(dlsym(handle, "CallCount"));
    ASSERT_TRUE(lastCall && callCount);
    float values[6] = {};
    ShaderManager::SetShaderParameter1f(ogl::eShaderCpu, nullptr, 0.25f, 0, ogl::eProgramMain);
    EXPECT_EQ(callCount(), 0);  // not available: nothing sent

    ShaderManager::SetShadersAvailable(true);
    ASSERT_TRUE(ShaderManager::BindShader(bend, ogl::eProgramMain));
    EXPECT_EQ(ShaderManager::BoundCpuShader(), bend);
    ShaderManager::SetShaderParameter1f(ogl::eShaderCpu, nullptr, 0.25f, 0, ogl::eProgramMain);
    // LastCall returns the index of the parameter set last and copies the received values into the
    // array.
    EXPECT_EQ(lastCall(values), 0);
    EXPECT_EQ(values[0], 0.25f);
    const float four[4] = {1, 2, 3, 4};
    ShaderManager::SetShaderParameter4fv(ogl::eShaderCpu, nullptr, four, 1, ogl::eProgramMain);
    EXPECT_EQ(lastCall(values), 1);
    EXPECT_EQ(values[2], 3.0f);  // only three values go to a module
    ShaderManager::SetShaderParameter2fv(ogl::eShaderCpu, nullptr, four, 1, ogl::eProgramMain);
    lastCall(values);
    // Two values arrive with the third set to 0, so the 3 left by the call before does not linger.
    EXPECT_EQ(values[2], 0.0f);
    ShaderManager::SetDeformerBound(ogl::p3f(1, 2, 3), ogl::p3f(4, 5, 6));
    lastCall(values);
    // The bound arrives as six floats, the first point and then the second, so index 5 is the z of
    // (4, 5, 6).
    EXPECT_EQ(values[5], 6.0f);
    // Even an open with RTLD_NOLOAD adds a reference, and this call gives back that one.
    dlclose(handle);
}
}  // namespace ShaderBindingTests
