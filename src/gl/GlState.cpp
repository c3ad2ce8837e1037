/*
 * Sends fixed-function GL state through small value types and remembers what was sent. An Apply
 * typically passes the object's values to GL and copies the object into a static current record;
 * the matching Retrieve reads that record, though some, such as texture bindings and the per-term
 * lights, ask GL. Matrix changes are computed on the CPU in the record that MatrixMode selected,
 * then loaded whole. A direct GL call that changes the same setting leaves a record stale until
 * the next Apply. The records are statics without locks, so the code relies on staying on one
 * thread.
 */
#include "gl/GlState.h"
#include "gl/Texture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "gl/GlContext.h"
#include "gl/GlImage.h"
#include "gl/PixelFormats.h"

namespace OGL_KIV7_AVX {

namespace {
inline void Enable(GLenum capability, bool on) {
    if (on) glEnable(capability);
    else glDisable(capability);
}
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}  // namespace

// ---------------------------------------------------------------- Color
const Color Color::Default(1, 1, 1, 1);
const Color Color::White(1, 1, 1, 1);
const Color Color::Bright(1, 1, 1, 1);
const Color Color::Normal(1, 0, 0, 1);
const Color Color::Black(0, 0, 0, 1);
const Color Color::Red(1, 0, 0, 1);
const Color Color::Green(0, 1, 0, 1);
const Color Color::Blue(0, 0, 1, 1);
const Color Color::Yellow(1, 1, 0, 1);
const Color Color::Magenta(1, 0, 1, 1);
const Color Color::Cyan(0, 1, 1, 1);
const Color Color::DarkGray(0.2f, 0.2f, 0.2f, 1);
const Color Color::Gray(0.4f, 0.4f, 0.4f, 1);
const Color Color::LightGray(0.8f, 0.8f, 0.8f, 1);
const Color Color::LumaScale(0.3f, 0.59f, 0.11f, 1);
const Color Color::MaskRed(1, 0, 0, 0.5f);
const Color Color::BluishWhite(0.9f, 0.9f, 1, 1);
const Color Color::RedishWhite(1, 0.9f, 0.9f, 1);
const Color Color::Off(0, 0, 0, 0);
const Color Color::Transparent(0, 0, 0, 0);
Color Color::sCurrentColor(-1, -1, -1, -1);

// Takes red from the low byte, then green, then blue; higher bits are ignored and alpha is 1. For
// example 0xFF8000 gives red 0, green 128/255 or about 0.502, and blue 1.
Color::Color(unsigned long rgb) {
    const float k = 1.0f / 255.0f;
    uint32_t v = static_cast<uint32_t>(rgb);
    r = float(v & 0xFF) * k;
    g = float((v >> 8) & 0xFF) * k;
    b = float((v >> 16) & 0xFF) * k;
    a = 1.0f;
}

// The weights add up to 1 and alpha scales the sum, so white at alpha 0.5 gives 0.5.
float Color::Luma() const { return (0.587f * g + 0.114f * b + 0.299f * r) * a; }

Color Color::Clamp() const {
    // The test is negated so that NaN, which fails v >= 0, becomes 0.
    auto c = [](float v) { return !(v >= 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); };
    return Color(c(r), c(g), c(b), c(a));
}

Color Color::Min(const Color& o) const {
    return Color(o.r < r ? o.r : r, o.g < g ? o.g : g, o.b < b ? o.b : b, o.a < a ? o.a : a);
}
Color Color::Max(const Color& o) const {
    return Color(o.r > r ? o.r : r, o.g > g ? o.g : g, o.b > b ? o.b : b, o.a > a ? o.a : a);
}

// The draws are separate statements, so a given seed yields blue, green and red in a fixed order;
// as constructor arguments their order would be unspecified.
Color Color::Random() {
    const float k = 1.0f / 32767.0f;
    float blue = float(std::rand()) * k;
    float green = float(std::rand()) * k;
    float red = float(std::rand()) * k;
    return Color(red, green, blue, 1.0f);
}

// glColor4fv reads four floats from the address of r, so r, g, b and a must stay adjacent and in
// this order.
void Color::Apply() const {
    sCurrentColor = *this;
    glColor4fv(&r);
}
void Color::Retrieve() { *this = sCurrentColor; }

std::ostream& operator<<(std::ostream& os, const Color& c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

// ---------------------------------------------------------------- AlphaFunc
const AlphaFunc AlphaFunc::Default;
const AlphaFunc AlphaFunc::Always;
AlphaFunc AlphaFunc::sCurrent;

bool AlphaFunc::IsSupported() {
    static bool sIsSupported = true;
    return sIsSupported;
}
void AlphaFunc::Apply() const {
    if (!IsSupported()) return;
    glAlphaFunc(func, ref);
    Enable(GL_ALPHA_TEST, enable);
    sCurrent = *this;
}
void AlphaFunc::Retrieve() {
    if (IsSupported()) *this = sCurrent;
}
void AlphaFunc::DisableAlpha() { Always.Apply(); }

// ---------------------------------------------------------------- BlendFunc
const BlendFunc BlendFunc::Add(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
const BlendFunc BlendFunc::AlphaAdd(true, GL_SRC_ALPHA, GL_DST_ALPHA, GL_ONE, GL_ONE);
// With source alpha 0.25 the colour becomes 0.25 * source + 0.75 * destination, and alpha becomes
// 0.25 + 0.75 * destination alpha. The separate ONE keeps source alpha from being squared.
const BlendFunc BlendFunc::BlendOver(true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
// Draws behind what is there: destination alpha 1 leaves the pixel as it was, and destination
// alpha 0 lets the source through in full.
const BlendFunc BlendFunc::BlendUnder(true, GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
const BlendFunc BlendFunc::InvBlend(true, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE, GL_SRC_ALPHA);
const BlendFunc BlendFunc::Modulate(true, GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_SRC_COLOR);
const BlendFunc BlendFunc::Replace(false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
const BlendFunc BlendFunc::Invert(true, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_ZERO);
// Colour stays as it is and destination alpha is multiplied by source alpha: 0.5 over 0.8 leaves
// 0.4.
const BlendFunc BlendFunc::Mask(true, GL_ZERO, GL_ONE, GL_ZERO, GL_SRC_ALPHA);
const BlendFunc BlendFunc::ColorReplace(true, GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_COLOR);
const BlendFunc BlendFunc::Premultiply(true, GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO);
BlendFunc BlendFunc::sCurrent;

// Uses plain glBlendFunc when colour and alpha share their factors, so the separate entry point is
// needed only where they differ, as in BlendOver. The factors are sent even when enable is false.
void BlendFunc::Apply() const {
    if (srcRGB == srcAlpha && dstRGB == dstAlpha) {
        glBlendFunc(srcRGB, dstRGB);
    } else {
        Need(_glBlendFuncSeparate)(srcRGB, dstRGB, srcAlpha, dstAlpha);
    }
    Enable(GL_BLEND, enable);
    sCurrent = *this;
}
void BlendFunc::Retrieve() { *this = sCurrent; }
// Clears just the enable flag in the record, so a later Retrieve sees the last factors with
// blending off.
void BlendFunc::DisableBlend() {
    glDisable(GL_BLEND);
    sCurrent.enable = false;
}

// ---------------------------------------------------------------- BlendEquation, BlendColor, BlendOp
const BlendEquation BlendEquation::Add(true, GL_FUNC_ADD, GL_FUNC_ADD);
const BlendEquation BlendEquation::Subtract(true, GL_FUNC_SUBTRACT, GL_FUNC_SUBTRACT);
const BlendEquation BlendEquation::Min(true, GL_MIN, GL_MIN);
const BlendEquation BlendEquation::Max(true, GL_MAX, GL_MAX);
const BlendEquation BlendEquation::Default(false, GL_FUNC_ADD, GL_FUNC_ADD);
BlendEquation BlendEquation::sCurrent;

// This switches GL_BLEND, as BlendFunc and BlendColor do, but updates only its own record; the
// last of the three applied decides whether blending is on.
void BlendEquation::Apply() const {
    if (rgb == alpha) Need(_glBlendEquation)(rgb);
    else Need(_glBlendEquationSeparate)(rgb, alpha);
    Enable(GL_BLEND, enable);
    sCurrent = *this;
}
void BlendEquation::Retrieve() { *this = sCurrent; }

BlendColor BlendColor::sCurrent;

void BlendColor::Apply() const {
    Need(_glBlendColor)(color.r, color.g, color.b, color.a);
    Enable(GL_BLEND, enable);
    sCurrent = *this;
}
void BlendColor::Retrieve() { *this = sCurrent; }

namespace {
BlendOp MakeOp(bool funcEnable, GLenum s, GLenum d, GLenum sa, GLenum da, bool eqEnable, GLenum er, GLenum ea,
               const Color& c) {
    BlendOp op;
    op.func = BlendFunc(funcEnable, s, d, sa, da);
    op.equation = BlendEquation(eqEnable, er, ea);
    op.color = BlendColor(c, true);
    return op;
}
// Defined ahead of the BlendOp presets because objects in one source file are initialised in
// order, and MakeOp reads these while building them.
const Color kWhite(1, 1, 1, 1);
const Color kClear(0, 0, 0, 0);
}  // namespace

const BlendOp BlendOp::Default = MakeOp(false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, false, GL_FUNC_ADD, GL_FUNC_ADD, kClear);
const BlendOp BlendOp::Composite = MakeOp(true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true,
                                          GL_FUNC_ADD, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Additive =
    MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true, GL_FUNC_ADD, GL_FUNC_ADD, kWhite);
// GL ignores the blend factors for GL_MAX and GL_MIN, so colour is simply the larger component;
// the factors matter for alpha, which still adds as in Composite.
const BlendOp BlendOp::Lighten =
    MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true, GL_MAX, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Screen = MakeOp(true, GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true,
                                       GL_FUNC_ADD, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Max = MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true, GL_MAX, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Min = MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true, GL_MIN, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Darken =
    MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true, GL_MIN, GL_FUNC_ADD, kWhite);
// The reverse equation computes destination minus source, so 0.2 drawn on 0.7 leaves 0.5; alpha
// still adds.
const BlendOp BlendOp::Subtractive = MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true,
                                            GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Multiply =
    MakeOp(true, GL_ZERO, GL_SRC_COLOR, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true, GL_MAX, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Difference = MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, true,
                                           GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Replace = MakeOp(true, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO, true, GL_FUNC_ADD, GL_FUNC_ADD, kWhite);
const BlendOp BlendOp::Accumulate = MakeOp(true, GL_ONE, GL_ONE, GL_ONE, GL_ONE, true, GL_FUNC_ADD, GL_FUNC_ADD, kWhite);

// The three parts all set GL_BLEND, so their order matters: the colour comes last and its enable
// flag is the one GL keeps.
void BlendOp::Apply() const {
    func.Apply();
    equation.Apply();
    color.Apply();
}
void BlendOp::Retrieve() {
    func.Retrieve();
    equation.Retrieve();
    color.Retrieve();
}
void BlendOp::DisableBlend() { Default.Apply(); }

// ---------------------------------------------------------------- ClearColor, ColorMask
const ClearColor ClearColor::Default(Color(0, 0, 0, 0), 1.0f);
ClearColor ClearColor::sCurrent(Color(0, 0, 0, 0), 1.0f);

void ClearColor::Apply() const {
    glClearColor(color.r, color.g, color.b, color.a);
    glClearDepth(depth);
    sCurrent = *this;
}
void ClearColor::Retrieve() { *this = sCurrent; }

const ColorMask ColorMask::Default(1, 1, 1, 1);
const ColorMask ColorMask::AllChannels(1, 1, 1, 1);
const ColorMask ColorMask::NoAlpha(1, 1, 1, 0);
const ColorMask ColorMask::AlphaOnly(0, 0, 0, 1);
ColorMask ColorMask::sCurrent(1, 1, 1, 1);

void ColorMask::Apply() const {
    glColorMask(GLboolean(red & 0xFF), GLboolean(green & 0xFF), GLboolean(blue & 0xFF), GLboolean(alpha & 0xFF));
    sCurrent = *this;
}
void ColorMask::Retrieve() { *this = sCurrent; }

// ---------------------------------------------------------------- ColorMatrix
ColorMatrix ColorMatrix::sShadow;

// Each argument is the row of weights for one output channel, stored into a column-major array. If
// c0 is (0, 1, 0, 0), m[4] becomes 1 and output red takes input green.
ColorMatrix::ColorMatrix(const Color& c0, const Color& c1, const Color& c2, const Color& c3) {
    const Color* rows[4] = {&c0, &c1, &c2, &c3};
    for (int k = 0; k < 4; ++k) {
        const float* c = *rows[k];
        for (int i = 0; i < 4; ++i) m[4 * i + k] = double(c[i]);
    }
}

// glColorTable and the colour matrix both belong to GL's optional imaging subset, so a loaded
// pointer stands for the whole subset.
bool ColorMatrix::IsSupportedByGL() { return _glColorTable != nullptr; }

// The shadow is written before the support test so that Retrieve has the matrix even when GL
// cannot hold it.
void ColorMatrix::Apply() const {
    sShadow = *this;
    if (!IsSupportedByGL()) return;
    glMatrixMode(GL_COLOR);
    glLoadMatrixd(m);
    // GL_COLOR was selected without going through MatrixMode, so its record still names the
    // caller's mode. Leaving GL_COLOR selected would send later matrix loads to the wrong stack.
    glMatrixMode(MatrixMode::sCurrent);
}

void ColorMatrix::Retrieve() {
    if (IsSupportedByGL()) glGetDoublev(GL_COLOR_MATRIX, m);
    else *this = sShadow;
}

// Applies the matrix on the CPU, in place, to count pixels of four floats. Results aren't clamped,
// and a count of zero or less does nothing.
void ColorMatrix::ApplyToPixels(float* rgba, int count) const {
    float k[16];
    for (int i = 0; i < 16; ++i) k[i] = float(m[i]);
    for (int p = 0; p < count; ++p, rgba += 4) {
        // The input is copied first because each output channel needs all four original
        // components.
        float in[4] = {rgba[0], rgba[1], rgba[2], rgba[3]};
        for (int c = 0; c < 4; ++c) rgba[c] = k[c] * in[0] + k[4 + c] * in[1] + k[8 + c] * in[2] + k[12 + c] * in[3];
    }
}

// ---------------------------------------------------------------- ColorSpace, Opacity
struct ColorSpaceInit {
    // Builds the first record from explicit scales, since the default and type-based constructors
    // read sCurrent, which isn't set yet at that point.
    static ColorSpace Start() { return ColorSpace(ColorSpace::Raw{}, 1, 1, 1, 1); }
};
ColorSpace ColorSpace::sCurrent = ColorSpaceInit::Start();

ColorSpace::ColorSpace() { *this = sCurrent; }

// Scales full intensity to the white level within the range of the component type: with
// GL_UNSIGNED_SHORT and white 0x8000, f is 32768/65535, about 0.5, so a component of 1 is written
// to memory as 32768. Types not listed keep a factor of 1. The result is multiplied into the
// current scales, so nested settings compound.
ColorSpace::ColorSpace(unsigned type, int white) {
    float f = 1.0f;
    switch (type) {
        case GL_BYTE: f = float(white) * (1.0f / 127.0f); break;
        case GL_UNSIGNED_BYTE: f = float(white) * (1.0f / 255.0f); break;
        case GL_SHORT: f = float(white) * (1.0f / 32767.0f); break;
        case GL_UNSIGNED_SHORT: f = float(white) * (1.0f / 65535.0f); break;
        default: break;
    }
    red = f * sCurrent.red;
    green = f * sCurrent.green;
    blue = f * sCurrent.blue;
    alpha = f * sCurrent.alpha;
}

void ColorSpace::Apply() const {
    glPixelTransferf(GL_RED_SCALE, red);
    glPixelTransferf(GL_GREEN_SCALE, green);
    glPixelTransferf(GL_BLUE_SCALE, blue);
    glPixelTransferf(GL_ALPHA_SCALE, alpha);
    sCurrent = *this;
}
void ColorSpace::Retrieve() { *this = sCurrent; }

Opacity Opacity::sCurrent = Opacity(1.0f);

Opacity::Opacity() { value = sCurrent.value; }
// sCurrent is itself built in place through this constructor; the address test recognises that
// case and uses 1 instead of a value not yet set. Elsewhere opacities multiply: 0.5 inside a
// current 0.5 gives 0.25.
Opacity::Opacity(float x) { value = x * (&sCurrent == this ? 1.0f : sCurrent.value); }
// GL has one alpha scale, which ColorSpace and PixelTransfer also write; each type updates only
// its own record, so GL uses whichever was applied last.
void Opacity::Apply() const {
    glPixelTransferf(GL_ALPHA_SCALE, value);
    sCurrent = *this;
}
void Opacity::Retrieve() { *this = sCurrent; }

// ---------------------------------------------------------------- CullFace, DepthFunc
const CullFace CullFace::Default(0, GL_BACK);
const CullFace CullFace::Disable(0, GL_BACK);
const CullFace CullFace::CullBack(1, GL_BACK);
const CullFace CullFace::CullFront(1, GL_FRONT);
CullFace CullFace::sCurrent(0, GL_BACK);

void CullFace::Apply() const {
    glCullFace(mode);
    Enable(GL_CULL_FACE, enable);
    sCurrent = *this;
}
void CullFace::Retrieve() { *this = sCurrent; }
void CullFace::DisableCull() { Default.Apply(); }

const DepthFunc DepthFunc::Never(true, GL_NEVER);
const DepthFunc DepthFunc::Less(true, GL_LESS);
const DepthFunc DepthFunc::Equal(true, GL_EQUAL);
const DepthFunc DepthFunc::LessEqual(true, GL_LEQUAL);
const DepthFunc DepthFunc::Greater(true, GL_GREATER);
const DepthFunc DepthFunc::NotEqual(true, GL_NOTEQUAL);
const DepthFunc DepthFunc::GreaterEqual(true, GL_GEQUAL);
// With the depth test disabled GL also stops writing depth, so this preset leaves the depth buffer
// alone.
const DepthFunc DepthFunc::Always(false, GL_ALWAYS);
DepthFunc DepthFunc::sCurrent(false, GL_ALWAYS);

void DepthFunc::Apply() const {
    glDepthFunc(func);
    Enable(GL_DEPTH_TEST, enable);
    sCurrent = *this;
}
void DepthFunc::Retrieve() { *this = sCurrent; }
void DepthFunc::DisableDepth() {
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_DEPTH_TEST);
    sCurrent = DepthFunc(false, GL_ALWAYS);
}
// GL writes depth only while the test is enabled, so passing GL_ALWAYS here stores depth without
// rejecting any fragment by it. The depth mask isn't touched.
void DepthFunc::EnableWrite(unsigned f) {
    glDepthFunc(f);
    glEnable(GL_DEPTH_TEST);
    sCurrent = DepthFunc(true, f);
}

// ---------------------------------------------------------------- Matrix
Matrix Matrix::sCurrentModelView(true);
Matrix Matrix::sCurrentProjection(true);
Matrix Matrix::sCurrentTexture(true);
Matrix* Matrix::sCurrentMatrix = &Matrix::sCurrentModelView;

Matrix::Matrix(bool) { Initialize(); }
void Matrix::Initialize() { std::memcpy(m, kIdentity, sizeof m); }
// Compares bytes, not numbers: 0 and -0 count as different, and a NaN equals one with the same
// bits.
bool Matrix::operator==(const Matrix& other) const { return std::memcmp(m, other.m, sizeof m) == 0; }

namespace {
// Column-major product a * b, which transforms a vector by b first and then by a. The local array
// lets out share storage with an input, as operator*= and MultiplyCurrent rely on.
void Product(const float* a, const float* b, float* out) {
    float c[16];
    for (int col = 0; col < 4; ++col)
        for (int r = 0; r < 4; ++r)
            c[4 * col + r] = a[r] * b[4 * col] + a[4 + r] * b[4 * col + 1] + a[8 + r] * b[4 * col + 2] +
                             a[12 + r] * b[4 * col + 3];
    std::memcpy(out, c, sizeof c);
}
}  // namespace

Matrix& Matrix::operator*=(const Matrix& b) {
    Product(m, b.m, m);
    return *this;
}
Matrix Matrix::operator*(const Matrix& b) const {
    Matrix c(*this);
    return c *= b;
}
p4f Matrix::operator*(const p4f& v) const {
    return p4f(m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
               m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
               m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w);
}
// Treats the point as w = 1 and divides by the resulting w, so projection matrices work too. A w
// of 0 yields infinities or NaN.
p3f Matrix::operator*(const p3f& v) const {
    float k = 1.0f / (m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15]);
    return p3f((m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12]) * k, (m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13]) * k,
               (m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14]) * k);
}
// Loads into the stack that MatrixMode last selected. GL's mode and sCurrentMatrix must name the
// same stack, or one stack's record is loaded into another.
void Matrix::Apply() const {
    *sCurrentMatrix = *this;
    glLoadMatrixf(sCurrentMatrix->m);
}
void Matrix::Multiply() const {
    *sCurrentMatrix *= *this;
    glLoadMatrixf(sCurrentMatrix->m);
}

// Multiplies on the right of the current matrix and loads the whole result. The newest operation
// therefore reaches a point first: Translate followed by Scale scales the point before moving it.
void Matrix::MultiplyCurrent(const float* op) {
    Product(sCurrentMatrix->m, op, sCurrentMatrix->m);
    glLoadMatrixf(sCurrentMatrix->m);
}

void Matrix::LoadIdentity() {
    sCurrentMatrix->Initialize();
    glLoadMatrixf(sCurrentMatrix->m);
}

void Matrix::Translate(float x, float y, float z) {
    // The static array keeps its identity entries between calls; the entries that vary are all set
    // again below.
    static float op[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    op[12] = x;
    op[13] = y;
    op[14] = z;
    MultiplyCurrent(op);
}

void Matrix::Scale(float x, float y, float z) {
    static float op[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    op[0] = x;
    op[5] = y;
    op[10] = z;
    MultiplyCurrent(op);
}

// Builds the axis-angle rotation matrix; the factor is pi / 180. The axis must have length 1, as
// it isn't normalised here. For 90 degrees about z, op[1] is 1 and op[4] is -1, so (1, 0, 0) turns
// to (0, 1, 0).
void Matrix::GLRotate(float degrees, float x, float y, float z) {
    static float op[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float a = degrees * 0.017453292f;
    float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    op[0] = t * x * x + c;
    op[1] = t * x * y + s * z;
    op[2] = t * x * z - s * y;
    op[4] = t * x * y - s * z;
    op[5] = t * y * y + c;
    op[6] = t * y * z + s * x;
    op[8] = t * x * z + s * y;
    op[9] = t * y * z - s * x;
    op[10] = t * z * z + c;
    MultiplyCurrent(op);
}

// Angles are in degrees, with y and z turning about negated axes. Angles within 1e-7 of 0 are
// skipped, which avoids a multiply and a load. The order names the calls from left to right; since
// each multiplies on the right, XYZ turns a point about z first and x last.
void Matrix::Rotate(float x, float y, float z, RotationOrder order) {
    auto rx = [&] { if (std::fabs(x) > 1e-7f) GLRotate(x, 1, 0, 0); };
    auto ry = [&] { if (std::fabs(y) > 1e-7f) GLRotate(y, 0, -1, 0); };
    auto rz = [&] { if (std::fabs(z) > 1e-7f) GLRotate(z, 0, 0, -1); };
    switch (order) {
        case XYZ: rx(); ry(); rz(); break;
        case ZXY: rz(); rx(); ry(); break;
        case YZX: ry(); rz(); rx(); break;
        case XZY: rx(); rz(); ry(); break;
        case ZYX: rz(); ry(); rx(); break;
        case YXZ: ry(); rx(); rz(); break;
    }
}

// Maps the box to -1..1 on each axis. For l = 0 and r = 640, op[0] is 0.003125 and op[12] is -1,
// so x = 640 lands on 1. Opposite sides must differ, or the divisions are by zero.
void Matrix::Ortho(float l, float r, float b, float t, float n, float f) {
    static float op[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    op[0] = 2.0f / (r - l);
    op[5] = 2.0f / (t - b);
    op[10] = -2.0f / (f - n);
    op[12] = -(r + l) / (r - l);
    op[13] = -(t + b) / (t - b);
    op[14] = -(f + n) / (f - n);
    MultiplyCurrent(op);
}

// Here n and f are positive distances along -z. op[11] = -1 makes w equal to -z, which gives the
// perspective divide. With n = 1 and f = 3, op[10] is -2 and op[14] is -3: z = -1 gives -1 / 1 =
// -1 and z = -3 gives 3 / 3 = 1.
void Matrix::Frustum(float l, float r, float b, float t, float n, float f) {
    static float op[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    op[0] = 2.0f * n / (r - l);
    op[5] = 2.0f * n / (t - b);
    op[8] = (r + l) / (r - l);
    op[9] = (t + b) / (t - b);
    op[10] = -(f + n) / (f - n);
    op[11] = -1.0f;
    op[14] = -2.0f * f * n / (f - n);
    op[15] = 0.0f;
    MultiplyCurrent(op);
}

void Matrix::MultMatrix(const m44f& other) {
    m44f copy(other);
    MultiplyCurrent(copy.float4x4());
}

// Spells the order backwards. An inverse rotation needs this along with negated angles, since
// inverting a product reverses its factors.
RotationOrder Matrix::ReverseRotationOrder(RotationOrder order) {
    switch (order) {
        case XYZ: return ZYX;
        case ZYX: return XYZ;
        case ZXY: return YXZ;
        case YXZ: return ZXY;
        case YZX: return XZY;
        case XZY: return YZX;
    }
    return order;
}

std::ostream& operator<<(std::ostream& os, const Matrix& m) {
    for (int r = 0; r < 4; ++r)
        os << "\n    " << m.m[r] << "," << m.m[4 + r] << "," << m.m[8 + r] << "," << m.m[12 + r];
    return os;
}

// ---------------------------------------------------------------- MatrixMode
const MatrixMode MatrixMode::ModelView(GL_MODELVIEW);
const MatrixMode MatrixMode::Projection(GL_PROJECTION);
const MatrixMode MatrixMode::Texture(GL_TEXTURE);
GLenum MatrixMode::sCurrent = GL_MODELVIEW;

// Moves GL's mode and the record pointer together, the pairing that Matrix depends on. A mode
// other than these three leaves sCurrentMatrix where it was.
void MatrixMode::Apply() const {
    glMatrixMode(mode);
    if (mode == GL_MODELVIEW) Matrix::sCurrentMatrix = &Matrix::sCurrentModelView;
    else if (mode == GL_PROJECTION) Matrix::sCurrentMatrix = &Matrix::sCurrentProjection;
    else if (mode == GL_TEXTURE) Matrix::sCurrentMatrix = &Matrix::sCurrentTexture;
    sCurrent = mode;
}
void MatrixMode::Retrieve() { mode = sCurrent; }

// ---------------------------------------------------------------- matrix values
template <GLenum Mode>
const MatrixValue<Mode> MatrixValue<Mode>::Identity(true);

template <GLenum Mode>
MatrixValue<Mode>::MatrixValue(bool) {
    std::memcpy(m, kIdentity, sizeof m);
}

// Loads the value into its own stack whatever mode is active, then returns to the former mode so
// the caller's next matrix call still lands where it expects.
template <GLenum Mode>
void MatrixValue<Mode>::Apply() const {
    GLenum previous = MatrixMode::sCurrent;
    MatrixMode(Mode).Apply();
    std::memcpy(Matrix::sCurrentMatrix->m, m, sizeof m);
    glLoadMatrixf(Matrix::sCurrentMatrix->m);
    MatrixMode(previous).Apply();
}

// Model-view and projection come from the records. The texture matrix is asked of GL because each
// texture unit has its own, while sCurrentTexture is a single record.
template <GLenum Mode>
void MatrixValue<Mode>::Retrieve() {
    if constexpr (Mode == GL_MODELVIEW) std::memcpy(m, Matrix::sCurrentModelView.m, sizeof m);
    else if constexpr (Mode == GL_PROJECTION) std::memcpy(m, Matrix::sCurrentProjection.m, sizeof m);
    else glGetFloatv(GL_TEXTURE_MATRIX, m);
}

template <GLenum Mode>
void MatrixValue<Mode>::Retrieve(m44f& out) {
    float v[16];
    glGetFloatv(Mode == GL_MODELVIEW ? GL_MODELVIEW_MATRIX : Mode == GL_PROJECTION ? GL_PROJECTION_MATRIX
                                                                                   : GL_TEXTURE_MATRIX,
                v);
    out.set(v, false);
}

// The template bodies live in this source file, so another mode would need its instantiation here.
template class MatrixValue<GL_MODELVIEW>;
template class MatrixValue<GL_PROJECTION>;
template class MatrixValue<GL_TEXTURE>;

// ---------------------------------------------------------------- Viewport
Viewport Viewport::sCurrent;

Viewport::Viewport(int x_, int y_, int w, int h) : x(x_), y(y_), width(float(w)), height(float(h)) {
    ComputeWindow();
}

// Builds the matrix from normalised device coordinates to window pixels, with depth going to 0..1.
// For Viewport(10, 20, 640, 480), window[0] is 320 and window[12] is 330, so x = -1 lands on 10
// and x = 1 on 650.
void Viewport::ComputeWindow() {
    std::memcpy(window, kIdentity, sizeof window);
    window[0] = width * 0.5f;
    window[5] = height * 0.5f;
    window[10] = 0.5f;
    window[12] = width * 0.5f + float(x);
    window[13] = height * 0.5f + float(y);
    window[14] = 0.5f;
}

void Viewport::Apply() const {
    glViewport(x, y, GLsizei(width), GLsizei(height));
    sCurrent = *this;
}

void Viewport::Retrieve() {
    *this = sCurrent;
    ComputeWindow();
}

// Sets up drawing in pixel units with the origin at the lower left. The viewport takes the sizes
// cut to whole numbers while Ortho uses them as given, and neither may be 0. Model-view is left as
// the active mode.
void RasterProjection(float width, float height) {
    Viewport(0, 0, int(width), int(height)).Apply();
    MatrixMode::Projection.Apply();
    Matrix::LoadIdentity();
    Matrix::Ortho(0, width, 0, height, -1, 1);
    MatrixMode::ModelView.Apply();
    Matrix::LoadIdentity();
}

// ---------------------------------------------------------------- Random
Random::operator int() {
    // A linear congruential step in unsigned arithmetic, where overflow wraps; signed overflow
    // would be undefined. State 1 becomes 1103527590, and its bits 16 to 30 give 16838. The low
    // bits are left out because they repeat with short periods.
    uint32_t s = static_cast<uint32_t>(state) * 1103515245u + 12345u;
    state = static_cast<int32_t>(s);
    return int((s >> 16) & 0x7FFF);
}
Random::operator float() { return float(int(*this)) * (1.0f / 32767.0f); }

// ---------------------------------------------------------------- LightModel, Material
const LightModel LightModel::Default;
LightModel LightModel::sCurrent;

void LightModel::Apply() const {
    sCurrent = *this;
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GLint(colorControl));
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GLint(localViewer));
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GLint(twoSided));
}
void LightModel::Retrieve() { *this = sCurrent; }

const Material Material::Default;
Material Material::sCurrent;

Material::Material(const Color& ambient, const Color& diffuse, const Color& specular, const Color& emission,
                   float shininess) {
    for (Face* f : {&front, &back}) {
        f->ambient = ambient;
        f->diffuse = diffuse;
        f->specular = specular;
        f->emission = emission;
        f->shininess = shininess;
    }
}

void Material::Apply() const {
    const Face* faces[2] = {&front, &back};
    const GLenum sides[2] = {GL_FRONT, GL_BACK};
    for (int i = 0; i < 2; ++i) {
        const Face& f = *faces[i];
        glMaterialfv(sides[i], GL_AMBIENT, f.ambient);
        glMaterialfv(sides[i], GL_DIFFUSE, f.diffuse);
        glMaterialfv(sides[i], GL_SPECULAR, f.specular);
        glMaterialfv(sides[i], GL_EMISSION, f.emission);
        glMaterialfv(sides[i], GL_SHININESS, &f.shininess);
        glMaterialfv(sides[i], GL_COLOR_INDEXES, f.indexes);
    }
    sCurrent = *this;
}
void Material::Retrieve() { *this = sCurrent; }

// ---------------------------------------------------------------- texture units
void TextureBinding::Apply() const {
    // A name that is no longer a texture is replaced by 0, because binding it could create a new
    // empty texture under that name. The filters then go to whatever object is bound, the default
    // texture 0 included.
    auto bind = [](GLenum target, bool enabled, GLuint name, GLenum mag, GLenum min) {
        Enable(target, enabled);
        glBindTexture(target, (name != 0 && glIsTexture(name)) ? name : 0);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(mag));
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(min));
    };
    bind(GL_TEXTURE_2D, enabled2D, texture2D, mag2D, min2D);
    bind(GL_TEXTURE_RECTANGLE, enabledRect, textureRect, magRect, minRect);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(envMode));
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor);
}

