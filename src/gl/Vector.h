// Small single-precision value types of the GL toolkit: the vectors p2f, p3f
// and p4f, the matrices m33f and m44f, and the rotation orders.
//
// Storage and reading conventions.
//  - m33f: nine floats; element 3r + c is row r, column c.  The product,
//    transform3f and p3f * m33f treat the vector as a column on the right.
//  - m44f: sixteen floats in the order glLoadMatrixf reads.  The product,
//    translate, ortho, frustum, operator+ and get_current_gl read element
//    4c + r as row r, column c (translation in 12, 13, 14); transform3f, the
//    constructor from an m33f and a p3f, and operator+= read group i as row i
//    (translation in 3, 7, 11).
//  - Between the two, triple i of an m33f is elements 4i..4i+2 of an m44f.
// Angles are in degrees.  Vector equality uses a tolerance of 0.0001 per
// component.  Nothing here reports an error.
#pragma once
#include <iosfwd>

#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

class m33f;
class m44f;
class p3f;
class p4f;

// The six orders in which three axis angles are applied; the values are part
// of the interface.
enum RotationOrder { XYZ = 0, ZXY = 1, YZX = 2, XZY = 3, ZYX = 4, YXZ = 5 };

class KIV7_AVX_API p2f {
public:
    float x = 0, y = 0;

    p2f() = default;
    p2f(float x_, float y_) : x(x_), y(y_) {}
    p2f& set(float x_, float y_) { x = x_; y = y_; return *this; }
    void reset() { x = y = 0; }

    operator float*() { return &x; }
    operator const float*() const { return &x; }
    float* asfloat() { return &x; }
    const float* asfloat() const { return &x; }
    float& operator[](int i) { return i == 1 ? y : x; }
    float operator[](int i) const { return i == 1 ? y : x; }

    float sqlength() const { return x * x + y * y; }
    float length() const;
    float dot(const p2f& v) const { return x * v.x + y * v.y; }
    p2f normalize() const;
    float rad(const p2f& v) const;
    float deg(const p2f& v) const;
    p2f minimum(const p2f& v) const;
    p2f maximum(const p2f& v) const;
    p2f& UnitClamp();
    p2f& lowUniClamp(float lo);

    p2f operator-() const { return p2f(-x, -y); }
    bool operator==(const p2f& v) const;
    bool operator!=(const p2f& v) const { return !(*this == v); }

    p2f operator+(const p2f& v) const { return p2f(x + v.x, y + v.y); }
    p2f operator-(const p2f& v) const { return p2f(x - v.x, y - v.y); }
    p2f operator*(const p2f& v) const { return p2f(x * v.x, y * v.y); }
    p2f operator/(const p2f& v) const { return p2f(x / v.x, y / v.y); }
    p2f& operator+=(const p2f& v) { x += v.x; y += v.y; return *this; }
    p2f& operator-=(const p2f& v) { x -= v.x; y -= v.y; return *this; }
    p2f& operator*=(const p2f& v) { x *= v.x; y *= v.y; return *this; }
    p2f& operator/=(const p2f& v) { x /= v.x; y /= v.y; return *this; }
    p2f operator+(float s) const { return p2f(x + s, y + s); }
    p2f operator-(float s) const { return p2f(x - s, y - s); }
    p2f operator*(float s) const { return p2f(x * s, y * s); }
    p2f operator/(float s) const { float k = 1.0f / s; return p2f(x * k, y * k); }
    p2f& operator+=(float s) { x += s; y += s; return *this; }
    p2f& operator-=(float s) { x -= s; y -= s; return *this; }
    p2f& operator*=(float s) { x *= s; y *= s; return *this; }
    p2f& operator/=(float s) { float k = 1.0f / s; x *= k; y *= k; return *this; }
    p2f operator+(double s) const { return *this + float(s); }
    p2f operator-(double s) const { return *this - float(s); }
    p2f operator*(double s) const { return *this * float(s); }
    p2f operator/(double s) const { return *this / float(s); }
    p2f& operator+=(double s) { return *this += float(s); }
    p2f& operator-=(double s) { return *this -= float(s); }
    p2f& operator*=(double s) { return *this *= float(s); }
    p2f& operator/=(double s) { return *this /= float(s); }
};

class KIV7_AVX_API p3f {
public:
    float x = 0, y = 0, z = 0;

