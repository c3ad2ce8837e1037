// GL state values.  Each class holds one group of fixed-function settings as
// plain data.  Apply() const issues the GL calls and records the value in a
// process-wide shadow of the current value; Retrieve() fills the object from
// that shadow without asking GL (the few classes that read GL say so).
// Push<T> saves the current value when made, may apply a new one, and
// applies the saved value again once, at Pop() or destruction.  A restore in
// a destructor that meets a missing entry point is skipped, never thrown.
//
// Everything here runs on the thread that holds the toolkit's context (the
// GL worker thread); the shadows are plain statics without locks.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <iosfwd>

#include "common/KIV7_AVX.h"
#include "gl/OglString.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

// ---------------------------------------------------------------- the saver
template <class T>
class Push {
public:
    Push() { fSaved.Retrieve(); }
    explicit Push(const T& value) : Push() { value.Apply(); }
    Push(const Push&) = default;
    Push& operator=(const Push&) = default;
    ~Push() { SafePop(); }

    void Pop() {
        if (fActive) fSaved.Apply();
        fActive = false;
    }
    const T& Saved() const { return fSaved; }
    bool IsActive() const { return fActive; }

protected:
    // The destructor's restore: a missing entry point skips it.
    void SafePop() noexcept {
        try {
            Pop();
        } catch (...) {
            fActive = false;
        }
    }

    T fSaved{};
    bool fActive = true;
};

// ---------------------------------------------------------------- colour
class KIV7_AVX_API Color {
public:
    float r = 1, g = 1, b = 1, a = 1;

    Color() = default;
    Color(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
    explicit Color(float v) : r(v), g(v), b(v), a(v) {}
    explicit Color(float* values) : r(values[0]), g(values[1]), b(values[2]), a(values[3]) {}
    // Red in the lowest byte, then green, then blue; alpha 1.
    explicit Color(unsigned long rgb);

    operator float*() { return &r; }
    operator const float*() const { return &r; }

    Color operator+(const Color& c) const { return Color(r + c.r, g + c.g, b + c.b, a + c.a); }
    Color operator-(const Color& c) const { return Color(r - c.r, g - c.g, b - c.b, a - c.a); }
    Color operator*(const Color& c) const { return Color(r * c.r, g * c.g, b * c.b, a * c.a); }
    Color operator*(float s) const { return Color(r * s, g * s, b * s, a * s); }
    bool operator==(const Color& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const Color& c) const { return !(*this == c); }

    float Luma() const;
    Color Clamp() const;
    Color Min(const Color& c) const;
    Color Max(const Color& c) const;
    static Color Random();

    void Apply() const;
    void Retrieve();

    static Color sCurrentColor;
    static const Color Default, White, Bright, Normal, Black, Red, Green, Blue, Yellow, Magenta, Cyan, DarkGray,
        Gray, LightGray, LumaScale, MaskRed, BluishWhite, RedishWhite, Off, Transparent;
};
KIV7_AVX_API std::ostream& operator<<(std::ostream& os, const Color& c);

class KIV7_AVX_API PushColor : public Push<Color> {
public:
    PushColor() = default;
    explicit PushColor(const Color& c) : Push<Color>(c) {}
};

// ---------------------------------------------------------------- alpha test and blending
class KIV7_AVX_API AlphaFunc {
public:
    bool enable = false;
    GLenum func = GL_ALWAYS;
    float ref = 0;

    AlphaFunc() = default;
    AlphaFunc(unsigned f, float reference) : enable(f != GL_ALWAYS), func(f), ref(reference) {}
    static bool IsSupported();
    void Apply() const;
    void Retrieve();
    static void DisableAlpha();

    static const AlphaFunc Default, Always;
    static AlphaFunc sCurrent;
};

class KIV7_AVX_API BlendFunc {
public:
    bool enable = false;
    GLenum srcRGB = GL_ONE, dstRGB = GL_ZERO, srcAlpha = GL_ONE, dstAlpha = GL_ZERO;