// Works on the active unit and asks GL directly; the filters belong to the bound texture object,
// so they're read through its target.
void TextureBinding::Retrieve() {
    GLboolean on = GL_FALSE;
    GLint v = 0;
    glGetBooleanv(GL_TEXTURE_2D, &on);
    enabled2D = on;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &v);
    texture2D = GLuint(v);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    mag2D = GLenum(v);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
    min2D = GLenum(v);
    glGetBooleanv(GL_TEXTURE_RECTANGLE, &on);
    enabledRect = on;
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &v);
    textureRect = GLuint(v);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, &v);
    magRect = GLenum(v);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, &v);
    minRect = GLenum(v);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    envMode = GLenum(v);
    glGetTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, envColor);
}

namespace {
GLenum sCurrentUnit = GL_TEXTURE0;
TextureUnits MakeDefaultUnits() {
    TextureUnits units;
    for (TextureMatrix& m : units.matrices) std::memset(m.m, 0, sizeof m.m);
    return units;
}
}  // namespace

const TextureUnit TextureUnit::Default;
const TextureUnits TextureUnits::Default = MakeDefaultUnits();

TextureUnit TextureUnit::Current() {
    TextureUnit u;
    u.unit = sCurrentUnit;
    return u;
}
// Cached after the first query that yields a nonzero number; while the result is 0 the query is
// repeated.
int TextureUnit::MaxUnits() {
    static GLint sMax = 0;
    if (sMax == 0) glGetIntegerv(GL_MAX_TEXTURE_UNITS, &sMax);
    return int(sMax);
}
// GL keeps separate active units for texture state and for client coordinate arrays, so both are
// switched together.
void TextureUnit::SetUnit() const {
    auto active = Need(_glActiveTexture);
    auto client = Need(_glClientActiveTexture);
    active(unit);
    client(unit);
    sCurrentUnit = unit;
}
void TextureUnit::Apply() const {
    SetUnit();
    if (texture) texture->Apply();
}
void TextureUnit::Retrieve() {
    unit = sCurrentUnit;
    texture = nullptr;
}

