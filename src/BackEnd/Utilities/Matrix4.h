// Matrix4: the Geometrics transform of a picture (scale, position, three
// rotations about an anchor) with its camera, as 4 x 4 float matrices in the
// row-vector convention (p' = p x M, translation in the fourth row), and the
// simple perspective that projects picture corners into the destination.
//
// Values are read by parameter id through a key-frame accessor:
//   1, 2, 19   scale X, Y, Z (percent)
//   4, 5, 20   position X (x W), Y (x H), Z (x W)
//   7, 8, 6    rotation about X, Y, Z (degrees)
//   9, 10, 18  anchor X (x W), Y (x H), Z (x W)
//   0x8E00B0   custom anchor switch (integer)
// and the camera ids, offset by 4096 x value(0x3EE0CCB):
//   2849 type (0 directed, 1 orbit, 2 positioned), 804 directed sub-mode,
//   40/41/749 eye, 42 focal distance, 750/752/751 directed angles,
//   806..808 target, 754/753/755 orbit angles, 756 orbit distance,
//   757/758 positioned eye offsets.
// W is the frame width times the pixel aspect, H the frame height (times 2
// while the host renders single fields).
//
// Points and quads are (y, x) float pairs; quad corners run top-left,
// top-right, bottom-right, bottom-left.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "XPlatform/Toolbox/ParamDescription.h"
#include "BackEnd/HostServices/HostDependent.h"

KIV_BEGIN_DEPTH

class BaseKeyFrame;
class XGWorld;

using Matrix4Data = float[4][4];

// Row-vector helpers: M <- M x T for the elementary transform T.
void Matrix4Identity(Matrix4Data& m);
void TranslateMatrix4x4(Matrix4Data& m, float tx, float ty, float tz);
void ScaleMatrix4x4(Matrix4Data& m, float sx, float sy, float sz);
// out = a x b; out may alias neither.
void MultiplyMatrix4x4(const Matrix4Data& a, const Matrix4Data& b, Matrix4Data& out);

struct Matrix4Point {
    float y = 0.0f;
    float x = 0.0f;
};

class Matrix4 : public HostDependent, public ParamDescriptionOwner {
public:
    // Geometrics parameter ids.
    enum : uint32_t {
        kScaleX = 1,
        kScaleY = 2,
        kScaleZ = 19,
        kPositionX = 4,
        kPositionY = 5,
        kPositionZ = 20,
        kRotateX = 7,
        kRotateY = 8,
        kRotateZ = 6,
        kAnchorX = 9,
        kAnchorY = 10,
        kAnchorZ = 18,
        kAnchorOn = 0x8E00B0,
        kCameraParamBase = 0x3EE0CCB,
    };
    // Camera ids before the 4096 x value(kCameraParamBase) offset.
    enum : uint32_t {
        kCameraType = 2849,
        kCameraSubMode = 804,
        kEyeX = 40,
        kEyeY = 41,
        kEyeZ = 749,
        kFocal = 42,
        kDirectedAngleZ = 750,
        kDirectedAngleY = 752,
        kDirectedAngleX = 751,
        kTargetX = 806,
        kTargetY = 807,
        kTargetZ = 808,
        kOrbitAngleX = 754,
        kOrbitAngleY = 753,
        kOrbitAngleZ = 755,
        kOrbitDistance = 756,
        kEyeOffsetX = 757,
        kEyeOffsetZ = 758,
    };
    enum Block { kObject = 0, kNormalView = 1, kNormal = 2, kViewRotation = 3, kView = 4, kBlockCount = 8 };

    // Binds the description table of filterId and resets from the host.
    Matrix4(int32_t filterId, Host* host);
    // Binds the table only: no host, factors and matrices unset until Assign.
    explicit Matrix4(int32_t filterId);
    Matrix4(const Matrix4& other);
    Matrix4& operator=(const Matrix4& other) {
        Assign(other);
        return *this;
    }
    ~Matrix4() override;

