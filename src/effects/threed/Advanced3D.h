// "KIV Advanced 3D": the layer on a plane in space in front of a pinhole
// camera, moved, turned about an anchor by three angles, lit by one distant
// light, with another layer on its back and motion blur from up to 32
// planes taken over the shutter interval.
//
// Geometry (full-resolution pixels of the layer, w x h): the eye at the
// origin looks along +z through the image plane at the focal length
// f = (w / 2) / tan(lens angle / 2); the plane sits at depth f when nothing
// moves it, where one layer pixel covers one frame pixel.  Positions are in
// half frame widths.
#pragma once
#include <cstdint>
#include <vector>

#include "BackEnd/Renderers/KIVRenderer.h"
#include "effects/framework/StylizeFrame.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace Advanced3DFilterNS {

inline constexpr int32_t kAdvanced3DFilterId = 265;
inline constexpr int32_t kAnchorId = 0x8E00A6;  // y 0x8E00A7
inline constexpr int32_t kAnchorZId = 0x8E00A8;
inline constexpr int32_t kPositionXId = 0x8E0081;
inline constexpr int32_t kPositionYId = 0x8E0082;
inline constexpr int32_t kPositionZId = 0x8E008C;
inline constexpr int32_t kOffsetId = 0x8E008D;  // y 0x8E008E
inline constexpr int32_t kXRotId = 0x8E007E;
inline constexpr int32_t kYRotId = 0x8E007F;
inline constexpr int32_t kZRotId = 0x8E0080;
inline constexpr int32_t kAlternateRotationId = 0x8E006D;
inline constexpr int32_t kLensAngleId = 0x8E006E;
inline constexpr int32_t kRenderId = 0x8E006F;
inline constexpr int32_t kBackFaceId = 0x8E00A9;
inline constexpr int32_t kLightDirectionId = 0x8E0070;
inline constexpr int32_t kLightDepthId = 0x8E0071;
inline constexpr int32_t kAmbientId = 0x84000C;
inline constexpr int32_t kDiffuseId = 0x84000D;
inline constexpr int32_t kSpecularId = 0x84000E;
inline constexpr int32_t kRoughnessId = 0x8E0072;
inline constexpr int32_t kMotionBlurId = 0x7B001E;
inline constexpr int32_t kShutterAngleId = 0x7A0070;
inline constexpr int32_t kBlurQualityId = 0x8E0074;

enum RenderFaces : int32_t { kFull = 0, kFront = 1, kBack = 2 };
enum MotionBlur : int32_t { kBlurOn = 0, kBlurOff = 1, kBlurHost = 2 };
inline constexpr int32_t kMaxPlanes = 32;

// One plane at one time.
struct Advanced3DPlane {
    float focalLength = 1;
    float invFocalLength = 0;
    double normal[3] = {0, 0, 1};
    double axisU[3] = {1, 0, 0};
    double axisV[3] = {0, 1, 0};
    double origin[3] = {0, 0, 1};  // where the anchor sits; eye at 0
    float anchorU = 0, anchorV = 0;
    double light[3] = {0, 0, 1};
    float ambient = 0.5f, diffuse = 0, specular = 0, exponent = 1;
};

// Where a ray meets a plane: layer coordinates relative to the layer centre
// and the depth.
struct PlaneHit {
    float u, v, depth;
};

// Phong-style intensity: the normal turned towards the viewer, then
// specular x (-(L . R))^e + diffuse x max(N . L, 0) + ambient with
// R = 2 (N . V) N - V.  0.5 leaves a pixel, 1 whitens, 0 blackens it.
double Shade(const double n[3], const double l[3], const double v[3], double ambient, double diffuse,
             double specular, double exponent);
// The intensity applied: H = I x 512 - 256 faded to white (H > 0) or black.
Pixel ApplyLight(const Pixel& p, float intensity);
// False where ApplyLight gives every pixel back: a fade by at most 1 (|H| < 2)
// or H not a number.
inline bool ChangesPixel(float intensity) {
    const float h = intensity * 512.0f - 256.0f;
    return h >= 2.0f || h <= -2.0f;
}

class Advanced3DRenderer final : public BaseKIVDistortionRenderer {
public:
    // planes: n planes (1..32), kept by the caller until Render returns;
    // w, h: the logical frame.
    Advanced3DRenderer(Host* host, KeyFrame* keyFrame, XGWorld* source, XGWorld* output,
                       const Advanced3DPlane* planes, int32_t n, float w, float h);
    ~Advanced3DRenderer() override;

    void Render();
    void RenderLine(int32_t line, int32_t arg) override;

    // A ray from start o along unit direction d; false: no hit.
    static bool Intersect(const Advanced3DPlane& plane, const double d[3], const double o[3], PlaneHit& hit);
    bool HasPowTable() const { return !fPowTable.empty(); }

    // Where the rays of a chunk of a row's pixels meet one plane: the sample
    // position (and the area box's centre, 0.5 further) and radii in source
    // pixels, the light, which rays hit; how many hit, and how many of those
    // have a light that changes a pixel (ChangesPixel).
    static constexpr int32_t kChunk = 64;
    struct RowGeometry {
        float sx[kChunk], sy[kChunk], bx[kChunk], by[kChunk], rx[kChunk], ry[kChunk], light[kChunk];
        uint8_t hit[kChunk];
        int32_t hits, shaded;
    };
    struct FrameTerms {
        float halfW, halfH, scaleX, scaleY;
    };
    // n <= kChunk pixels whose rays start at x = ox[i] (frame pixels from the
    // centre; ox holds a multiple of 16 values) and y = oy.  The vector forms
    // (Advanced3DLanes.h) give the same bits as the plain one.
    using GeometryRow = void (*)(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                                 const FrameTerms& frame, RowGeometry& out);
    static void GeometryPlain(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                              const FrameTerms& frame, RowGeometry& out);
#if KIV_HAVE_AVX2_PATH
    static void GeometryAVX2(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                             const FrameTerms& frame, RowGeometry& out);
    static void GeometryAVX512(const Advanced3DPlane& plane, const double* ox, int32_t n, double oy,
                               const FrameTerms& frame, RowGeometry& out);
#endif

private:
    void MultiPixel(float x, float y, Pixel& out) const;
    float ShadeFromTable(const Advanced3DPlane& p, const double d[3]) const;

    float fW, fHalfW, fH, fHalfH;
    int32_t fCount;
    float fScaleX, fScaleY, fStepX, fRowFactor;
    Advanced3DPlane fPlane0;
    const Advanced3DPlane* fPlanes;
    std::vector<float> fPowTable;
    int32_t fAlphaShift;
    // Each column's ray start x - w / 2 (x stepped as a float), padded to a
    // multiple of 16.
    std::vector<double> fColumnX;
    GeometryRow fGeometry;
};

class Advanced3DFilter final : public KIVStylizeFilter {
public:
    Advanced3DFilter();
    const EffectParamTable& GetEffectTable() override;
    const int32_t* GetCompactViewParamIds() override;
    bool DescribeParams(ParamDescriptionTable& table) override;
    void BuildControls() override;
    int32_t HandleUserChangedSupervisorParameter() override;
    void AddHandles(EventExtra* event, void* overlay) override;
    int32_t Render(EffectFrame& frame) override;

    // The plane at a host time (now: the key frame's values) for a frame of
    // w x h; blurred planes carry 1 / f.
    Advanced3DPlane PlaneAt(int32_t time, bool now, float w, float h, bool blurred);
    // Whether the ten moving values change between now and now + step.
    bool Moves(int32_t now, int32_t step);
};

}  // namespace Advanced3DFilterNS
KIV_END_DEPTH