void TextureUnits::Retrieve() {
    // Taken before the loop because SetUnit overwrites the record of the active unit.
    TextureUnit remembered = TextureUnit::Current();
    for (int i = 0; i < 4; ++i) {
        TextureUnit(i).SetUnit();
        bindings[i].Retrieve();
        glGetFloatv(GL_TEXTURE_MATRIX, matrices[i].m);
    }
    active = remembered;
    active.Apply();
}

// The unit is chosen before its binding and matrix since both act on the active one; the
// remembered unit comes last so the loop's final unit isn't left active.
void TextureUnits::Apply() const {
    for (int i = 0; i < 4; ++i) {
        TextureUnit(i).SetUnit();
        bindings[i].Apply();
        matrices[i].Apply();
    }
    active.Apply();
}

void TextureUnits::Disable() { Default.Apply(); }

// ---------------------------------------------------------------- frame buffer and program records
GLuint FrameBufferState::sCurrent = 0;

void FrameBufferState::Apply() const {
    Need(_glBindFramebufferEXT)(GL_FRAMEBUFFER_EXT, frameBuffer);
    sCurrent = frameBuffer;
}
void FrameBufferState::Retrieve() { frameBuffer = sCurrent; }

// Returns a reference so that callers update the record in place. ProgramState skips glUseProgram
// when the record matches, so a direct glUseProgram must also be written here.
GLuint& CurrentProgramRecord() {
    static GLuint sProgram = 0;
    return sProgram;
}

