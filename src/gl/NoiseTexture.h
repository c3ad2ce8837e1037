// Procedural noise and multi-image textures.
//
// NoiseTexture shows one process-wide 64 x 64 x 64 RGB random 3-D texture
// through a texture matrix of its own (a random translation and rotation
// drawn from its seed), so that each instance samples the shared noise
// differently.  FilteredNoise is a periodic lattice of random values
// (power-of-two sizes) with cubic interpolation, and builds procedural 3-D
// luminance textures from it.  MultiImageTexture holds one tiled texture per
// input image, as many as a texture-memory budget allows, and applies one at
// a time.
//
// Random values come from generators of their own (0..32767, the sequence
// x = x 214013 + 2531011, (x >> 16) & 0x7FFF): nothing here touches the C
// runtime's generator.  GL work runs on the GL worker thread.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "common/KIV7_AVX.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

namespace GLSL {
class Shader;
}

class KIV7_AVX_API NoiseRandom {
public:
    explicit NoiseRandom(uint32_t seed = 1) : fState(seed) {}
    int Next() {
        fState = fState * 214013u + 2531011u;
        return int((fState >> 16) & 0x7FFF);
    }

private:
    uint32_t fState;
};

class KIV7_AVX_API NoiseTexture : public Texture {
public:
    explicit NoiseTexture(unsigned seed = 1);
    NoiseTexture(const NoiseTexture& other) = default;
    NoiseTexture& operator=(const NoiseTexture& other) = default;
    ~NoiseTexture() override;

    void Apply() const override;
    // Fills the shared noise once per process, (re)makes and uploads the
    // shared 3-D texture, and sets this instance's texture matrix.
    void Load() const override;
    // Deletes the shared GL texture (the next Load makes it again).
    void Finalize() override;
    const char* Name() const override;

    const float* Translation() const { return fTranslation; }
    const float* Rotation() const { return fRotation; }
    // The shared texels, RGB, x fastest (filled by the first Load).
    static const unsigned char* SharedTexels();
    static constexpr int kEdge = 64;

private:
    float fTranslation[3] = {};
    float fRotation[3] = {};
};

// The value a builder computes per texel.
enum NoiseMode : int32_t { eNoiseSigned = 0, eNoiseAbsolute = 1, eNoiseVeins = 2, eNoiseRaw = 3, eNoiseDistance = 4 };

class KIV7_AVX_API FilteredNoise {
public:
    // x * y * z lattice values uniform in [-1, 1], drawn in index order.
    FilteredNoise(int x, int y, int z, uint32_t seed = 1);
    FilteredNoise(const FilteredNoise&) = delete;
    FilteredNoise& operator=(const FilteredNoise&) = delete;

    int SizeX() const { return fX; }
    int SizeY() const { return fY; }
    int SizeZ() const { return fZ; }
    // The value at (i, j, k) wrapped by masking with the size - 1.
    float Lattice3(int i, int j, int k) const;
    // Tricubic (a = -1) and bicubic (Keys, a = -0.75, first layer)
    // interpolation, clamped to [-1, 1].
    float Noise3(float fx, float fy, float fz) const;
    float Noise2(float fx, float fy) const;

    // The bytes createNoiseTexture3D uploads (x fastest, then y, then z);
    // empty for an unknown mode.
    std::vector<unsigned char> NoiseTexels3D(int nx, int ny, int nz, float scale, NoiseMode mode) const;
    // A GL_LUMINANCE 3-D texture of those bytes (linear filters, repeating);
    // its name, or 0 ("Noise mode not supported" on the error stream) for an
    // unknown mode.  Unsupported without glTexImage3D.
    unsigned createNoiseTexture3D(int nx, int ny, int nz, float scale, float amplitude, NoiseMode mode) const;
    // Three signed components per texel (modes 0, 1, 3); the driver has no
    // signed texture format for them, so only the texels are built.
    std::vector<float> VectorNoiseTexels3D(int nx, int ny, int nz, float scale, float amplitude,
                                           NoiseMode mode) const;
    // size x size x (u v / 2) texels of four signed bytes: two jittered
    // sample offsets on a disk per layer; only the texels are built.
    std::vector<signed char> JitterMapTexels(int size, int u, int v, uint32_t seed = 1) const;

private:
    int fX, fY, fZ;
    std::unique_ptr<float[]> fValues;
};

class KIV7_AVX_API MultiImageTexture {
public:
    static constexpr int kMaxTextureMemory = 512000000;

    MultiImageTexture() = default;
    MultiImageTexture(const MultiImageTexture&) = delete;
    MultiImageTexture& operator=(const MultiImageTexture&) = delete;
    ~MultiImageTexture() { Finalize(); }

    void SetMipMapped(unsigned char mipMapped) { fMipMapped = mipMapped; }
    static int MaxTextureMemoryAvailable() { return kMaxTextureMemory; }
    int GetTextureCount() const { return fTextureCount; }
    // The side the budget counts for an image side of n pixels.
    static int EstimateSize(int n);

    // A texture per image before the first one that does not fit the budget
    // (16 bytes a texel of the estimated size); with load, each is given its
    // image (and load shader) now.
    void SetImages(const XIImage* const* images, int count, bool load, GLSL::Shader* const* shaders);
    void PreSelectTextures(const int* indices, int length);
    void Resize(int width, int height);
    // Applies the texture of the selection entry equal to index (selected)
    // or the texture index modulo the count; the position applied, -1 when
    // none.
    int ApplyTexture(int index, bool selected);
    void Reset();
    void Finalize();
    TiledImageTexture* GetTexture(int i) const { return i >= 0 && i < fTextureCount ? &fTextures[i] : nullptr; }

protected:
    void InitializeImages(const XIImage* const* images, int count) {
        fImages = images;
        fImageCount = count;
    }

private:
    void FitCommonSize(TiledImageTexture& texture) const;

    std::unique_ptr<TiledImageTexture[]> fTextures;
    int fTextureCount = 0;
    const XIImage* const* fImages = nullptr;
    int fImageCount = 0;
    const int* fSelection = nullptr;
    int fSelectionLength = 0;
    unsigned char fMipMapped = 0;
    int fWidth = 0, fHeight = 0;
    bool fImagesSet = false;
};

}  // namespace OGL_KIV7_AVX
