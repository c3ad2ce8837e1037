/*
 * Builds random textures on the CPU and uploads them, and manages a set of textures for a list of
 * images. NoiseTexture instances share one texel array and one GL texture and differ only in the
 * texture matrix that Load sets. FilteredNoise fills its lattice once in the constructor; the
 * texel builders then sample it, directly or through the interpolators, without changing it.
 * MultiImageTexture keeps the caller's arrays of images and indices by pointer, so those must live
 * as long as it uses them; SetImages comes first, as it creates the textures that the other
 * methods work on.
 */
#include "gl/NoiseTexture.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "gl/GlContext.h"

namespace OGL_KIV7_AVX {

namespace {

// 64 * 64 * 64 texels of 3 bytes, 786432 in all.
constexpr std::size_t kSharedBytes = std::size_t(NoiseTexture::kEdge) * NoiseTexture::kEdge * NoiseTexture::kEdge * 3;
unsigned char sMap[kSharedBytes];
bool sInitialized = false;
// Shared by all instances, so finalizing or destroying one of them affects the others until the
// next Load.
GLuint sName = 0;

float Cubic(float t) {
    // The weight is 1 at distance 0 and 0 at distances 1 and 2, so interpolation passes through
    // the lattice values. Halfway between two points the four weights are -0.125, 0.625, 0.625 and
    // -0.125, which add up to 1.
    t = std::fabs(t);
    if (t < 1) return t * t * t - 2 * t * t + 1;
    if (t < 2) return -t * t * t + 5 * t * t - 8 * t + 4;
    return 0;
}

float Keys(float t) {
    // A softer curve than Cubic, with smaller negative lobes: the halfway weights are -0.09375,
    // 0.59375, 0.59375 and -0.09375.
    t = std::fabs(t);
    if (t < 1) return 1.25f * t * t * t - 2.25f * t * t + 1;
    if (t <= 2) return -0.75f * t * t * t + 3.75f * t * t - 6 * t + 3;
    return 0;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

bool IsTexture(GLuint name) { return name != 0 && glIsTexture(name); }

}  // namespace

// ---------------------------------------------------------------- NoiseTexture
NoiseTexture::NoiseTexture(unsigned seed) {
    NoiseRandom random(seed);
    // The draws run z, y, x, first for the translation (0 to 1, one period of the texture) and
    // then for the rotation (0 to 360 degrees). Changing their order changes what a given seed
    // looks like.
    fTranslation[2] = float(random.Next()) / 32767;
    fTranslation[1] = float(random.Next()) / 32767;
    fTranslation[0] = float(random.Next()) / 32767;
    fRotation[2] = float(random.Next()) / 32767 * 360;
    fRotation[1] = float(random.Next()) / 32767 * 360;
    fRotation[0] = float(random.Next()) / 32767 * 360;
}

NoiseTexture::~NoiseTexture() { NoiseTexture::Finalize(); }

const unsigned char* NoiseTexture::SharedTexels() { return sMap; }

void NoiseTexture::Apply() const {
    Binding().Apply();
    Load();
}

void NoiseTexture::Load() const {
    if (!sInitialized) {
        NoiseRandom random(0);
        // Scales 0..32767 to a byte, cutting off the fraction: 16384 gives 127.5 and is stored as
        // 127. The fixed seed makes the texels the same in every process.
        for (unsigned char& texel : sMap) texel = static_cast<unsigned char>(float(random.Next()) * 0.00778222f);
        sInitialized = true;
    }
    // The name can stop being a texture, for instance after Finalize on another instance, so it is
    // checked on every Load.
    if (!IsTexture(sName)) {
        sName = 0;
        glGenTextures(1, &sName);
        if (sName == 0) return;
    }
    glBindTexture(GL_TEXTURE_3D, sName);
    // Uploaded on every Load, not just when the name is new. A row is 64 * 3 = 192 bytes, a
    // multiple of 4, so GL's default unpack alignment adds no padding.
    Need(_glTexImage3D)(GL_TEXTURE_3D, 0, GL_RGBA8, kEdge, kEdge, kEdge, 0, GL_RGB, GL_UNSIGNED_BYTE, sMap);
    {
        // Only the matrix mode is put back at the end of this block; the texture matrix stays in
        // force for the drawing that follows.
        Push<MatrixMode> mode;
        MatrixMode::Texture.Apply();
        Matrix::LoadIdentity();
        Matrix::Translate(fTranslation[0], fTranslation[1], fTranslation[2]);
        Matrix::Rotate(fRotation[0], fRotation[1], fRotation[2], RotationOrder(0));
    }
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only level 0 exists, and GL's default minifying filter expects mipmaps, so without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The texture matrix moves coordinates out of 0..1; repeating keeps them on the noise.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glEnable(GL_TEXTURE_3D);
}

void NoiseTexture::Finalize() {
    // The shared texture belongs to the toolkit's context: deleted only
    // where that context is current.
    if (sName != 0 && RootContext::IsCurrent()) glDeleteTextures(1, &sName);
    Texture::Finalize();
}

const char* NoiseTexture::Name() const { return "NoiseTexture"; }

// ---------------------------------------------------------------- FilteredNoise
FilteredNoise::FilteredNoise(int x, int y, int z, uint32_t seed) : fX(x > 0 ? x : 0), fY(y > 0 ? y : 0), fZ(z > 0 ? z : 0) {
    const std::size_t count = std::size_t(fX) * std::size_t(fY) * std::size_t(fZ);
    fValues.reset(new float[count]);
    NoiseRandom random(seed);
    for (std::size_t i = 0; i < count; ++i) fValues[i] = float(random.Next()) * 2 / 32767 - 1;
}

float FilteredNoise::Lattice3(int i, int j, int k) const {
    if (fX == 0 || fY == 0 || fZ == 0) return 0;
    // Masking wraps negative indices too: with size 8, -1 reads 7 and 9 reads 1. A size that is
    // not a power of two stays in bounds but leaves values unused; size 6 would reach only 0, 1, 4
    // and 5.
    i &= fX - 1, j &= fY - 1, k &= fZ - 1;
    return fValues[std::size_t(i) + std::size_t(fX) * (std::size_t(j) + std::size_t(fY) * std::size_t(k))];
}

float FilteredNoise::Noise3(float fx, float fy, float fz) const {
    // floor, not a cast, keeps the fraction in 0..1 below zero: -0.5 gives cell -1 and fraction
    // 0.5. The texel builders start at -0.5, so this case is common.
    const float bx = std::floor(fx), by = std::floor(fy), bz = std::floor(fz);
    const float tx = fx - bx, ty = fy - by, tz = fz - bz;
    const int nx = int(bx), ny = int(by), nz = int(bz);
    // Weights of the points at -1, 0, 1 and 2 from the cell. For a fraction of 0.25 they are
    // -0.140625, 0.890625, 0.296875 and -0.046875.
    const float wx[4] = {Cubic(1 + tx), Cubic(tx), Cubic(1 - tx), Cubic(2 - tx)};
    const float wy[4] = {Cubic(1 + ty), Cubic(ty), Cubic(1 - ty), Cubic(2 - ty)};
    const float wz[4] = {Cubic(1 + tz), Cubic(tz), Cubic(1 - tz), Cubic(2 - tz)};
    float layers = 0;
    for (int c = 0; c < 4; ++c) {
        float rows = 0;
        for (int b = 0; b < 4; ++b) {
            float row = 0;
            for (int a = 0; a < 4; ++a) row += wx[a] * Lattice3(nx - 1 + a, ny - 1 + b, nz - 1 + c);
            rows += wy[b] * row;
        }
        layers += wz[c] * rows;
    }
    // The negative weights can overshoot: values -1, 1, 1, -1 along one axis give 1.5 halfway
    // between the middle two.
    return Clamp(layers, -1, 1);
}

float FilteredNoise::Noise2(float fx, float fy) const {
    const float bx = std::floor(fx), by = std::floor(fy);
    const float tx = fx - bx, ty = fy - by;
    const int nx = int(bx), ny = int(by);
    // The same four-point scheme as Noise3, with the Keys weights and only layer 0 of the lattice.
    const float wx[4] = {Keys(1 + tx), Keys(tx), Keys(1 - tx), Keys(2 - tx)};
    const float wy[4] = {Keys(1 + ty), Keys(ty), Keys(1 - ty), Keys(2 - ty)};
    float sum = 0;
    for (int b = 0; b < 4; ++b) {
        float row = 0;
        for (int a = 0; a < 4; ++a) row += wx[a] * Lattice3(nx - 1 + a, ny - 1 + b, 0);
        sum += wy[b] * row;
    }
    return Clamp(sum, -1, 1);
}

std::vector<unsigned char> FilteredNoise::NoiseTexels3D(int nx, int ny, int nz, float scale, NoiseMode mode) const {
    if (mode < eNoiseSigned || mode > eNoiseDistance || nx <= 0 || ny <= 0 || nz <= 0) return {};
    std::vector<unsigned char> data(std::size_t(nx) * std::size_t(ny) * std::size_t(nz));
    std::size_t n = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                // scale is the number of texels per lattice step and must not be 0: at scale 8,
                // texel 20 lies at 20 / 8 - 0.5 = 2. The result repeats without a seam when nx /
                // scale is a multiple of the lattice size, and likewise for y and z.
                const float px = float(i) / scale - 0.5f, py = float(j) / scale - 0.5f, pz = float(k) / scale - 0.5f;
                float e;
                switch (mode) {
                case eNoiseSigned: e = (Noise3(px, py, pz) + 1) * 0.5f; break;
                case eNoiseAbsolute: e = std::fabs(Noise3(px, py, pz)); break;
                // Brightest where the noise crosses zero, and black from a magnitude of 0.5 on,
                // where the value reaches 0 or less and is clamped.
                case eNoiseVeins: e = 1 - 2 * std::fabs(Noise3(px, py, pz)); break;
                case eNoiseRaw: e = (Lattice3(int(px), int(py), int(pz)) + 1) * 0.5f; break;
                default: {
                    // Distance mode reads no lattice values: it grows from the middle of each
                    // layer in ellipses, faster along y, and is the same for every k.
                    const float dx = px / float(nx) - 0.5f, dy = py / float(ny) - 0.5f;
                    e = 2 * std::sqrt(dx * dx + 2 * dy * dy);
                }
                }
                data[n++] = static_cast<unsigned char>(Clamp(e, 0, 1) * 255);
            }
    return data;
}

unsigned FilteredNoise::createNoiseTexture3D(int nx, int ny, int nz, float scale, float, NoiseMode mode) const {
    const std::vector<unsigned char> data = NoiseTexels3D(nx, ny, nz, scale, mode);
    // Sizes of 0 or less also end here, with the same message.
    if (data.empty()) {
        std::fputs("Noise mode not supported\n", stderr);
        return 0;
    }
    auto upload = Need(_glTexImage3D);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_3D, name);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    GLint rowLength = 0, alignment = 4;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The rows are packed, nx bytes each. With an alignment of 4, rows of 5 texels would be read 8
    // bytes apart. The caller's settings are put back after the upload.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, nx);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload(GL_TEXTURE_3D, 0, GL_LUMINANCE, nx, ny, nz, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, data.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    // The new texture is left bound, and the caller has to delete it.
    return name;
}