// ---------------------------------------------------------------- SetDefault
void SetDefault() {
    AlphaFunc::Default.Apply();
    BlendOp::Default.func.Apply();
    BlendOp::Default.equation.Apply();
    BlendOp::Default.color.Apply();
    ClearColor::Default.Apply();
    Color::Default.Apply();
    ColorMask::Default.Apply();
    CullFace::Default.Apply();
    LightModel::Default.Apply();
    Material::Default.Apply();
    TextureUnits::Default.Apply();
    // The identity below acts on the active unit alone, so the unit is selected first.
    TextureUnit::Default.Apply();
    TextureMatrix::Identity.Apply();
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisable(GL_DITHER);
    // Brings normals back to length 1 after the model-view transform, so scaling doesn't change
    // the brightness of lit surfaces.
    glEnable(GL_NORMALIZE);
    glFrontFace(GL_CCW);
    ProjectionMatrix::Identity.Apply();
    ModelMatrix::Identity.Apply();
}

}  // namespace OGL_KIV7_AVX

namespace OGL_KIV7_AVX {

// ---------------------------------------------------------------- per-term lights
namespace {
inline void EnableCap(GLenum capability, bool on) {
    if (on) glEnable(capability);
    else glDisable(capability);
}
inline bool IsOn(GLenum capability) {
    GLboolean v = GL_FALSE;
    glGetBooleanv(capability, &v);
    return v == GL_TRUE;
}
}  // namespace

// Each light term is sent on its own, yet each also sets the switch of light N and the global
// GL_LIGHTING, so the last term applied decides both. The ParamLights record isn't updated.
template <int N>
void AmbientLight<N>::Apply() const {
    glLightfv(GL_LIGHT0 + N, GL_AMBIENT, color);
    EnableCap(GL_LIGHT0 + N, lightEnabled);
    EnableCap(GL_LIGHTING, lightingEnabled);
}
template <int N>
void AmbientLight<N>::Retrieve() {
    glGetLightfv(GL_LIGHT0 + N, GL_AMBIENT, color);
    lightEnabled = IsOn(GL_LIGHT0 + N);
    lightingEnabled = IsOn(GL_LIGHTING);
}
template <int N>
void DiffuseLight<N>::Apply() const {
    glLightfv(GL_LIGHT0 + N, GL_DIFFUSE, color);
    EnableCap(GL_LIGHT0 + N, lightEnabled);
    EnableCap(GL_LIGHTING, lightingEnabled);
}
template <int N>
void DiffuseLight<N>::Retrieve() {
    glGetLightfv(GL_LIGHT0 + N, GL_DIFFUSE, color);
    lightEnabled = IsOn(GL_LIGHT0 + N);
    lightingEnabled = IsOn(GL_LIGHTING);
}
template <int N>
void SpotLight<N>::Apply() const {
    const GLenum light = GL_LIGHT0 + N;
    glLightfv(light, GL_SPECULAR, specular);
    // GL transforms position and direction by the model-view matrix in force now and hands them
    // back in eye space. Retrieved values therefore go back unchanged only under an identity
    // model-view.
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_SPOT_CUTOFF, &cutoff);
    glLightfv(light, GL_SPOT_DIRECTION, direction);
    glLightfv(light, GL_SPOT_EXPONENT, &exponent);
    glLightfv(light, GL_QUADRATIC_ATTENUATION, &quadraticAttenuation);
    EnableCap(light, lightEnabled);
    EnableCap(GL_LIGHTING, lightingEnabled);
}
template <int N>
void SpotLight<N>::Retrieve() {
    const GLenum light = GL_LIGHT0 + N;
    glGetLightfv(light, GL_SPECULAR, specular);
    glGetLightfv(light, GL_POSITION, position);
    glGetLightfv(light, GL_SPOT_CUTOFF, &cutoff);
    glGetLightfv(light, GL_SPOT_DIRECTION, direction);
    glGetLightfv(light, GL_SPOT_EXPONENT, &exponent);
    glGetLightfv(light, GL_QUADRATIC_ATTENUATION, &quadraticAttenuation);
    lightEnabled = IsOn(light);
    lightingEnabled = IsOn(GL_LIGHTING);
}