    p3f() = default;
    p3f(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    p3f(const p2f& v) : x(v.x), y(v.y), z(0) {}
    explicit p3f(const float* a) : x(a[0]), y(a[1]), z(a[2]) {}
    p3f(const p4f& v);
    p3f& operator=(const p4f& v);
    p3f& set(float x_, float y_, float z_) { x = x_; y = y_; z = z_; return *this; }
    // The translation (elements 12, 13, 14) of a 16-float GL matrix.
    p3f& set(float* a) { x = a[12]; y = a[13]; z = a[14]; return *this; }
    void reset() { x = y = z = 0; }

    operator p2f() const { return p2f(x, y); }
    operator float*() const { return const_cast<float*>(&x); }
    float* asfloat() const { return const_cast<float*>(&x); }
    float& operator[](int i) { return i == 1 ? y : i == 2 ? z : x; }
    float operator[](int i) const { return i == 1 ? y : i == 2 ? z : x; }

    static p3f xaxis() { return p3f(1, 0, 0); }
    static p3f yaxis() { return p3f(0, 1, 0); }
    static p3f zaxis() { return p3f(0, 0, 1); }

    float sqlength() const { return x * x + y * y + z * z; }
    float length() const;
    float dot(const p3f& v) const { return x * v.x + y * v.y + z * v.z; }
    p3f normalize() const;
    float rad(const p3f& v) const;
    float deg(const p3f& v) const;
    p3f minimum(const p3f& v) const;
    p3f maximum(const p3f& v) const;
    p3f& UnitClamp();
    p3f& lowUniClamp(float lo);
    p3f cross(const p3f& v) const { return p3f(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x); }
    p3f rotax(const p3f& axis) const { return normalize().cross(axis.normalize()); }
    p3f inverse() const { return p3f(-x, -y, -z); }
    p3f compress(float s) const { return p3f((x + 1) * s * 0.5f, (y + 1) * s * 0.5f, (z + 1) * s * 0.5f); }

    // Sum of squared per-axis angle distances, each taken the short way round.
    float euler_distance_sq(const p3f& other) const;
    // Each component moved by one whole turn toward the reference when it is
    // more than 180 degrees away.
    p3f closest_deg_octave(const p3f& reference) const;
    // Wraps each component into [0, 360) (snapping to quarter turns) and
    // answers the whole turns that were taken off.
    p3f clamp_deg();

    p3f operator-() const { return p3f(-x, -y, -z); }
    bool operator==(const p3f& v) const;
    bool operator!=(const p3f& v) const { return !(*this == v); }
    bool equal(const p3f& v, float tol) const;
    // M * v, the vector as a column.
    p3f operator*(const m33f& m) const;
    p3f& operator*=(const m33f& m);

    p3f operator+(const p3f& v) const { return p3f(x + v.x, y + v.y, z + v.z); }
    p3f operator-(const p3f& v) const { return p3f(x - v.x, y - v.y, z - v.z); }
    p3f operator*(const p3f& v) const { return p3f(x * v.x, y * v.y, z * v.z); }
    p3f& operator+=(const p3f& v) { x += v.x; y += v.y; z += v.z; return *this; }
    p3f& operator-=(const p3f& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    p3f& operator*=(const p3f& v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
    p3f operator+(float s) const { return p3f(x + s, y + s, z + s); }
    p3f operator-(float s) const { return p3f(x - s, y - s, z - s); }
    p3f operator*(float s) const { return p3f(x * s, y * s, z * s); }
    p3f operator/(float s) const { float k = 1.0f / s; return p3f(x * k, y * k, z * k); }
    p3f& operator+=(float s) { x += s; y += s; z += s; return *this; }
    p3f& operator-=(float s) { x -= s; y -= s; z -= s; return *this; }
    p3f& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    p3f& operator/=(float s) { float k = 1.0f / s; x *= k; y *= k; z *= k; return *this; }
    p3f operator+(double s) const { return *this + float(s); }
    p3f operator-(double s) const { return *this - float(s); }
    p3f operator*(double s) const { return *this * float(s); }
    p3f operator/(double s) const { return *this / float(s); }
    p3f& operator+=(double s) { return *this += float(s); }
    p3f& operator-=(double s) { return *this -= float(s); }
    p3f& operator*=(double s) { return *this *= float(s); }
    p3f& operator/=(double s) { return *this /= float(s); }
};

class KIV7_AVX_API p4f {
public:
    float x = 0, y = 0, z = 0, w = 1;

    p4f() = default;
    p4f(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    p4f(const p3f& v) : x(v.x), y(v.y), z(v.z), w(1) {}
    p4f& operator=(const p3f& v) { x = v.x; y = v.y; z = v.z; w = 1; return *this; }
    void set(float x_, float y_, float z_, float w_) { x = x_; y = y_; z = z_; w = w_; }
    void reset() { x = y = z = 0; w = 1; }

    operator p2f() const { return p2f(x / w, y / w); }
    operator p3f() const { return p3f(x / w, y / w, z / w); }
    operator float*() { return &x; }
    operator const float*() const { return &x; }
    float* asfloat() { return &x; }
    const float* asfloat() const { return &x; }

    p4f operator-() const { return p4f(-x, -y, -z, -w); }
    bool operator==(const p4f& v) const;
    bool equal(const p4f& v, float tol) const;

    p4f operator+(const p4f& v) const { return p4f(x + v.x, y + v.y, z + v.z, w + v.w); }
    p4f operator-(const p4f& v) const { return p4f(x - v.x, y - v.y, z - v.z, w - v.w); }
    p4f operator*(const p4f& v) const { return p4f(x * v.x, y * v.y, z * v.z, w * v.w); }
    p4f& operator+=(const p4f& v) { x += v.x; y += v.y; z += v.z; w += v.w; return *this; }
    p4f& operator-=(const p4f& v) { x -= v.x; y -= v.y; z -= v.z; w -= v.w; return *this; }
    p4f& operator*=(const p4f& v) { x *= v.x; y *= v.y; z *= v.z; w *= v.w; return *this; }
    p4f operator+(float s) const { return p4f(x + s, y + s, z + s, w + s); }
    p4f operator-(float s) const { return p4f(x - s, y - s, z - s, w - s); }
    p4f operator*(float s) const { return p4f(x * s, y * s, z * s, w * s); }
    p4f operator/(float s) const { float k = 1.0f / s; return p4f(x * k, y * k, z * k, w * k); }
    p4f& operator+=(float s) { x += s; y += s; z += s; w += s; return *this; }
    p4f& operator-=(float s) { x -= s; y -= s; z -= s; w -= s; return *this; }
    p4f& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    p4f& operator/=(float s) { float k = 1.0f / s; x *= k; y *= k; z *= k; w *= k; return *this; }
    p4f operator+(double s) const { return *this + float(s); }
    p4f operator-(double s) const { return *this - float(s); }
    p4f operator*(double s) const { return *this * float(s); }
    p4f operator/(double s) const { return *this / float(s); }
    p4f& operator+=(double s) { return *this += float(s); }
    p4f& operator-=(double s) { return *this -= float(s); }
    p4f& operator*=(double s) { return *this *= float(s); }
    p4f& operator/=(double s) { return *this /= float(s); }
};

inline p3f::p3f(const p4f& v) : x(v.x), y(v.y), z(v.z) {}
inline p3f& p3f::operator=(const p4f& v) { x = v.x; y = v.y; z = v.z; return *this; }

class KIV7_AVX_API m33f {
public:
    float e[9];

    m33f() { identity(); }
    m33f(p3f& a, p3f& b, p3f& c);
    m33f(float e0, float e1, float e2, float e3, float e4, float e5, float e6, float e7, float e8);
    m33f(const m33f& m);
    m33f& operator=(const m33f& m);
    explicit m33f(const m44f& m);
    m33f(float x, float y, float z, RotationOrder order);
    m33f(p3f& angles, RotationOrder order);
    m33f(float degrees, p3f axis);

    m33f& identity();
    // Elements 0, 1, 2, 4, 5, 6, 8, 9, 10 of a 16-float array.
    void set(float* a);

    static m33f axangle(p3f& axis, float degrees);
    // The rotation matrix of three angles applied in the given order (the Y
    // angle enters with its sign reversed); the identity for an unknown order.
    static m33f angle(p3f& angles, RotationOrder order);
    static m33f angle(float x, float y, float z, RotationOrder order);
    // Angles that rebuild this matrix with angle(..., order), the solution
    // nearest to the reference.
    p3f to_closest_euler(p3f& reference, RotationOrder order);

    static m33f scale(float sx, float sy, float sz);
    static m33f scale(p3f& s) { return scale(s.x, s.y, s.z); }
    static m33f scale(float s) { return scale(s, s, s); }
    static m33f scale(double s) { return scale(float(s)); }

    p3f diagonal() const { return p3f(e[0], e[4], e[8]); }
    m33f transpose() const;
    m33f operator*(const m33f& b) const;
    m33f& operator*=(const m33f& b);
    m33f inverse() const;
    void transform3f(const float* src, float* dst) const;
    bool equal(const m33f& m, float tol) const;
    p3f& operator[](int i) { return *reinterpret_cast<p3f*>(&e[3 * i]); }
    const p3f& operator[](int i) const { return *reinterpret_cast<const p3f*>(&e[3 * i]); }
    float* float3x3();
    operator float*();

private:
    float fScratch[16];
};

class KIV7_AVX_API m44f {
public:
    float e[16];

    m44f() { identity(); }
    m44f(const p3f& a, const p3f& b, const p3f& c);
    m44f(const p4f& a, const p4f& b, const p4f& c, const p4f& d);
    explicit m44f(const m33f& m);
    m44f(const m33f& m, const p3f& t);
    m44f(float* a, bool transpose);

    m44f& identity();
    void set(const float* a, bool transpose);
    // glGetFloatv(pname) into the matrix (needs a current GL context).
    void get_current_gl(int pname, bool transpose);

    static m44f translate(const p3f& t);
    static m44f ortho(float l, float r, float b, float t, float n, float f);
    static m44f frustum(float l, float r, float b, float t, float n, float f);

    m44f transpose() const;
    m44f operator*(const m44f& b) const;
    m44f operator*(const m33f& m) const { return *this * m44f(m); }
    m44f& operator*=(const m44f& b) { *this = *this * b; return *this; }
    m44f& operator*=(const m33f& m) { *this = *this * m44f(m); return *this; }
    m44f operator+(const p4f& v) const;
    m44f operator+(const p3f& v) const;
    m44f& operator+=(const p3f& v);
    m44f& operator+=(const p4f& v);
    void transform3f(const float* src, float* dst) const;
    m33f normal_matrix() const;
    m44f inverse() const;
    bool equal(const m44f& m, float tol) const;
    bool operator==(const m44f& m) const { return equal(m, 0.0001f); }
    p4f& operator[](int i) { return *reinterpret_cast<p4f*>(&e[4 * i]); }
    const p4f& operator[](int i) const { return *reinterpret_cast<const p4f*>(&e[4 * i]); }
    float* float4x4();
    operator float*() { return float4x4(); }
    float* transposef();

private:
    float fScratch[16];
};

// Saves a matrix in full and puts it back when destroyed.
class KIV7_AVX_API PushMatrix33 {
public:
    explicit PushMatrix33(m33f& m) : fMatrix(m), fSaved(m) {}
    PushMatrix33(const PushMatrix33& other) : fMatrix(other.fMatrix), fSaved(other.fSaved) {}
    ~PushMatrix33() { fMatrix = fSaved; }

private:
    m33f& fMatrix;
    m33f fSaved;
};

class KIV7_AVX_API PushMatrix44 {
public:
    explicit PushMatrix44(m44f& m) : fMatrix(m), fSaved(m) {}
    PushMatrix44(const PushMatrix44&) = delete;
    ~PushMatrix44() { fMatrix = fSaved; }

private:
    m44f& fMatrix;
    m44f fSaved;
};

// Process-wide matrices, the identity on first use.
KIV7_AVX_API m44f& OglViewMatrix();
KIV7_AVX_API m44f& OglModelMatrix();
KIV7_AVX_API m44f& OglProjectionMatrix();
KIV7_AVX_API m33f& OglTextureMatrix();

KIV7_AVX_API std::ostream& operator<<(std::ostream& os, const p2f& v);
KIV7_AVX_API std::ostream& operator<<(std::ostream& os, const p3f& v);
KIV7_AVX_API std::ostream& operator<<(std::ostream& os, const p4f& v);
KIV7_AVX_API void printMatrix(const char* title, m44f& m);
KIV7_AVX_API void printMatrix(const char* title, float* a);
KIV7_AVX_API void printMatrix(const char* title, m33f& m);

// Angle wrapping of the Euler conversion: into [0, 360) or [0, 2 pi), with
// quarter turns snapped.
KIV7_AVX_API void WrapDegrees(float& degrees);
KIV7_AVX_API float WrapRadians(float radians);

}  // namespace OGL_KIV7_AVX
