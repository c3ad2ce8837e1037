// The GL toolkit's base: a task's round trip through the GL worker, a pooled
// texture against creating and deleting the same texture, and the making of
// the worker's context.  The texture is the size the texture pool widens
// requests to (2048 x 1080, four floats per texel, rectangle target).
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlThread.h"
#include "gl/ResourceFactory.h"

namespace {

namespace ogl = OGL_KIV7_AVX;

template <class F>
bool OnWorker(F f) {
    // The result is passed through: on false, callers report Shared::ErrorMessage().
    return ogl::RunOnWorker(f);
}

void Noop(int*, int*) {}

void BM_GlWorker_EmptyTaskRoundTrip(benchmark::State& state) {
    // An empty first task brings the worker up before timing and ends the benchmark early if that
    // fails.
    if (!OnWorker([] {})) {
        state.SkipWithError(ogl::Shared::ErrorMessage());
        return;
    }
    std::vector<double> micros;
    // Reserved up front so push_back never reallocates between samples. Once the capacity is full,
    // later iterations still run but are no longer recorded.
    micros.reserve(1 << 16);
    int a = 0, b = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ogl::ThreadQueue2(Noop, &a, &b);
        auto t1 = std::chrono::steady_clock::now();
        if (micros.size() < micros.capacity()) micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(micros.begin(), micros.end());
    // The median is less swayed by a few slow wake-ups than the reported mean. With an even count
    // it is the upper middle value: index 2 of 4 samples.
    if (!micros.empty()) state.counters["median_us"] = micros[micros.size() / 2];
}
BENCHMARK(BM_GlWorker_EmptyTaskRoundTrip)->UseRealTime()->MinTime(1.0);

struct TexKey {};

class PooledTexture : public ogl::Resource {
public:
    explicit PooledTexture(const TexKey&) {
        glGenTextures(1, &fName);
        glBindTexture(GL_TEXTURE_RECTANGLE, fName);
        // The null pointer allocates storage without uploading any texels.
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA32F, 2048, 1080, 0, GL_RGBA, GL_FLOAT, nullptr);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    }
    ~PooledTexture() override { Finalize(); }
    // Zeroing the name makes a second call harmless, so the destructor can run this after an
    // earlier Finalize. A GL context must be current when a texture is deleted.
    void Finalize() override {
        if (fName) glDeleteTextures(1, &fName);
        fName = 0;
    }
    const char* Name() const override { return "PooledTexture"; }
    void Dump() const override {}
    // Four 4-byte floats per texel make 16 bytes, 35,389,440 in total.
    long long PoolSize() const { return 2048LL * 1080 * 16; }
    // All these textures have the same size and format, so any idle one fits any request.
    bool Serves(const TexKey&) const { return true; }
    GLuint fName = 0;
};

using TexturePool = ogl::ResourceFactory<TexKey, PooledTexture, ogl::kTextureBufferPoolLimit>;

void BM_GlTexture_CreateAndDelete(benchmark::State& state) {
    bool ran = OnWorker([&] {
        for (auto _ : state) {
            // The destructor deletes the texture at the end of each iteration, inside the timing.
            PooledTexture texture{TexKey{}};
            benchmark::DoNotOptimize(texture.fName);
        }
    });
    if (!ran) state.SkipWithError(ogl::Shared::ErrorMessage());
}
BENCHMARK(BM_GlTexture_CreateAndDelete)->UseRealTime();

void BM_GlTexture_PooledAcquireRecycle(benchmark::State& state) {
    bool ran = OnWorker([&] {
        TexturePool* pool = TexturePool::GetThreadFactory();
        // Creates the one texture that the loop then keeps reusing.
        pool->Recycle(pool->Acquire(TexKey{}));
        for (auto _ : state) {
            PooledTexture* texture = pool->Acquire(TexKey{});
            benchmark::DoNotOptimize(texture->fName);
            pool->Recycle(texture);
        }
        // Empties the pool while still on the worker, whose thread owns this factory.
        pool->Purge();
    });
    if (!ran) state.SkipWithError(ogl::Shared::ErrorMessage());
}
BENCHMARK(BM_GlTexture_PooledAcquireRecycle)->UseRealTime();

void BM_GlContext_Creation(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Dropping the worker off the clock forces the next task to start a new one, and that
        // start is what gets timed.
        ogl::Shared::ReleaseWorker();
        state.ResumeTiming();
        if (!OnWorker([] {})) {
            state.SkipWithError(ogl::Shared::ErrorMessage());
            break;
        }
    }
}
// A fixed count bounds the run, since the untimed releases would not count towards the library's
// time target.
BENCHMARK(BM_GlContext_Creation)->UseRealTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