#define KIV_LIGHTS(N)                 \
    template class AmbientLight<N>;   \
    template class DiffuseLight<N>;   \
    template class SpotLight<N>;
KIV_LIGHTS(0)
KIV_LIGHTS(1)
KIV_LIGHTS(2)
KIV_LIGHTS(3)
KIV_LIGHTS(4)
KIV_LIGHTS(5)
KIV_LIGHTS(6)
KIV_LIGHTS(7)
#undef KIV_LIGHTS

void SimpleLight::Apply() const {
    // Diffuse comes last, so its enable flags stand if they differ from those of ambient.
    color.Apply();
    ambient.Apply();
    diffuse.Apply();
}
void SimpleLight::Retrieve() {
    diffuse.Retrieve();
    ambient.Retrieve();
    color = Color::sCurrentColor;
}

// ---------------------------------------------------------------- ParamLights, ParamLight
bool ParamLights::sCurrent = false;
void ParamLights::Apply() const {
    EnableCap(GL_LIGHTING, enabled);
    sCurrent = enabled;
}
void ParamLights::Retrieve() { enabled = sCurrent; }
void ParamLights::EnableLights() {
    glEnable(GL_LIGHTING);
    sCurrent = true;
}
void ParamLights::DisableLights() {
    glDisable(GL_LIGHTING);
    sCurrent = false;
}

