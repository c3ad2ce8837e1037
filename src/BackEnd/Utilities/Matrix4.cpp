/*
 * Builds the object, normal and view matrices of a 3-D placed layer from key frame values, and
 * projects points to the frame. Reset loads the host factors and starting matrices, Build appends
 * scale, position and rotation, and BuildCamera then fills the view from one of three camera
 * kinds. Points are row vectors, so each further operation is multiplied on the right and acts
 * after the earlier ones. Build stores the frame size that the cameras read, and the cameras store
 * the centre and focal length that Project reads, so the order Reset, Build, Project matters.
 */
#include "BackEnd/Utilities/Matrix4.h"

#include <cmath>
#include <cstring>

#include "BackEnd/KeyFrames/KeyFrame.h"
#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"
#include "params/ToolboxServices.h"

KIV_BEGIN_DEPTH

void Matrix4Identity(Matrix4Data& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
}

// Adds the shift in proportion to the fourth column. In an affine matrix that is 1 only in the
// last row, so only the translation row changes.
void TranslateMatrix4x4(Matrix4Data& m, float tx, float ty, float tz) {
    for (auto& row : m) {
        row[0] += row[3] * tx;
        row[1] += row[3] * ty;
        row[2] += row[3] * tz;
    }
}

// Scales whole columns, so a translation already in the matrix is scaled too.
void ScaleMatrix4x4(Matrix4Data& m, float sx, float sy, float sz) {
    for (auto& row : m) {
        row[0] *= sx;
        row[1] *= sy;
        row[2] *= sz;
    }
}

void MultiplyMatrix4x4(const Matrix4Data& a, const Matrix4Data& b, Matrix4Data& out) {
    MultiplyMatrix(a, b, out);
}