    BlendFunc() = default;
    BlendFunc(unsigned src, unsigned dst) : enable(true), srcRGB(src), dstRGB(dst), srcAlpha(src), dstAlpha(dst) {}
    BlendFunc(unsigned sRGB, unsigned dRGB, unsigned sA, unsigned dA)
        : enable(true), srcRGB(sRGB), dstRGB(dRGB), srcAlpha(sA), dstAlpha(dA) {}
    BlendFunc(bool e, unsigned sRGB, unsigned dRGB, unsigned sA, unsigned dA)
        : enable(e), srcRGB(sRGB), dstRGB(dRGB), srcAlpha(sA), dstAlpha(dA) {}
    void Apply() const;
    void Retrieve();
    static void DisableBlend();

    static const BlendFunc Add, AlphaAdd, BlendOver, BlendUnder, InvBlend, Modulate, Replace, Invert, Mask,
        ColorReplace, Premultiply;
    static BlendFunc sCurrent;
};

class KIV7_AVX_API PushBlendFunc : public Push<BlendFunc> {
public:
    PushBlendFunc() = default;
    explicit PushBlendFunc(const BlendFunc& f) : Push<BlendFunc>(f) {}
    PushBlendFunc(unsigned src, unsigned dst) : Push<BlendFunc>(BlendFunc(src, dst)) {}
    PushBlendFunc(unsigned sRGB, unsigned dRGB, unsigned sA, unsigned dA)
        : Push<BlendFunc>(BlendFunc(sRGB, dRGB, sA, dA)) {}
};

class KIV7_AVX_API BlendEquation {
public:
    bool enable = false;
    GLenum rgb = GL_FUNC_ADD, alpha = GL_FUNC_ADD;

    BlendEquation() = default;
    explicit BlendEquation(unsigned mode) : enable(true), rgb(mode), alpha(mode) {}
    BlendEquation(unsigned r, unsigned a) : enable(true), rgb(r), alpha(a) {}
    BlendEquation(bool e, unsigned r, unsigned a) : enable(e), rgb(r), alpha(a) {}
    void Apply() const;
    void Retrieve();

    static const BlendEquation Add, Subtract, Min, Max, Default;
    static BlendEquation sCurrent;
};

class KIV7_AVX_API BlendColor {
public:
    Color color{0, 0, 0, 0};
    bool enable = true;

    BlendColor() = default;
    explicit BlendColor(const Color& c) : color(c), enable(true) {}
    BlendColor(const Color& c, bool e) : color(c), enable(e) {}
    void Apply() const;
    void Retrieve();

    static BlendColor sCurrent;
};

class KIV7_AVX_API BlendOp {
public:
    BlendFunc func;
    BlendEquation equation;
    BlendColor color;

    BlendOp() = default;
    BlendOp(unsigned sRGB, unsigned dRGB, unsigned sA, unsigned dA, unsigned rgbEquation, unsigned alphaEquation,
            const Color& c)
        : func(sRGB, dRGB, sA, dA), equation(rgbEquation, alphaEquation), color(c) {}
    void Apply() const;
    void Retrieve();
    static void DisableBlend();

    static const BlendOp Default, Composite, Additive, Lighten, Screen, Max, Min, Darken, Subtractive, Multiply,
        Difference, Replace, Accumulate;
};

// ---------------------------------------------------------------- clear, masks, colour transfer
class KIV7_AVX_API ClearColor {
public:
    Color color{0, 0, 0, 0};
    float depth = 1.0f;

    ClearColor() = default;
    ClearColor(const Color& c, float d) : color(c), depth(d) {}
    void Apply() const;
    void Retrieve();

    static const ClearColor Default;
    static ClearColor sCurrent;
};

class KIV7_AVX_API ColorMask {
public:
    uint32_t red = 1, green = 1, blue = 1, alpha = 1;

    ColorMask() = default;
    ColorMask(unsigned char r, unsigned char g, unsigned char b, unsigned char a) : red(r), green(g), blue(b), alpha(a) {}
    void Apply() const;
    void Retrieve();