ParamLight ParamLight::sCurrent[8] = {ParamLight(0), ParamLight(1), ParamLight(2), ParamLight(3),
                                      ParamLight(4), ParamLight(5), ParamLight(6), ParamLight(7)};

// Leaves the light number alone. The position has w = 1, so it is a point and not a direction; a
// distance of 100 puts it at z = -200. Apply doesn't look at ambientOn or spotOn, which take
// effect through ApplyCustom.
void ParamLight::SetDefaults(int distance, int) {
    enabled = true;
    ambientOn = true;
    spotOn = false;
    flagA = true;
    flagB = false;
    ambient = Color(0, 0, 0, 1);
    diffuse = Color(1, 1, 1, 1);
    specular = Color(0, 0, 0, 0);
    position = p4f(0, 0, float(-2 * distance), 1);
    quadraticAttenuation = 64000.0f;
    floatA = 0.001f;
    floatB = 0;
    constantAttenuation = 1;
    linearAttenuation = 0;
    spotExponent = 0;
    spotCutoff = 90;
}

void ParamLight::Apply() const {
    EnableCap(light, enabled);
    glLightfv(light, GL_AMBIENT, ambient);
    glLightfv(light, GL_DIFFUSE, diffuse);
    glLightfv(light, GL_SPECULAR, specular);
    glLightfv(light, GL_POSITION, position);
    glLightfv(light, GL_SPOT_DIRECTION, spotDirection);
    glLightf(light, GL_SPOT_EXPONENT, spotExponent);
    glLightf(light, GL_SPOT_CUTOFF, spotCutoff);
    glLightf(light, GL_CONSTANT_ATTENUATION, constantAttenuation);
    glLightf(light, GL_LINEAR_ATTENUATION, linearAttenuation);
    glLightf(light, GL_QUADRATIC_ATTENUATION, quadraticAttenuation);
    // Unsigned subtraction turns a value below GL_LIGHT0 into a large number, so one comparison
    // guards both ends of the array.
    unsigned index = light - GL_LIGHT0;
    if (index < 8) sCurrent[index] = *this;
    // Runs after the record is stored because it scans the records, this light's included.
    ApplyLighting();
}