std::vector<float> FilteredNoise::VectorNoiseTexels3D(int nx, int ny, int nz, float scale, float amplitude,
                                                      NoiseMode mode) const {
    if (nx <= 0 || ny <= 0 || nz <= 0) return {};
    std::vector<float> data(std::size_t(nx) * std::size_t(ny) * std::size_t(nz) * 3, 0.0f);
    // An unsupported mode still returns a full-sized array, all zeros, unlike NoiseTexels3D, which
    // returns an empty one.
    if (mode != eNoiseSigned && mode != eNoiseAbsolute && mode != eNoiseRaw)
        std::fputs("Noise mode not supported\n", stderr);
    std::size_t n = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i, n += 3) {
                const float px = float(i) / scale - 0.5f, py = float(j) / scale - 0.5f, pz = float(k) / scale - 0.5f;
                float* t = &data[n];
                if (mode == eNoiseSigned || mode == eNoiseAbsolute) {
                    // One lattice serves all three components by mirroring an axis. At a point
                    // where y and z are both 0 the three are therefore equal.
                    t[0] = Noise3(px, py, pz), t[1] = Noise3(px, -py, pz), t[2] = Noise3(px, py, -pz);
                    if (mode == eNoiseAbsolute)
                        for (int c = 0; c < 3; ++c) t[c] = std::fabs(t[c]);
                } else if (mode == eNoiseRaw) {
                    const int x = int(px), y = int(py), z = int(pz);
                    // amplitude applies only in this mode. The negated indices wrap in Lattice3:
                    // with size 8, y 3 reads row 3 for the first component and row 5 for the
                    // second.
                    t[0] = amplitude * Lattice3(x, y, z);
                    t[1] = amplitude * Lattice3(x, -y, z);
                    t[2] = amplitude * Lattice3(x, -y, -z);
                }
            }
    return data;
}