    static const ColorMask Default, AllChannels, NoAlpha, AlphaOnly;
    static ColorMask sCurrent;
};

// A 4 x 4 colour matrix in GL's column-major order; output channel k is
// colour k . (r, g, b, a).  Where the driver has the imaging subset the
// matrix is loaded into GL's colour matrix; elsewhere it is kept in a shadow
// that Retrieve reads and ApplyToPixels applies on the CPU.  Either way GL is
// left in the matrix mode MatrixMode::sCurrent records.
class KIV7_AVX_API ColorMatrix {
public:
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    ColorMatrix() = default;
    ColorMatrix(const Color& c0, const Color& c1, const Color& c2, const Color& c3);
    void Apply() const;
    void Retrieve();
    // Whether GL has a colour matrix (the imaging subset).
    static bool IsSupportedByGL();
    // Transforms count RGBA float pixels in place.
    void ApplyToPixels(float* rgba, int count) const;

    static ColorMatrix sShadow;
};

class KIV7_AVX_API ColorSpace {
public:
    float red = 1, green = 1, blue = 1, alpha = 1;

    ColorSpace();
    // Scales that carry 1.0 to the given white level of the type, composed
    // with the current scales.
    ColorSpace(unsigned type, int white);
    void Apply() const;
    void Retrieve();

    static ColorSpace sCurrent;

private:
    struct Raw {};
    ColorSpace(Raw, float r, float g, float b, float a) : red(r), green(g), blue(b), alpha(a) {}
    friend struct ColorSpaceInit;
};

class KIV7_AVX_API Opacity {
public:
    float value = 1;

    Opacity();
    explicit Opacity(float x);
    void Apply() const;
    void Retrieve();

    static Opacity sCurrent;
};

// ---------------------------------------------------------------- culling and depth
class KIV7_AVX_API CullFace {
public:
    bool enable = false;
    GLenum mode = GL_BACK;

    CullFace() = default;
    CullFace(unsigned char e, unsigned m) : enable(e != 0), mode(m) {}
    void Apply() const;
    void Retrieve();
    static void DisableCull();

    static const CullFace Default, Disable, CullBack, CullFront;
    static CullFace sCurrent;
};

class KIV7_AVX_API DepthFunc {
public:
    bool enable = false;
    GLenum func = GL_ALWAYS;

    DepthFunc() = default;
    explicit DepthFunc(unsigned f) : enable(f != GL_ALWAYS), func(f) {}
    DepthFunc(bool e, unsigned f) : enable(e), func(f) {}
    void Apply() const;
    void Retrieve();
    static void DisableDepth();
    static void EnableWrite(unsigned f);

    static const DepthFunc Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always;
    static DepthFunc sCurrent;
};

// ---------------------------------------------------------------- matrices
// The shadow of a fixed-function matrix, in OpenGL order.  The static
// operations compose on the shadow of the current matrix mode and load the
// result with glLoadMatrixf.
class KIV7_AVX_API Matrix {
public:
    float m[16];

    // With init the identity; without, the identity as well (an unset
    // matrix would hold garbage).
    explicit Matrix(bool init = false);
    float& operator()(int i, int j) { return m[4 * i + j]; }
    void Copy(const Matrix& other) { *this = other; }
    bool operator==(const Matrix& other) const;
    Matrix& operator*=(const Matrix& b);
    Matrix operator*(const Matrix& b) const;
    p4f operator*(const p4f& v) const;
    p3f operator*(const p3f& v) const;
    void Apply() const;
    void Multiply() const;

    static void LoadIdentity();
    static void Translate(float x, float y, float z);
    static void Translate(const p3f& t) { Translate(t.x, t.y, t.z); }
    static void Scale(float x, float y, float z);
    static void Scale(const p3f& s) { Scale(s.x, s.y, s.z); }
    static void Rotate(float degrees, const p3f& axis) { GLRotate(degrees, axis.x, axis.y, axis.z); }
    static void Rotate(float x, float y, float z, RotationOrder order);
    static void Rotate(const p3f& angles, RotationOrder order) { Rotate(angles.x, angles.y, angles.z, order); }
    static void Ortho(float l, float r, float b, float t, float n, float f);
    static void Frustum(float l, float r, float b, float t, float n, float f);
    static void MultMatrix(const m44f& other);
    static RotationOrder ReverseRotationOrder(RotationOrder order);
    // The rotation matrix glRotate builds, the axis taken as passed.
    static void GLRotate(float degrees, float x, float y, float z);

