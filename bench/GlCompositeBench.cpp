// The GL toolkit's compositing and depth of field, and the shader library's
// loading, on 1080p frames:
//   - three 8-bit BGRA layers blurred by (8, 8) and stacked over a
//     background on the GPU, beside the project's CPU Gaussian (sigma 3.4,
//     the GPU kernel's) blurring the same three layers on one thread and on
//     all threads;
//   - depth of field over a three-layer stack (layers out of focus at three
//     depths) into a float frame;
//   - loading a folder of 48 shader descriptions (a third of them scrambled).
// The GPU runs on whatever renderer the machine gives (Mesa's software
// rasterizer here).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "BenchMemory.h"
#include "GlFrames.h"
#include "XPlatform/Classes/PixWorld.h"
#include "gl/DepthOfField.h"
#include "gl/GlThread.h"
#include "gl/ImageComposite.h"
#include "gl/ImageOperations.h"
#include "gl/ShaderManager.h"
#include "imaging/convolution/Blurs.h"
#include "platform/FileEncryptor.h"
#include "tests/BackEnd/MultiProcessing/MPTestHost.h"

namespace {

namespace ogl = OGL_KIV7_AVX;

// Taken from GlFrames.h because FillGlFrame and GlView use those constants directly. A different
// size here would no longer match what they fill and describe.
constexpr int32_t kWidth = kivbench::kGlWidth;
constexpr int32_t kHeight = kivbench::kGlHeight;

// Passing false gives alphas from 128 to 255 instead of opaque ones, so the layers are partly
// transparent.
void FillFrame(PixWorld& world, uint32_t seed) { kivbench::FillGlFrame(world, seed, false); }

// The view is built on the image's own base address and row bytes, so the image has to outlive it.
ogl::ImageView View(PixWorld& world) { return kivbench::GlView(world); }

void BM_GlComposite_GpuBlurredStack(benchmark::State& state) {
    PixWorld a(kWidth, kHeight), b(kWidth, kHeight), c(kWidth, kHeight), background(kWidth, kHeight),
        destination(kWidth, kHeight);
    FillFrame(a, 1), FillFrame(b, 2), FillFrame(c, 3), FillFrame(background, 4);
    kivbench::TouchImage(destination);
    ogl::ImageView va = View(a), vb = View(b), vc = View(c), vbg = View(background), out = View(destination);
    // The layers and blurs are parallel arrays: entry i of one belongs to entry i of the other,
    // and the count of 3 passed below must match both.
    const ogl::XIImage* layers[3] = {&va, &vb, &vc};
    const ogl::p2f blurs[3] = {ogl::p2f(8, 8), ogl::p2f(8, 8), ogl::p2f(8, 8)};
    // Programs, pools and the context made before the timing.
    ogl::CompositeBlurredImages(layers, &vbg, &out, blurs, 3, ogl::BlendOp::Composite, false);
    for (auto _ : state) {
        ogl::CompositeBlurredImages(layers, &vbg, &out, blurs, 3, ogl::BlendOp::Composite, false);
        if (ogl::LastImageOperationFailed()) state.SkipWithError(ogl::Shared::ErrorMessage());
    }
}
BENCHMARK(BM_GlComposite_GpuBlurredStack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// state.range(0): 1 = one thread, 0 = all.
void BM_GlComposite_CpuGaussianLayers(benchmark::State& state) {
    FixedTestHost host(state.range(0) == 0);
    PixWorld a(kWidth, kHeight), b(kWidth, kHeight), c(kWidth, kHeight), destination(kWidth, kHeight);
    FillFrame(a, 1), FillFrame(b, 2), FillFrame(c, 3);
    kivbench::TouchImage(destination);
    for (auto _ : state) {
        // One iteration is three blurs, each overwriting the same destination. Nothing is stacked
        // or blended, so this is compared with only the blur part of the GPU benchmark.
        for (PixWorld* layer : {&a, &b, &c}) {
            // Built for each layer inside the loop, so the blur's setup is timed too.
            GaussianBlur blur(&host, layer, &destination, 3.4f, 3.4f, 1, false, *layer->GetBounds(), true);
            blur.Run();
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GlComposite_CpuGaussianLayers)
    ->ArgName("oneThread")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_GlComposite_DepthOfField(benchmark::State& state) {
    std::vector<float> pixels(std::size_t(kWidth) * kHeight * 4);
    // Each pixel is four floats, which makes 128 bits a pixel and a row of kWidth * 16 = 30720
    // bytes.
    ogl::ImageView frame(pixels.data(), kWidth, kHeight, kWidth * 16, ogl::kCodeRGBA, 128, 1, true);
    struct Layer {
        float x0, y0, x1, y1, depth, r, g, b;
    };
    const Layer layers[3] = {{100, 100, 1200, 900, 0.95f, 1, 0, 0},
                             {600, 300, 1800, 1000, 0.9f, 0, 1, 0},
                             {300, 50, 900, 500, 0.8f, 0, 0, 1}};
    auto render = [&] {
        // The GL calls run in the worker's function. It captures by reference, so the frame and
        // the layers must stay alive until it has finished.
        ogl::RunOnWorker([&] {
            ogl::TiledBuffer buffer(&frame);
            // The scene is drawn again for each tile the buffer hands out, with a fresh
            // DepthOfField each time, so its initialization is repeated and timed per tile.
            while (buffer.Next()) {
                ogl::DepthOfField dof;
                dof.Initialize(200, 8, 0, 10, 10000);
                dof.Orthogonal(buffer, 10, 10000);
                dof.Begin();
                for (const Layer& l : layers) {
                    // Matrices, depth test and colour are set again after each BeginRender, so no
                    // layer relies on state left by the one before.
                    dof.BeginRender();
                    ogl::TextureUnits::Default.Apply();
                    ogl::MatrixMode::Projection.Apply();
                    ogl::Matrix::LoadIdentity();
                    ogl::Matrix::Ortho(0, kWidth, 0, kHeight, 0, 1);
                    ogl::MatrixMode::ModelView.Apply();
                    ogl::Matrix::LoadIdentity();
                    ogl::DepthFunc(GL_LESS).Apply();
                    glColor4f(l.r, l.g, l.b, 1);
                    glBegin(GL_QUADS);
                    // The projection looks down negative z from 0 to 1, so the depth is negated:
                    // 0.95 is drawn at z = -0.95. EndRender is given the same rectangle with the
                    // depth positive.
                    glVertex3f(l.x0, l.y0, -l.depth), glVertex3f(l.x1, l.y0, -l.depth);
                    glVertex3f(l.x1, l.y1, -l.depth), glVertex3f(l.x0, l.y1, -l.depth);
                    glEnd();
                    dof.EndRender(ogl::Region3d(ogl::p3f(l.x0, l.y0, l.depth), ogl::p3f(l.x1, l.y1, l.depth)));
                }
                dof.End();
            }
        });
    };
    // An untimed first run, so one-time setup does not count in the two measured iterations.
    render();
    for (auto _ : state) render();
}
BENCHMARK(BM_GlComposite_DepthOfField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_GlComposite_LoadShaderFolder(benchmark::State& state) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "kiv-bench-shaders";
    // Clears files left by an earlier run, which could upset the exact count checked below.
    std::filesystem::remove_all(root);
    for (int i = 0; i < 48; ++i) {
        // Odd numbers become surface shaders in a nested folder and even ones lights, 24 of each.
        const std::filesystem::path file = root / (i % 2 ? "Surface/Group" : "Lights") / ("s" + std::to_string(i) + ".arb");
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before EncryptFile opens it by path.
        std::ofstream(file) << "!!ARBfp1.0\n# !type " << (i % 2 ? "surface" : "light") << " Bench shader\n# !name S"
                            << i << "\n# !ID " << i + 1 << "\n# !vertexshader none\n# !group Colours\n"
                            << "# !color tint [1 0.5 0.25 1] Tint\n# !float gain 0.5 [0 2] [*2] Gain\n"
                            << "# !int mode 0 [Add|Multiply|Screen] Mode\n# !texture src x Source\n"
                            << "#var float4 tint : : c[1] : 1 : 1\n#var float gain : : c[2] : 2 : 1\n"
                            << "#var sampler2D src : : texunit 0 : 3 : 1\nMOV result.color, fragment.color;\nEND\n";
        // Scrambles 16 files, 0, 3, 6 up to 45. Eight are surface shaders, so if scrambled files
        // failed to load, 16 names would come back instead of 24.
        if (i % 3 == 0) kivplat::CFileEncryptor().EncryptFile(file.c_str(), true);
    }
    setenv("KIV_SHADER_PATH", root.c_str(), 1);
    std::vector<ogl::String> names;
    for (auto _ : state) {
        // Drops what the previous iteration loaded, so each one measures a full load. The names
        // are cleared too, so the count covers this load alone.
        ogl::ShaderManager::ResetForTests();
        names.clear();
        ogl::ShaderManager::GetSurfaceShaderNames(names);
        if (names.size() != 24) state.SkipWithError("the folder did not load");
    }
    // Resets the manager and the environment before deleting the folder, so later benchmarks in
    // this process do not see these shaders.
    ogl::ShaderManager::ResetForTests();
    unsetenv("KIV_SHADER_PATH");
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_GlComposite_LoadShaderFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