// Adjusts the object before applying it, although the method is const: the changes stay in the
// object and go into the record. A cutoff of 180 makes the light shine in all directions. With
// constant 1 and linear 0, attenuation is 1 / (1 + q * d * d), so q = 0.01 at distance 10 halves
// the light.
void ParamLight::ApplyCustom() const {
    if (!ambientOn) ambient = Color(0, 0, 0, 0);
    if (!spotOn) {
        spotExponent = 0;
        spotCutoff = 180;
    }
    constantAttenuation = 1;
    linearAttenuation = 0;
    Apply();
}

void ParamLight::Retrieve() {
    unsigned index = light - GL_LIGHT0;
    if (index < 8) *this = sCurrent[index];
}

// GL_LIGHTING is global, so it stays on while at least one recorded light is enabled and goes off
// with the last.
void ParamLight::ApplyLighting() {
    bool any = false;
    for (const ParamLight& l : sCurrent) any = any || l.enabled;
    if (any) ParamLights::EnableLights();
    else ParamLights::DisableLights();
}

// ---------------------------------------------------------------- ColorMaterial, ColorScale
ColorMaterial::ColorMaterial(const Color& c, const Color& diffuse)
    : color(c), material(c, diffuse, Color(0, 0, 0, 0), Color(0, 0, 0, 0), 0) {}
const ColorMaterial ColorMaterial::Default;

void ColorMaterial::Apply() const {
    color.Apply();
    material.Apply();
}
void ColorMaterial::Retrieve() {
    color = Color::sCurrentColor;
    material = Material::sCurrent;
}