    static Matrix sCurrentModelView, sCurrentProjection, sCurrentTexture;
    static Matrix* sCurrentMatrix;

protected:
    void Initialize();

private:
    static void MultiplyCurrent(const float* op);
};
KIV7_AVX_API std::ostream& operator<<(std::ostream& os, const Matrix& m);

class KIV7_AVX_API MatrixMode {
public:
    GLenum mode = GL_MODELVIEW;

    MatrixMode() = default;
    explicit MatrixMode(unsigned m) : mode(m) {}
    void Apply() const;
    void Retrieve();

    static const MatrixMode ModelView, Projection, Texture;
    static GLenum sCurrent;
};

// The value classes of the three matrices; Apply loads them through the
// shadow of their mode and leaves the matrix mode as it was.
template <GLenum Mode>
class KIV7_AVX_API MatrixValue {
public:
    float m[16];

    explicit MatrixValue(bool identity = true);
    void Apply() const;
    void Retrieve();
    static void Retrieve(m44f& out);

    static const MatrixValue Identity;
};
using ModelMatrix = MatrixValue<GL_MODELVIEW>;
using ProjectionMatrix = MatrixValue<GL_PROJECTION>;
using TextureMatrix = MatrixValue<GL_TEXTURE>;
extern template class MatrixValue<GL_MODELVIEW>;
extern template class MatrixValue<GL_PROJECTION>;
extern template class MatrixValue<GL_TEXTURE>;

// Saves a matrix and the matrix mode, then switches to the matrix's mode.
// Destruction restores the mode first, then the matrix (whose Apply keeps
// that mode).
template <class M, GLenum Mode>
class PushMatrixOf : public Push<M> {
public:
    PushMatrixOf() { MatrixMode(Mode).Apply(); }
    ~PushMatrixOf() { fModeSaved.Pop(); }

private:
    Push<MatrixMode> fModeSaved;
};
using PushModelMatrix = PushMatrixOf<ModelMatrix, GL_MODELVIEW>;
using PushProjectionMatrix = PushMatrixOf<ProjectionMatrix, GL_PROJECTION>;
using PushTextureMatrix = PushMatrixOf<TextureMatrix, GL_TEXTURE>;

class KIV7_AVX_API Viewport {
public:
    float window[16];
    int x = 0, y = 0;
    float width = 0, height = 0;

    Viewport() : Viewport(0, 0, 0, 0) {}
    Viewport(int w, int h) : Viewport(0, 0, w, h) {}
    Viewport(int x_, int y_, int w, int h);
    void Apply() const;
    void Retrieve();
    float GetWidth() const { return width; }
    float GetHeight() const { return height; }

    static Viewport sCurrent;

private:
    void ComputeWindow();
};

// A one-unit-per-pixel orthographic view of a width x height target.
KIV7_AVX_API void RasterProjection(float width, float height);

class KIV7_AVX_API Random {
public:
    int32_t state = 1;
    Random() = default;
    explicit Random(int seed) : state(seed) {}
    operator int();
    operator float();
    static int Max() { return 32767; }
};

// ---------------------------------------------------------------- lights and materials
class KIV7_AVX_API LightModel {
public:
    Color ambient{0.2f, 0.2f, 0.2f, 1};
    GLenum colorControl = GL_SINGLE_COLOR;
    uint32_t localViewer = 0;
    uint32_t twoSided = 1;

    LightModel() = default;
    LightModel(const Color& a, unsigned control, unsigned char local, unsigned char two)
        : ambient(a), colorControl(control), localViewer(local), twoSided(two) {}
    void Apply() const;
    void Retrieve();