std::vector<signed char> FilteredNoise::JitterMapTexels(int size, int u, int v, uint32_t seed) const {
    const int layers = u * v / 2;
    // u below 2 would make u / 2 zero and the divisions below fail.
    if (size <= 0 || u < 2 || v <= 0 || layers <= 0) return {};
    constexpr float kPi = 3.14159265358979f;
    std::vector<signed char> data(std::size_t(size) * std::size_t(size) * std::size_t(layers) * 4);
    NoiseRandom random(seed);
    const auto draw = [&] { return float(random.Next()) * 2 / 32767 - 1; };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The value is dropped, but the draw is part of the sequence: without it, all the
            // offsets would change for a given seed.
            random.Next();
            for (int k = 0; k < layers; ++k) {
                // Each layer holds two neighbouring angle cells of one ring. With u = v = 8 there
                // are 32 layers, and layer 5 has c = 1 and r = 1. Ring 0 is the outermost, so the
                // first layers cover the rim of the disk.
                const int c = k % (u / 2), r = k / (u / 2);
                const float j1 = draw(), j2 = draw(), j3 = draw(), j4 = draw();
                // The jitter stays within the cell: for u = 8 and c = 1 the first angle is 2.5 / 8
                // of a turn, give or take 0.5 / 8.
                const float a1 = 2 * kPi * ((2 * c + 0.5f) / float(u) + j1 * 0.5f / float(u));
                const float a2 = 2 * kPi * ((2 * c + 1.5f) / float(u) + j3 * 0.5f / float(u));
                // The square root gives rings of equal area, so samples spread evenly over the
                // disk. fmax guards it against a negative argument, which occurs for odd u: with u
                // = v = 3 the last layer has r = 3 and v - r = 0.
                const float r1 = std::sqrt(std::fmax(0.0f, (float(v - r) - 0.5f) / float(v) + j2 * 0.5f / float(v)));
                const float r2 = std::sqrt(std::fmax(0.0f, (float(v - r) - 0.5f) / float(v) + j4 * 0.5f / float(v)));
                signed char* t =
                    &data[((std::size_t(k) * std::size_t(size) + std::size_t(y)) * std::size_t(size) + std::size_t(x)) * 4];
                t[0] = static_cast<signed char>(r1 * std::cos(a1) * 127);
                t[1] = static_cast<signed char>(r1 * std::sin(a1) * 127);
                t[2] = static_cast<signed char>(r2 * std::cos(a2) * 127);
                t[3] = static_cast<signed char>(r2 * std::sin(a2) * 127);
            }
        }
    return data;
}