void ColorScale::Apply() const {
    material.Apply();
    blend.Apply();
}
void ColorScale::Retrieve() {
    material.Retrieve();
    blend.Retrieve();
}

// ---------------------------------------------------------------- pixel storage and transfer
PixelPack PixelPack::sCurrent;
PixelUnpack PixelUnpack::sCurrent;
PixelStore PixelStore::sCurrent;
PixelTransfer PixelTransfer::sCurrent;

// Gives the row length in pixels, as GL wants, from the row size in bytes: 416 bytes at 32 bits
// per pixel is 416 / 4 = 104, whatever the image width. An invalid image, or a depth under 8 bits
// that would divide by zero, keeps the default row length and height; the skips are set in any
// case.
ImageRowLayout::ImageRowLayout(const XIImage* image, int sp, int sr) : skipPixels(sp), skipRows(sr) {
    if (!IsValid(image)) return;
    const int bytesPerPixel = image->GetBitDepth() / 8;
    if (bytesPerPixel == 0) return;
    rowLength = image->GetRowBytes() / bytesPerPixel;
    imageHeight = image->GetHeight();
}

void PixelPack::Apply() const {
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, imageHeight);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    sCurrent = *this;
}
void PixelPack::Retrieve() { *this = sCurrent; }

void PixelUnpack::Apply() const {
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, imageHeight);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    sCurrent = *this;
}
void PixelUnpack::Retrieve() { *this = sCurrent; }

// Writes four of the settings PixelUnpack writes, but not the image height, and updates only its
// own record, so PixelUnpack's record doesn't see the change.
void PixelStore::Apply() const {
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skipRows);
    sCurrent = *this;
}
void PixelStore::Retrieve() { *this = sCurrent; }

// Places the new scale and bias after the current ones: rs * (scale * v + bias) + rb. With current
// scale 2 and bias 0.1, a new scale 0.5 and bias 0.2 give scale 1 and bias 0.25.
PixelTransfer::PixelTransfer(float rs, float rb, float gs, float gb, float bs, float bb, float as, float ab) {
    const PixelTransfer& c = sCurrent;
    redScale = rs * c.redScale;
    redBias = rs * c.redBias + rb;
    greenScale = gs * c.greenScale;
    greenBias = gs * c.greenBias + gb;
    blueScale = bs * c.blueScale;
    blueBias = bs * c.blueBias + bb;
    alphaScale = as * c.alphaScale;
    alphaBias = as * c.alphaBias + ab;
}

void PixelTransfer::Apply() const {
    glPixelTransferf(GL_RED_SCALE, redScale);
    glPixelTransferf(GL_RED_BIAS, redBias);
    glPixelTransferf(GL_GREEN_SCALE, greenScale);
    glPixelTransferf(GL_GREEN_BIAS, greenBias);
    glPixelTransferf(GL_BLUE_SCALE, blueScale);
    glPixelTransferf(GL_BLUE_BIAS, blueBias);
    glPixelTransferf(GL_ALPHA_SCALE, alphaScale);
    glPixelTransferf(GL_ALPHA_BIAS, alphaBias);
    sCurrent = *this;
}
void PixelTransfer::Retrieve() { *this = sCurrent; }

// ---------------------------------------------------------------- program, view and raster pushes
void ProgramState::Apply() const {
    if (program != CurrentProgramRecord()) {
        Need(_glUseProgram)(program);
        CurrentProgramRecord() = program;
    }
}

UnitScale::UnitScale() {
    MatrixMode::ModelView.Apply();
    Matrix::LoadIdentity();
}

// Puts the origin at the given point but drops the saved matrix's rotation and scale. The point is
// carried through the saved matrix, with the divide by w, and only the result is used as a
// translation, so what is drawn next keeps its own size and orientation. The point's w must not be
// 0.
UnitScale::UnitScale(const p3f& point) {
    const float* m = Saved().m;
    float x = point.x, y = point.y, z = point.z;
    float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    float k = 1.0f / w;
    float X = (x * m[0] + y * m[4] + z * m[8] + m[12]) * k;
    float Y = (x * m[1] + y * m[5] + z * m[9] + m[13]) * k;
    float Z = (x * m[2] + y * m[6] + z * m[10] + m[14]) * k;
    MatrixMode::ModelView.Apply();
    Matrix::LoadIdentity();
    Matrix::Translate(X, Y, Z);
}

Triangle sTriangle;

void Triangle::Draw() const {
    // The vertices run counter-clockwise, the front side under glFrontFace(GL_CCW). Texture
    // coordinates stop 0.0001 short of the texture's edges.
    glBegin(GL_TRIANGLES);
    glNormal3f(0, 0, 1);
    glTexCoord2f(0.0001f, 0.9999f);
    glVertex2f(-0.5f, 1);
    glTexCoord2f(0.4999f, 0.0001f);
    glVertex2f(0, -1);
    glTexCoord2f(0.9999f, 0.9999f);
    glVertex2f(0.5f, 1);
    glEnd();
}

PushRasterMode::PushRasterMode() {
    AlphaFunc::DisableAlpha();
    BlendOp::Default.func.Apply();
    BlendOp::Default.equation.Apply();
    BlendOp::Default.color.Apply();
    CullFace::Default.Apply();
    // Enabled with GL_ALWAYS so that no fragment fails the test while depth can still be written;
    // the record is set by hand because these calls bypass DepthFunc::Apply.
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    DepthFunc::sCurrent = DepthFunc(true, GL_ALWAYS);
    ParamLights::DisableLights();
    TextureUnits::Default.Apply();
    ProgramState(0).Apply();
}

void ClearColorBuffer(const Color& c) {
    // The pushed group holds the clear colour, so the pop brings it back and ClearColor's record
    // needs no update. The colour mask in force still limits what is cleared.
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glClearColor(c.r, c.g, c.b, c.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

void ClearDepthBuffer(float depth) {
    glPushAttrib(GL_DEPTH_BUFFER_BIT);
    glClearDepth(depth);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    // glClear obeys the depth mask, so with writes off the clear would do nothing.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
}

void ClearAlphaBuffer(float alpha) {
    // The alpha-only mask is applied before the push, so the pop brings that mask back; the
    // remembered one is applied last to restore both GL and the record.
    ColorMask remembered = ColorMask::sCurrent;
    ColorMask::AlphaOnly.Apply();
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
    remembered.Apply();
}

// Both groups are pushed, so the clear values, depth test and depth mask return after the single
// glClear.
void ClearAllBuffers(const Color& c, float depth) {
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(c.r, c.g, c.b, c.a);
    glClearDepth(depth);
    glDepthFunc(GL_ALWAYS);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPopAttrib();
}

}  // namespace OGL_KIV7_AVX