    static const LightModel Default;
    static LightModel sCurrent;
};

class KIV7_AVX_API Material {
public:
    struct Face {
        Color ambient{0.2f, 0.2f, 0.2f, 1};
        Color diffuse{0.8f, 0.8f, 0.8f, 1};
        Color specular{0, 0, 0, 0};
        Color emission{0, 0, 0, 0};
        float shininess = 0;
        float indexes[3] = {0, 0, 0};
    };
    Face front, back;

    Material() = default;
    Material(const Color& ambient, const Color& diffuse, const Color& specular, const Color& emission,
             float shininess);
    void Apply() const;
    void Retrieve();

    static const Material Default;
    static Material sCurrent;
};

// The per-term lights of GL_LIGHT0 + N; they keep no shadow and read GL back.
template <int N>
class KIV7_AVX_API AmbientLight {
public:
    Color color{1, 1, 1, 1};
    bool lightEnabled = true;
    bool lightingEnabled = true;

    AmbientLight() = default;
    explicit AmbientLight(const Color& c) : color(c) {}
    void Apply() const;
    void Retrieve();
};

template <int N>
class KIV7_AVX_API DiffuseLight {
public:
    Color color{0, 0, 0, 0};
    bool lightEnabled = true;
    bool lightingEnabled = true;

    DiffuseLight() = default;
    explicit DiffuseLight(const Color& c) : color(c) {}
    void Apply() const;
    void Retrieve();
};

template <int N>
class KIV7_AVX_API SpotLight {
public:
    Color specular{0, 0, 0, 0};
    p4f position{0, 0, 0, 1};
    p4f direction{0, 0, -1, 1};
    float exponent = 0;
    float cutoff = 180;
    float quadraticAttenuation = 0;
    bool lightEnabled = true;
    bool lightingEnabled = true;

    SpotLight() = default;
    SpotLight(const Color& s, const p4f& p, const p4f& d, float e, float c, float q)
        : specular(s), position(p), direction(d), exponent(e), cutoff(c), quadraticAttenuation(q) {}
    void Apply() const;
    void Retrieve();
};

#define KIV_EXTERN_LIGHTS(N)                  \
    extern template class AmbientLight<N>;   \
    extern template class DiffuseLight<N>;   \
    extern template class SpotLight<N>;
KIV_EXTERN_LIGHTS(0)
KIV_EXTERN_LIGHTS(1)
KIV_EXTERN_LIGHTS(2)
KIV_EXTERN_LIGHTS(3)
KIV_EXTERN_LIGHTS(4)
KIV_EXTERN_LIGHTS(5)
KIV_EXTERN_LIGHTS(6)
KIV_EXTERN_LIGHTS(7)
#undef KIV_EXTERN_LIGHTS

class KIV7_AVX_API SimpleLight {
public:
    Color color{1, 1, 1, 1};
    AmbientLight<0> ambient{Color(1, 1, 1, 1)};
    DiffuseLight<0> diffuse{Color(1, 1, 1, 1)};

    SimpleLight() = default;
    explicit SimpleLight(const Color& c) : color(c), ambient(c), diffuse(c) {}
    void Apply() const;
    void Retrieve();
};

// The lighting switch as the toolkit last set it.
class KIV7_AVX_API ParamLights {
public:
    bool enabled = false;
    ParamLights() = default;
    explicit ParamLights(bool on) : enabled(on) {}
    void Apply() const;
    void Retrieve();
    static void EnableLights();
    static void DisableLights();
    static bool sCurrent;
};

// One light with all its parameters; the shadow keeps one per light.
class KIV7_AVX_API ParamLight {
public:
    bool enabled = false;
    bool ambientOn = true;
    bool spotOn = false;
    bool flagA = true, flagB = false;  // carried with the light, read by nothing
    mutable Color ambient{0, 0, 0, 1};
    Color diffuse{1, 1, 1, 1};
    Color specular{1, 1, 1, 1};
    float quadraticAttenuation = 64000.0f;
    float floatA = 0.001f, floatB = 0;  // carried with the light, read by nothing
    p4f position{0, 0, 0, 1};
    p4f spotDirection{0, 0, 0, 1};
    float floatsC[3] = {0, 0, 0};  // carried with the light, read by nothing
    mutable float constantAttenuation = 1;
    mutable float linearAttenuation = 0;
    mutable float spotExponent = 0;
    mutable float spotCutoff = 90;
    GLenum light = GL_LIGHT0;