// ---------------------------------------------------------------- MultiImageTexture
int MultiImageTexture::EstimateSize(int n) {
    uint32_t p = 32;
    while (p < uint32_t(n) && p < 0x40000000u) p *= 2;
    // Picks the nearer power of two, the lower on a tie: 100 gives 128, 90 and 96 give 64. Below
    // 16 the unsigned subtraction wraps to a huge number, so the result is 32.
    return uint32_t(p - uint32_t(n)) < uint32_t(uint32_t(n) - p / 2) ? int(p) : int(p / 2);
}

void MultiImageTexture::FitCommonSize(TiledImageTexture& texture) const {
    if (fWidth > 0 && fHeight > 0) texture.Resize(fWidth, fHeight, GL_RGBA);
}

void MultiImageTexture::SetImages(const XIImage* const* images, int count, bool load, GLSL::Shader* const* shaders) {
    Finalize();
    // Records the full count before the budget trims it, so PreSelectTextures can still reach
    // images that got no texture of their own.
    InitializeImages(images, count);
    int64_t budget = MaxTextureMemoryAvailable();
    for (int i = 0; images && i < count; ++i) {
        if (!images[i]) continue;
        // A 4096 x 4096 image counts as 268435456 bytes, so one fits the budget and a second does
        // not. Null images cost nothing but keep their place, so texture and image indices stay
        // equal.
        budget -= int64_t(EstimateSize(images[i]->GetWidth())) * EstimateSize(images[i]->GetHeight()) * 16;
        if (budget < 0) {
            count = i;
            break;
        }
    }
    if (count < 1 || !images) {
        fTextureCount = 0;
        return;
    }
    fTextures.reset(new TiledImageTexture[std::size_t(count)]);
    fTextureCount = count;
    // Without load the textures stay empty, and ApplyTexture returns -1 for them, until
    // PreSelectTextures gives them images.
    if (load)
        for (int j = 0; j < count; ++j) {
            if (!images[j]) continue;
            fTextures[j].SetImage(images[j]);
            if (shaders && shaders[j]) fTextures[j].SetLoadProcessing(shaders[j]);
            FitCommonSize(fTextures[j]);
        }
    fImagesSet = true;
}