namespace {

float Value(BaseKeyFrame& accessor, uint32_t id) { return accessor.GetFloat(id); }

void Cross(const float a[3], const float b[3], float out[3]) {
    // The results wait in locals so that out may be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float Length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// v / |v| into out; false (out untouched) for a zero or non-finite length.
bool Normalised(const float v[3], float out[3]) {
    const float len = Length(v);
    // The negated comparison also turns away a NaN length.
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    for (int i = 0; i < 3; ++i) out[i] = v[i] / len;
    return true;
}

struct Quaternion {
    float w, x, y, z;
};

Quaternion AxisQuaternion(int axis, float degrees) {
    // A quaternion holds the sine and cosine of half the turn: 90 degrees gives h of about 0.785
    // and both parts about 0.707.
    const float h = degrees * 3.1415927f / 180.0f * 0.5f;
    const float c = float(std::cos(double(h)));
    const float s = float(std::sin(double(h)));
    Quaternion q{c, 0.0f, 0.0f, 0.0f};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

// Hamilton product: (w, u) x (s, t) = (ws - u.t, wt + su + u x t).
Quaternion MultiplyQuaternions(const Quaternion& q, const Quaternion& r) {
    return Quaternion{q.w * r.w - (q.x * r.x + q.y * r.y + q.z * r.z),
                      q.w * r.x + r.w * q.x + (q.y * r.z - q.z * r.y),
                      q.w * r.y + r.w * q.y + (q.z * r.x - q.x * r.z),
                      q.w * r.z + r.w * q.z + (q.x * r.y - q.y * r.x)};
}

void QuaternionToMatrix4x4(const Quaternion& q, Matrix4Data& m) {
    // Dividing by the squared length makes the result a pure rotation even when rounding has left
    // q slightly off unit length. A zero quaternion must not come in.
    const float s = 2.0f / (q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    m[0][0] = 1.0f - s * (y * y + z * z);
    m[0][1] = s * (x * y - w * z);
    m[0][2] = s * (x * z + w * y);
    m[1][0] = s * (x * y + w * z);
    m[1][1] = 1.0f - s * (x * x + z * z);
    m[1][2] = s * (y * z - w * x);
    m[2][0] = s * (x * z - w * y);
    m[2][1] = s * (y * z + w * x);
    m[2][2] = 1.0f - s * (x * x + y * y);
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    m[3][0] = m[3][1] = m[3][2] = 0.0f;
    m[3][3] = 1.0f;
}

// The order is that of fCached. Places 0 and 1 are scales, which Build combines by multiplying;
// places 2 to 10 are combined by adding. The Z scale is not cached.
constexpr uint32_t kCachedIds[11] = {Matrix4::kScaleX,   Matrix4::kScaleY,  Matrix4::kPositionX,
                                     Matrix4::kPositionY, Matrix4::kPositionZ, Matrix4::kRotateX,
                                     Matrix4::kRotateY,  Matrix4::kRotateZ, Matrix4::kAnchorX,
                                     Matrix4::kAnchorY,  Matrix4::kAnchorZ};

}  // namespace

// The camera state is cleared first; Reset then needs fHost, which the base class has already
// received.
Matrix4::Matrix4(int32_t filterId, Host* host) : HostDependent(host), ParamDescriptionOwner(filterId) {
    ClearCameraState();
    Reset();
}

// Does not call Reset, so that must happen before Build, as BuildGeometricsMatrix does.
Matrix4::Matrix4(int32_t filterId) : ParamDescriptionOwner(filterId) { ClearCameraState(); }

// The host base starts empty; Assign then brings over fHost with the rest of the state.
Matrix4::Matrix4(const Matrix4& other) : HostDependent(), ParamDescriptionOwner(other.GetFilterId()) {
    ClearCameraState();
    Assign(other);
}

Matrix4::~Matrix4() = default;

void Matrix4::ClearCameraState() {
    std::memset(fForward, 0, sizeof fForward);
    std::memset(fUp, 0, sizeof fUp);
    std::memset(fRight, 0, sizeof fRight);
    std::memset(fTarget, 0, sizeof fTarget);
    std::memset(fStoredTarget, 0, sizeof fStoredTarget);
    fOriginOffset[0] = fOriginOffset[1] = 0.0f;
}

// The filter id is not copied here: an assigned object keeps its own, while the copy constructor
// passes it to the base class. A new field must be added to this list or copies will lose it.
void Matrix4::Assign(const Matrix4& other) {
    if (this == &other) return;
    fHost = other.fHost;
    std::memcpy(fMatrices, other.fMatrices, sizeof fMatrices);
    fPixelAspect = other.fPixelAspect;
    fInverseAspect = other.fInverseAspect;
    fVerticalFactor = other.fVerticalFactor;
    fFieldWeight = other.fFieldWeight;
    fFieldFlag = other.fFieldFlag;
    fCameraX = other.fCameraX;
    fCameraY = other.fCameraY;
    fCameraZ = other.fCameraZ;
    fFrameWidth = other.fFrameWidth;
    fFrameHeight = other.fFrameHeight;
    fFocal = other.fFocal;
    std::memcpy(fCached, other.fCached, sizeof fCached);
    std::memcpy(fCameraAngles, other.fCameraAngles, sizeof fCameraAngles);
    std::memcpy(fForward, other.fForward, sizeof fForward);
    std::memcpy(fUp, other.fUp, sizeof fUp);
    std::memcpy(fRight, other.fRight, sizeof fRight);
    std::memcpy(fTarget, other.fTarget, sizeof fTarget);
    std::memcpy(fStoredTarget, other.fStoredTarget, sizeof fStoredTarget);
    std::memcpy(fOriginOffset, other.fOriginOffset, sizeof fOriginOffset);
}

// pixelAspect must not be zero, as its inverse is stored. With fields, heights are doubled on the
// way in and halved on the way out: a 240-line field is built as 480 lines, and Project multiplies
// y by 0.5.
void Matrix4::SetHostFactors(float pixelAspect, bool fieldRendering, float focal) {
    fPixelAspect = pixelAspect;
    fInverseAspect = 1.0f / pixelAspect;
    fVerticalFactor = fieldRendering ? 2.0f : 1.0f;
    fFieldWeight = fieldRendering ? 0.5f : 1.0f;
    fFieldFlag = fieldRendering ? 1 : 0;
    fFocal = focal;
}

void Matrix4::Reset() {
    fOriginOffset[0] = fOriginOffset[1] = 0.0f;
    // The factors come first because the object matrix below is scaled by fPixelAspect. Without a
    // host the earlier factors stay in use.
    if (fHost)
        SetHostFactors(fHost->GetPixelAspect(), fHost->IsRenderingFields(),
                       GetDefaultFloat(kFocal) * fHost->GetFrameWidth());
    Matrix4Identity(fMatrices[kObject]);
    Matrix4Identity(fMatrices[kNormal]);
    Matrix4Identity(fMatrices[kViewRotation]);
    Matrix4Identity(fMatrices[kView]);
    // Scales x and z by the pixel aspect so that the geometry works in square units; Project
    // divides x by it again.
    for (auto& row : fMatrices[kObject]) {
        row[0] *= fPixelAspect;
        row[2] *= fPixelAspect;
    }
    for (int i = 0; i < 11; ++i) fCached[i] = GetDefaultFloat(kCachedIds[i]);
}

// Multiplies onto the object and normal matrices and the cached values instead of replacing them,
// so a second call without Reset adds its transform to the first.
void Matrix4::Build(BaseKeyFrame& accessor, float amount, const Rect& frameRect) {
    const float W = float(frameRect.right - frameRect.left) * fPixelAspect;
    const float H = float(frameRect.bottom - frameRect.top) * fVerticalFactor;
    fFrameWidth = W;
    fFrameHeight = H;

    const float sx = Value(accessor, kScaleX) * 0.01f;
    const float sy = Value(accessor, kScaleY) * 0.01f;
    const float sz = Value(accessor, kScaleZ) * 0.01f;
    const float px = Value(accessor, kPositionX) * W;
    const float py = Value(accessor, kPositionY) * H;
    const float pz = Value(accessor, kPositionZ) * W;
    const float ax = Value(accessor, kRotateX);
    const float ay = Value(accessor, kRotateY);
    const float az = Value(accessor, kRotateZ);
    const float anchorX = Value(accessor, kAnchorX) * W;
    const float anchorY = Value(accessor, kAnchorY) * H;
    float anchorZ = Value(accessor, kAnchorZ) * W;
    // The anchor depth is replaced by half the scaled amount plus the Z position, 0.005 being
    // percent times one half: aspect 1, amount 100 and scale 50 give 25, half of a depth of 50.
    if (fPixelAspect * amount != 0.0f && accessor.GetParamState(kAnchorZ))
        anchorZ = fPixelAspect * amount * Value(accessor, kScaleZ) * 0.005f + Value(accessor, kPositionZ) * W;
    const float cx = W / 2.0f, cy = H / 2.0f;
    const bool anchorOn = accessor.GetInt(kAnchorOn) != 0;

    Matrix4Data& object = fMatrices[kObject];
    // The anchor switch decides whether the anchor or the frame centre is subtracted before
    // scaling; the other one is subtracted after the position is added. The rotations then turn
    // about the origin, and the last translation adds the anchor back. With centre, position and
    // anchor all at x = 100 and scale 0.5, x = 200 becomes 50, 150, 50 and finally 150.
    if (anchorOn)
        TranslateMatrix4x4(object, -anchorX, -anchorY, -anchorZ);
    else
        TranslateMatrix4x4(object, -cx, -cy, -0.0f);
    ScaleMatrix4x4(object, sx, sy, sz);
    // The normal matrix gets the same scale and rotation factors but no translation, since a
    // direction does not move with position.
    ScaleColumns(sx, sy, sz, fMatrices[kNormal]);
    TranslateMatrix4x4(object, px, py, pz);
    if (anchorOn)
        TranslateMatrix4x4(object, -cx, -cy, -0.0f);
    else
        TranslateMatrix4x4(object, -anchorX, -anchorY, -anchorZ);
    RotateX(ax, object);
    RotateX(ax, fMatrices[kNormal]);
    RotateY(ay, object);
    RotateY(ay, fMatrices[kNormal]);
    RotateZ(az, object);
    RotateZ(az, fMatrices[kNormal]);
    TranslateMatrix4x4(object, anchorX, anchorY, anchorZ);

    // Must follow the stored frame size and the finished normal matrix, both of which a camera may
    // use.
    BuildCamera(accessor);

    // Scales combine as percentages: a cached 100 with a value of 50 gives 50, and another 50
    // gives 25. The other values add their distance from the default, so after Reset one Build
    // leaves the value itself.
    fCached[0] = Value(accessor, kScaleX) * fCached[0] * 0.01f;
    fCached[1] = Value(accessor, kScaleY) * fCached[1] * 0.01f;
    for (int i = 2; i < 11; ++i)
        fCached[i] = fCached[i] - (GetDefaultFloat(kCachedIds[i]) - Value(accessor, kCachedIds[i]));
}

void Matrix4::BuildCamera(BaseKeyFrame& accessor) {
    // Unlike the object matrix, the view starts afresh on each call. A camera type outside 0 to 2
    // leaves both matrices as the identity.
    Matrix4Identity(fMatrices[kViewRotation]);
    Matrix4Identity(fMatrices[kView]);
    // The parameter counts blocks of 4096 ids, so a value of 2 gives base 8192. Passing through
    // int32_t keeps a negative value defined, which a direct cast from float to unsigned would
    // not.
    const uint32_t base = uint32_t(int32_t(4096.0f * Value(accessor, kCameraParamBase)));
    switch (accessor.GetInt(base + kCameraType)) {
        case 0: BuildDirectedCamera(accessor, base); break;
        case 1: BuildOrbitCamera(accessor, base); break;
        case 2: BuildPositionedCamera(accessor, base); break;
        default: break;
    }
}

void Matrix4::SetViewFromBasis() {
    Matrix4Data& rotation = fMatrices[kViewRotation];
    Matrix4Identity(rotation);
    // The basis vectors become columns, so a row vector times this matrix yields its distances
    // along right, up and forward.
    for (int r = 0; r < 3; ++r) {
        rotation[r][0] = fRight[r];
        rotation[r][1] = fUp[r];
        rotation[r][2] = fForward[r];
    }
    Matrix4Data moved;
    Matrix4Identity(moved);
    // The shift that brings the eye to the origin goes in as the first factor, because the
    // rotation has to turn about the eye.
    TranslateMatrix4x4(moved, -fCameraX, -fCameraY, -fCameraZ);
    MultiplyMatrix4x4(moved, rotation, fMatrices[kView]);
}

void Matrix4::BuildDirectedCamera(BaseKeyFrame& accessor, uint32_t base) {
    const float W = fFrameWidth, H = fFrameHeight;
    fCameraX = Value(accessor, base + kEyeX) * W;
    fCameraY = Value(accessor, base + kEyeY) * H;
    fCameraZ = Value(accessor, base + kEyeZ) * W;
    fFocal = Value(accessor, base + kFocal) * W;

    const int32_t subMode = accessor.GetInt(base + kCameraSubMode);
    // Mode 0 takes the basis from three angles, the rows of a rotated identity; modes 1 and 2 aim
    // at a target. Any other mode keeps the basis from before.
    if (subMode == 0) {
        fCameraAngles[2] = Value(accessor, base + kDirectedAngleZ);
        fCameraAngles[1] = Value(accessor, base + kDirectedAngleY);
        fCameraAngles[0] = Value(accessor, base + kDirectedAngleX);
        Matrix4Data r;
        Matrix4Identity(r);
        RotateX(fCameraAngles[0], r);
        RotateY(fCameraAngles[1], r);
        RotateZ(fCameraAngles[2], r);
        for (int i = 0; i < 3; ++i) {
            fRight[i] = r[0][i];
            fUp[i] = r[1][i];
            fForward[i] = r[2][i];
        }
    } else if (subMode == 1 || subMode == 2) {
        if (subMode == 1) {
            fTarget[0] = Value(accessor, base + kTargetX) * W;
            fTarget[1] = Value(accessor, base + kTargetY) * H;
            fTarget[2] = Value(accessor, base + kTargetZ) * W;
        }
        // Mode 2 aims at fStoredTarget and reads no target parameters.
        const float* target = subMode == 1 ? fTarget : fStoredTarget;
        const float toTarget[3] = {target[0] - fCameraX, target[1] - fCameraY, target[2] - fCameraZ};
        // A target on the eye, or straight above or below it, gives no
        // direction or no right vector: the previous vectors stay, so the
        // matrix never turns into NaN.
        float forward[3], right[3];
        static constexpr float kYAxis[3] = {0.0f, 1.0f, 0.0f};
        if (Normalised(toTarget, forward)) {
            float side[3];
            // Y cross forward gives right, and forward cross right gives up: forward (0, 0, 1)
            // leads to right (1, 0, 0) and up (0, 1, 0). Up needs no scaling, as both factors are
            // unit vectors at right angles.
            Cross(kYAxis, forward, side);
            if (Normalised(side, right)) {
                std::memcpy(fForward, forward, sizeof fForward);
                std::memcpy(fRight, right, sizeof fRight);
                Cross(fForward, fRight, fUp);
            }
        }
    }
    SetViewFromBasis();
    MultiplyMatrix4x4(fMatrices[kNormal], fMatrices[kViewRotation], fMatrices[kNormalView]);
}

void Matrix4::BuildOrbitCamera(BaseKeyFrame& accessor, uint32_t base) {
    const float W = fFrameWidth, H = fFrameHeight;
    fFocal = Value(accessor, base + kFocal) * W;
    const float d = Value(accessor, base + kOrbitDistance) * W;
    const Quaternion q = MultiplyQuaternions(
        MultiplyQuaternions(AxisQuaternion(0, Value(accessor, base + kOrbitAngleX)),
                            AxisQuaternion(1, Value(accessor, base + kOrbitAngleY))),
        AxisQuaternion(2, Value(accessor, base + kOrbitAngleZ)));
    Matrix4Data r;
    QuaternionToMatrix4x4(q, r);
    // The eye lies at distance d against the third row of the rotation, looking back at the
    // centre. With all angles zero, e is (0, 0, -d) and forward becomes (0, 0, 1).
    const float e[3] = {-d * r[2][0], -d * r[2][1], -d * r[2][2]};
    for (int i = 0; i < 3; ++i) fUp[i] = r[1][i];
    const float forward[3] = {-e[0], -e[1], -e[2]};
    // With distance 0 there is no length to divide by, and the zero vector is stored as it is.
    if (!Normalised(forward, fForward)) std::memcpy(fForward, forward, sizeof fForward);
    // The orbit centre is the default eye position in x and y, but depth 0 in z.
    fCameraX = GetDefaultFloat(base + kEyeX) * W + e[0];
    fCameraY = GetDefaultFloat(base + kEyeY) * H + e[1];
    fCameraZ = e[2];
    float right[3];
    Cross(fUp, fForward, right);
    if (!Normalised(right, fRight)) std::memcpy(fRight, right, sizeof fRight);
    SetViewFromBasis();
}

// This camera only shifts: the rotation stays the identity set by BuildCamera, and the basis
// vectors are not touched. X and Z add an offset to the default eye position, while Y stays at its
// default.
void Matrix4::BuildPositionedCamera(BaseKeyFrame& accessor, uint32_t base) {
    const float W = fFrameWidth, H = fFrameHeight;
    fCameraX = GetDefaultFloat(base + kEyeX) * W + Value(accessor, base + kEyeOffsetX) * W;
    fCameraY = GetDefaultFloat(base + kEyeY) * H;
    fCameraZ = GetDefaultFloat(base + kEyeZ) * W + Value(accessor, base + kEyeOffsetZ) * W;
    fFocal = Value(accessor, base + kFocal) * W;
    TranslateMatrix4x4(fMatrices[kView], -fCameraX, -fCameraY, -fCameraZ);
}

Matrix4Point Matrix4::Project(float x, float y, float z) const {
    float px = 0.0f, py = 0.0f;
    // Perspective about the camera's x and y. At z = 0 the depth equals the focal length and the
    // point stays put; with focal 1000, camera x 100 and z = 1000, x = 300 moves to 200. A depth
    // of zero answers (0, 0) instead of dividing.
    const float depth = fFocal + z;
    if (depth != 0.0f) {
        px = (x - fCameraX) * fFocal / depth + fCameraX;
        py = (y - fCameraY) * fFocal / depth + fCameraY;
    }
    Matrix4Point out;
    // Rounds to the nearest 1/256 of a pixel, after leaving square units: 0.3 becomes 77/256.
    out.x = std::floor(px * fInverseAspect * 256.0f + 0.5f) / 256.0f;
    out.y = std::floor(py * fFieldWeight * 256.0f + 0.5f) / 256.0f;
    return out;
}

// The corners lie in the plane z = 0, so the third matrix row plays no part. Each corner is
// overwritten in place, and a second call would transform the results again.
void Matrix4::ProjectCorners(Matrix4Point quad[4]) const {
    const Matrix4Data& m = fMatrices[kObject];
    for (int i = 0; i < 4; ++i) {
        const float x = quad[i].x, y = quad[i].y;
        quad[i] = Project(x * m[0][0] + y * m[1][0] + m[3][0], x * m[0][1] + y * m[1][1] + m[3][1],
                          x * m[0][2] + y * m[1][2] + m[3][2]);
    }
}

void BuildGeometricsMatrix(Matrix4& matrix, BaseKeyFrame& accessor, float amount, const XGWorld& frame) {
    // Reset has to come first, because Build multiplies onto whatever the matrices hold.
    matrix.Reset();
    matrix.Build(accessor, amount, frame.GetBounds());
}

KIV_END_DEPTH