    explicit ParamLight(int index = 0) : light(GL_LIGHT0 + index) {}
    void SetDefaults(int distance, int);
    void Apply() const;
    void ApplyCustom() const;
    void Retrieve();
    static void ApplyLighting();
    static ParamLight sCurrent[8];
};

class KIV7_AVX_API ColorMaterial {
public:
    Color color{0.2f, 0.2f, 0.2f, 1};
    Material material;

    ColorMaterial() : ColorMaterial(Color(0.2f, 0.2f, 0.2f, 1), Color(0, 0, 0, 0)) {}
    ColorMaterial(const Color& c, const Color& diffuse);
    void Apply() const;
    void Retrieve();
    static const ColorMaterial Default;
};

class KIV7_AVX_API PushColorMaterial : public Push<ColorMaterial> {
public:
    PushColorMaterial() : Push<ColorMaterial>(ColorMaterial()) {}
    PushColorMaterial(const Color& c, const Color& diffuse) : Push<ColorMaterial>(ColorMaterial(c, diffuse)) {}
};

// Multiplies what is drawn over by a grey level.
class KIV7_AVX_API ColorScale {
public:
    ColorMaterial material;
    BlendFunc blend{true, GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_SRC_COLOR};

    explicit ColorScale(float s = 1.0f) : material(Color(s, s, s, s), Color(0, 0, 0, 0)) {}
    void Apply() const;
    void Retrieve();
};

// ---------------------------------------------------------------- pixel storage and transfer
class XIImage;

// The layout of an image's rows for reading or writing it: alignment 4, the
// given skips, and (for a valid image of at least a byte a pixel) its row
// bytes in whole pixels and its height, so padded rows read correctly.
struct ImageRowLayout {
    int alignment = 4, rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0;
    KIV7_AVX_API ImageRowLayout(const XIImage* image, int skipPixels, int skipRows);
};

class KIV7_AVX_API PixelPack {
public:
    int alignment = 4, rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0;
    PixelPack() = default;
    PixelPack(int a, int r, int h, int sp, int sr) : alignment(a), rowLength(r), imageHeight(h), skipPixels(sp), skipRows(sr) {}
    PixelPack(const XIImage* image, int sp, int sr) : PixelPack(ImageRowLayout(image, sp, sr)) {}
    void Apply() const;
    void Retrieve();
    static PixelPack sCurrent;

private:
    explicit PixelPack(const ImageRowLayout& l) : PixelPack(l.alignment, l.rowLength, l.imageHeight, l.skipPixels, l.skipRows) {}
};

class KIV7_AVX_API PixelUnpack {
public:
    int alignment = 4, rowLength = 0, imageHeight = 0, skipPixels = 0, skipRows = 0;
    PixelUnpack() = default;
    PixelUnpack(int a, int r, int h, int sp, int sr) : alignment(a), rowLength(r), imageHeight(h), skipPixels(sp), skipRows(sr) {}
    PixelUnpack(const XIImage* image, int sp, int sr) : PixelUnpack(ImageRowLayout(image, sp, sr)) {}
    void Apply() const;
    void Retrieve();
    static PixelUnpack sCurrent;

private:
    explicit PixelUnpack(const ImageRowLayout& l)
        : PixelUnpack(l.alignment, l.rowLength, l.imageHeight, l.skipPixels, l.skipRows) {}
};

class KIV7_AVX_API PixelStore {
public:
    int alignment = 0, rowLength = 0, skipPixels = 0, skipRows = 0;
    PixelStore() = default;
    PixelStore(int a, int r, int sp, int sr) : alignment(a), rowLength(r), skipPixels(sp), skipRows(sr) {}
    void Apply() const;
    void Retrieve();
    static PixelStore sCurrent;
};

class KIV7_AVX_API PixelTransfer {
public:
    float redScale = 1, redBias = 0, greenScale = 1, greenBias = 0, blueScale = 1, blueBias = 0, alphaScale = 1,
          alphaBias = 0;
    PixelTransfer() = default;
    // Composes the given transfer after the current one.
    PixelTransfer(float rs, float rb, float gs, float gb, float bs, float bb, float as, float ab);
    void Apply() const;
    void Retrieve();
    static PixelTransfer sCurrent;
};

class KIV7_AVX_API PushPixelPack : public Push<PixelPack> {
public:
    PushPixelPack(int a = 4, int r = 0, int h = 0, int sp = 0, int sr = 0) : Push<PixelPack>(PixelPack(a, r, h, sp, sr)) {}
    PushPixelPack(const XIImage* image, int sp, int sr) : Push<PixelPack>(PixelPack(image, sp, sr)) {}
};
class KIV7_AVX_API PushPixelUnpack : public Push<PixelUnpack> {
public:
    PushPixelUnpack(int a = 4, int r = 0, int h = 0, int sp = 0, int sr = 0)
        : Push<PixelUnpack>(PixelUnpack(a, r, h, sp, sr)) {}
    PushPixelUnpack(const XIImage* image, int sp, int sr) : Push<PixelUnpack>(PixelUnpack(image, sp, sr)) {}
};
class KIV7_AVX_API PushPixelStore : public Push<PixelStore> {
public:
    PushPixelStore(int a = 0, int r = 0, int sp = 0, int sr = 0) : Push<PixelStore>(PixelStore(a, r, sp, sr)) {}
};
class KIV7_AVX_API PushPixelTransfer : public Push<PixelTransfer> {
public:
    PushPixelTransfer() = default;
    PushPixelTransfer(float rs, float rb, float gs, float gb, float bs, float bb, float as, float ab)
        : Push<PixelTransfer>(PixelTransfer(rs, rb, gs, gb, bs, bb, as, ab)) {}
};

// ---------------------------------------------------------------- texture units
// The texture state of the active texture unit.
class KIV7_AVX_API TextureBinding {
public:
    bool enabled2D = false;
    GLuint texture2D = 0;
    GLenum mag2D = GL_LINEAR, min2D = GL_LINEAR;
    bool enabledRect = false;
    GLuint textureRect = 0;
    GLenum magRect = GL_LINEAR, minRect = GL_LINEAR;
    GLenum envMode = GL_MODULATE;
    Color envColor{0, 0, 0, 0};