void MultiImageTexture::PreSelectTextures(const int* indices, int length) {
    fSelection = indices;
    fSelectionLength = length;
    for (int i = 0; indices && i < length && i < fTextureCount; ++i) {
        // Texture i takes image indices[i]. An index that is out of range or names a null image
        // leaves the texture as it was.
        const int image = indices[i];
        if (!fImages || image < 0 || image >= fImageCount || !fImages[image]) continue;
        fTextures[i].SetImage(fImages[image]);
        FitCommonSize(fTextures[i]);
    }
}

void MultiImageTexture::Resize(int width, int height) {
    // Remembered for textures that get their image later; FitCommonSize does nothing until both
    // sides are positive.
    fWidth = width, fHeight = height;
    for (int i = 0; i < fTextureCount; ++i)
        if (fImages && i < fImageCount && fImages[i]) FitCommonSize(fTextures[i]);
}

int MultiImageTexture::ApplyTexture(int index, bool selected) {
    int i = -1;
    if (selected) {
        for (int k = 0; fSelection && k < fSelectionLength; ++k)
            if (fSelection[k] == index) {
                i = k;
                break;
            }
    } else if (fTextureCount > 0) {
        // The second modulo brings negative indices into range: with 3 textures, -1 gives 2.
        i = ((index % fTextureCount) + fTextureCount) % fTextureCount;
    }
    // The position found in the selection can lie beyond the textures the budget allowed.
    if (i < 0 || i >= fTextureCount || !fTextures[i].HasImage()) return -1;
    fTextures[i].SetMipMapped(fMipMapped != 0);
    fTextures[i].Apply();
    return i;
}

void MultiImageTexture::Reset() {
    // The texture objects and their count remain, unlike in Finalize, which destroys them.
    for (int i = 0; i < fTextureCount; ++i) fTextures[i].Finalize();
}

void MultiImageTexture::Finalize() {
    fTextures.reset();
    fTextureCount = 0;
}

}  // namespace OGL_KIV7_AVX