    // Copies the host, the matrices, the host factors and the camera state;
    // not the description binding.
    void Assign(const Matrix4& other);

    // Identity matrices with the aspect pre-scale of the object matrix, the
    // host factors read afresh, the cached values at their defaults.
    void Reset();
    // Appends the Geometrics transform of the accessor's values for a frame
    // of the given rectangle, then builds the camera.  Assumes a Reset (or
    // Assign) since the last Build.
    void Build(BaseKeyFrame& accessor, float amount, const Rect& frameRect);
    void BuildCamera(BaseKeyFrame& accessor);

    // (x, y, z) in scene units to (y, x) in source pixels, rounded to 1/256.
    Matrix4Point Project(float x, float y, float z) const;
    // Each (y, x) corner through the object matrix, then projected; in place.
    void ProjectCorners(Matrix4Point quad[4]) const;

    const Matrix4Data& GetMatrix(int block) const { return fMatrices[block]; }
    Matrix4Data& GetMatrix(int block) { return fMatrices[block]; }

    float GetPixelAspect() const { return fPixelAspect; }
    float GetVerticalFactor() const { return fVerticalFactor; }
    float GetFieldWeight() const { return fFieldWeight; }
    bool IsFieldRendering() const { return fFieldFlag != 0; }
    float GetCameraX() const { return fCameraX; }
    float GetCameraY() const { return fCameraY; }
    float GetCameraZ() const { return fCameraZ; }
    float GetFocal() const { return fFocal; }
    float GetFrameWidth() const { return fFrameWidth; }
    float GetFrameHeight() const { return fFrameHeight; }
    // Scale X, scale Y, position X, Y, Z, rotation X, Y, Z, anchor X, Y, Z.
    const float* GetCachedValues() const { return fCached; }
    const float* GetForward() const { return fForward; }
    const float* GetUp() const { return fUp; }
    const float* GetRight() const { return fRight; }
    // The target of directed sub-mode 2; (0, 0, 0) until the owner sets it.
    void SetStoredTarget(float x, float y, float z) {
        fStoredTarget[0] = x;
        fStoredTarget[1] = y;
        fStoredTarget[2] = z;
    }
    // (y, x): half the size difference between destination and source.
    void SetOriginOffset(float y, float x) {
        fOriginOffset[0] = y;
        fOriginOffset[1] = x;
    }
    const float* GetOriginOffset() const { return fOriginOffset; }

    // Host factors, for owners that fill a matrix without a host.
    void SetHostFactors(float pixelAspect, bool fieldRendering, float focal);

private:
    void ClearCameraState();
    void BuildDirectedCamera(BaseKeyFrame& accessor, uint32_t base);
    void BuildOrbitCamera(BaseKeyFrame& accessor, uint32_t base);
    void BuildPositionedCamera(BaseKeyFrame& accessor, uint32_t base);
    void SetViewFromBasis();

    Matrix4Data fMatrices[kBlockCount] = {};
    float fPixelAspect = 1.0f;
    float fInverseAspect = 1.0f;
    float fVerticalFactor = 1.0f;
    float fFieldWeight = 1.0f;
    uint8_t fFieldFlag = 0;
    float fCameraX = 0.0f, fCameraY = 0.0f, fCameraZ = 0.0f;
    float fFrameWidth = 0.0f, fFrameHeight = 0.0f;
    float fFocal = 0.0f;
    float fCached[11] = {};
    float fCameraAngles[3] = {};  // about X, Y, Z
    float fForward[3] = {};
    float fUp[3] = {};
    float fRight[3] = {};
    float fTarget[3] = {};
    float fStoredTarget[3] = {};
    float fOriginOffset[2] = {};  // (y, x)
};

// Reset, then Build with the bounds of the frame world.
void BuildGeometricsMatrix(Matrix4& matrix, BaseKeyFrame& accessor, float amount, const XGWorld& frame);

KIV_END_DEPTH