    TextureBinding() = default;
    virtual ~TextureBinding() = default;
    TextureBinding(const TextureBinding&) = default;
    TextureBinding& operator=(const TextureBinding&) = default;
    virtual void Apply() const;
    virtual void Retrieve();
    // Switches off every texture target of the active unit (bindings stay).
    static void Disable();
};

class Texture;

// One texture unit, with an optional texture (not owned) that Apply binds
// there.  The toolkit keeps a record of the active unit that every selection
// through these classes updates.
class KIV7_AVX_API TextureUnit {
public:
    GLenum unit = GL_TEXTURE0;
    const Texture* texture = nullptr;

    TextureUnit() = default;
    explicit TextureUnit(int index) : unit(GL_TEXTURE0 + index) {}
    TextureUnit(int index, const Texture& t) : unit(GL_TEXTURE0 + index), texture(&t) {}
    virtual ~TextureUnit() = default;
    TextureUnit(const TextureUnit&) = default;
    TextureUnit& operator=(const TextureUnit&) = default;
    operator int() const { return int(unit - GL_TEXTURE0); }
    static TextureUnit Current();
    // GL_MAX_TEXTURE_UNITS, read once (again while it reads 0).
    static int MaxUnits();
    // Selects the unit, then applies the texture's binding there.
    virtual void Apply() const;
    // The record of the active unit (no GL query).
    virtual void Retrieve();
    // Select the unit; with a texture, set its filters or wrap on its target.
    void ApplyNearest() const;
    void ApplyLinear() const;
    void ApplyClamp() const;
    void ApplyClampToEdge() const;
    // glMultiTexCoord2f on this unit (the unit is not selected).
    void TexCoord(const p2f& coordinate) const;

