// The GL toolkit's textures: upload and read-back of a 1080p frame (8-bit
// BGRA and float RGBA) through a texture buffer, beside a plain memcpy of the
// same bytes; and a texture buffer from the per-thread pool beside a fresh
// one (created, cleared and deleted).
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlThread.h"
#include "gl/PixelFormats.h"
#include "gl/Texture.h"

namespace {

namespace ogl = OGL_KIV7_AVX;

constexpr int kW = 1920, kH = 1080;

// Members initialize in declaration order, so bytes must stay ahead of image, which is built from
// bytes.data(). Depth is in bits per pixel: 32 gives rows of 7,680 bytes and a frame of 8,294,400;
// 128 gives 30,720 and 33,177,600.
struct Frame {
    std::vector<unsigned char> bytes;
    ogl::ImageView image;
    Frame(int code, int depth, int white)
        : bytes(size_t(kW) * kH * depth / 8, 0x5A), image(bytes.data(), kW, kH, kW * depth / 8, code, depth, white) {}
};

// The task captures the frame and the state by reference, and both are used again after the call,
// so this relies on RunOnWorker returning only once the task has ended.
void Transfer(benchmark::State& state, int code, int depth, int white, unsigned format, unsigned type, bool read) {
    Frame frame(code, depth, white);
    bool ran = ogl::RunOnWorker([&] {
        ogl::TextureBuffer* buffer = ogl::TextureBuffer::Make(
            ogl::TextureKey(GL_TEXTURE_RECTANGLE, kW, kH, ogl::GetInternalFormat(format, type), true));
        if (!buffer || !buffer->MakeCurrent()) {
            state.SkipWithError("no render target");
            return;
        }
        ogl::Region all(kW, kH);
        // One untimed upload gives the read-back case an image to read and keeps the buffer's
        // first-use cost out of the upload case.
        buffer->LoadImageNative(&frame.image, all, all);
        for (auto _ : state) {
            if (read) buffer->ReadImageNative(&frame.image, all, all);
            else buffer->LoadImageNative(&frame.image, all, all);
            // GL may queue commands and return early. Waiting here charges each iteration with its
            // finished transfer, not just with the submission.
            glFinish();
        }
        // MakeCurrent selected this buffer above, so the default target is restored before the
        // buffer goes back to the pool.
        ogl::SetDefault();
        ogl::TextureBuffer::Recycle(buffer);
    });
    if (!ran) state.SkipWithError(ogl::Shared::ErrorMessage());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.bytes.size()));
}

void BM_GlTexture_UploadBGRA8(benchmark::State& s) { Transfer(s, ogl::kCodeBGRA, 32, 255, GL_BGRA, GL_UNSIGNED_BYTE, false); }
void BM_GlTexture_ReadBackBGRA8(benchmark::State& s) { Transfer(s, ogl::kCodeBGRA, 32, 255, GL_BGRA, GL_UNSIGNED_BYTE, true); }
void BM_GlTexture_UploadRGBAF(benchmark::State& s) { Transfer(s, ogl::kCodeRGBA, 128, 1, GL_RGBA, GL_FLOAT, false); }
void BM_GlTexture_ReadBackRGBAF(benchmark::State& s) { Transfer(s, ogl::kCodeRGBA, 128, 1, GL_RGBA, GL_FLOAT, true); }
// Wall-clock time counts the waits inside glFinish, which CPU time can miss.
BENCHMARK(BM_GlTexture_UploadBGRA8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlTexture_ReadBackBGRA8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlTexture_UploadRGBAF)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlTexture_ReadBackRGBAF)->UseRealTime()->Unit(benchmark::kMillisecond);

// Filling both vectors writes their pages before timing starts, so the loop does not pay for
// first-touch page faults.
void Memcpy(benchmark::State& state, int depth) {
    std::vector<unsigned char> a(size_t(kW) * kH * depth / 8, 1), b(a.size(), 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        // Nothing reads b, so this and the clobber below keep the compiler from dropping the copy.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
void BM_GlTexture_MemcpyBGRA8(benchmark::State& s) { Memcpy(s, 32); }
void BM_GlTexture_MemcpyRGBAF(benchmark::State& s) { Memcpy(s, 128); }
BENCHMARK(BM_GlTexture_MemcpyBGRA8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlTexture_MemcpyRGBAF)->UseRealTime()->Unit(benchmark::kMillisecond);

// A loose request (2048 x 1080 float RGBA) served by the pool.
void BM_GlTexture_PooledMake(benchmark::State& state) {
    bool ran = ogl::RunOnWorker([&] {
        ogl::TextureKey key(GL_TEXTURE_RECTANGLE, 1920, 1080);
        // Seeds the pool with one buffer, so the first timed Make need not pay for creating it.
        ogl::TextureBuffer::Recycle(ogl::TextureBuffer::Make(key));
        for (auto _ : state) {
            ogl::TextureBuffer* buffer = ogl::TextureBuffer::Make(key);
            benchmark::DoNotOptimize(buffer);
            // Handing the buffer back in every iteration is what lets the next Make reuse it.
            ogl::TextureBuffer::Recycle(buffer);
        }
        // Drains pending GL work after the timed loop has ended, so the figure holds only the
        // pool's own cost.
        glFinish();
    });
    if (!ran) state.SkipWithError(ogl::Shared::ErrorMessage());
}
BENCHMARK(BM_GlTexture_PooledMake)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same buffer made fresh each time: the GL texture created and cleared,
// then deleted.
void BM_GlTexture_FreshBuffer(benchmark::State& state) {
    bool ran = ogl::RunOnWorker([&] {
        ogl::TextureKey key(GL_TEXTURE_RECTANGLE, 2048, 1080);
        for (auto _ : state) {
            // Direct construction bypasses the pool, so the key names the widened 2048 width
            // itself.
            ogl::TextureBuffer* buffer = new ogl::TextureBuffer(key);
            benchmark::DoNotOptimize(buffer);
            delete buffer;
            // Inside the loop, unlike in the pooled case, so queued creation, clearing and
            // deletion count towards the iteration that issued them.
            glFinish();
        }
    });
    if (!ran) state.SkipWithError(ogl::Shared::ErrorMessage());
}
BENCHMARK(BM_GlTexture_FreshBuffer)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