    static const TextureUnit Default;

private:
    friend class TextureUnits;
    void SetUnit() const;
};

class KIV7_AVX_API TextureUnits {
public:
    TextureUnit active;
    TextureBinding bindings[4];
    TextureMatrix matrices[4] = {TextureMatrix(false), TextureMatrix(false), TextureMatrix(false),
                                 TextureMatrix(false)};

    void Retrieve();
    void Apply() const;
    static void Disable();

    static const TextureUnits Default;
};

// ---------------------------------------------------------------- frame buffer and program records
class KIV7_AVX_API FrameBufferState {
public:
    GLuint frameBuffer = 0;
    FrameBufferState() = default;
    explicit FrameBufferState(GLuint name) : frameBuffer(name) {}
    // Binds the frame buffer (Unsupported without the entry point) and
    // records it as bound.
    void Apply() const;
    void Retrieve();
    static GLuint sCurrent;
};

// The program last made current through the toolkit.
KIV7_AVX_API GLuint& CurrentProgramRecord();

// The program in use, as a state value over the toolkit's record of it.
class KIV7_AVX_API ProgramState {
public:
    GLuint program = 0;
    ProgramState() = default;
    explicit ProgramState(GLuint name) : program(name) {}
    // glUseProgram only when the program differs from the record.
    void Apply() const;
    void Retrieve() { program = CurrentProgramRecord(); }
};

// ---------------------------------------------------------------- view and raster pushes
// Saves everything a render pass into a frame buffer changes: the matrix
// mode, the bound frame buffer, the viewport and the projection and
// model-view matrices; ends in model-view mode.  Restores in reverse order.
class KIV7_AVX_API PushView {
public:
    PushView() = default;
    PushView(const PushView&) = delete;
    PushView& operator=(const PushView&) = delete;

private:
    Push<MatrixMode> fMode;
    Push<FrameBufferState> fFrameBuffer;
    Push<Viewport> fViewport;
    PushProjectionMatrix fProjection;
    PushModelMatrix fModel;
};

// Draws at a point's eye-space position without the rotation and scale of the
// model-view matrix (or, without a point, with the identity).
class KIV7_AVX_API UnitScale : public PushModelMatrix {
public:
    UnitScale();
    explicit UnitScale(const p3f& point);
};

class KIV7_AVX_API Triangle {
public:
    void Draw() const;
};
KIV7_AVX_API extern Triangle sTriangle;

// Saves and neutralises every fixed-function setting that would alter pixels
// drawn into a texture: alpha test off, blending with GL_ONE, GL_ZERO and
// GL_FUNC_ADD, culling off, every fragment passing the depth test, lighting
// off, texturing off on units 0 to 3, no program.  The frame buffer is saved
// but not changed.  Restores in reverse order.
class KIV7_AVX_API PushRasterMode {
public:
    PushRasterMode();

private:
    Push<AlphaFunc> fAlpha;
    Push<BlendOp> fBlend;
    Push<CullFace> fCull;
    Push<DepthFunc> fDepth;
    Push<ParamLights> fLighting;
    Push<TextureUnits> fTextures;
    Push<FrameBufferState> fFrameBuffer;
    Push<ProgramState> fProgram;
};

// Clear the colour, depth or alpha content of the current frame buffer and
// leave every other GL setting as it was.
KIV7_AVX_API void ClearColorBuffer(const Color& colour);
KIV7_AVX_API void ClearDepthBuffer(float depth);
KIV7_AVX_API void ClearAlphaBuffer(float alpha);
KIV7_AVX_API void ClearAllBuffers(const Color& colour, float depth);

// ---------------------------------------------------------------- default state
// Applies the toolkit's default state to the current context, through the
// state classes, so that every shadow matches GL.
KIV7_AVX_API void SetDefault();

}  // namespace OGL_KIV7_AVX
