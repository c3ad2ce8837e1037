/*
 * Adds up to three 3-D lights to the polygon blur. The constructor prepares the base's corners and
 * transform; SetLights then copies the light records, places the targets and builds one light
 * object per active record. Two overrides feed those objects to a render: SpansReady gives them
 * the span of each row, and PrepareResampler lends their pointers to the resampler. fGiven keeps
 * the records as received, while fWorking holds the adjusted copies the lights are built from.
 */
#include "imaging/dve/PolygonLightBlur.h"

#include <algorithm>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/Utilities/Matrix4.h"
#include "imaging/resample/PolygonMatrix.h"
#include "imaging/process/ResampleProcess.h"

KIV_BEGIN_DEPTH

LightTransform MakeLightTransform(const Matrix4& matrix) {
    LightTransform t;
    const Matrix4Data& m = matrix.GetMatrix(Matrix4::kObject);
    t.row0 = {m[0][0], m[0][1], m[0][2]};
    t.row1 = {m[1][0], m[1][1], m[1][2]};
    t.row3 = {m[3][0], m[3][1], m[3][2]};
    t.verticalFactor = matrix.GetVerticalFactor();
    t.focalDistance = matrix.GetFocal();
    // The origin offset is stored row first, so index 0 is y and index 1 is x.
    t.originY = matrix.GetOriginOffset()[0];
    t.originX = matrix.GetOriginOffset()[1];
    const Matrix4* view = &matrix;
    t.project = [view](const Vec3& p, float& row, float& column) {
        const Matrix4Point q = view->Project(p[0], p[1], p[2]);
        row = q.y;
        column = q.x;
    };
    return t;
}

PolygonLightBlur::PolygonLightBlur(int32_t descriptorId, Host* host, XGWorld& destination,
                                   const PolygonBlurSettings& settings, const SpotLightParams* spot,
                                   const LightApplyParams* apply, const EdgeLightParams* edge)
    : PolygonBlur(descriptorId, host, destination, settings, false) {
    for (int32_t i = 0; i < kMaxLights; ++i) {
        fGiven[size_t(i)] = SpotLightParams{};
        fGiven[size_t(i)].clipToCone = 1;
        fWorking[size_t(i)] = fGiven[size_t(i)];
        fApply[size_t(i)] = LightApplyParams{};
        fEdge[size_t(i)] = EdgeLightParams{};
        fTargets[size_t(i)] = {0, 0, 0};
    }
    fLightCount = std::clamp(settings.lightCount, 0, kMaxLights);
    // The corners and the transform are taken after Prepare, and SetLights hands both to the
    // lights it builds, so it has to come last.
    Prepare(settings.sourcePoints, destination, true);
    for (int i = 0; i < 4; ++i) {
        fCorners[i][0] = fSourceCorners[i].first;
        fCorners[i][1] = fSourceCorners[i].second;
    }
    fTransform = MakeLightTransform(EnsureTransform());
    if (spot && apply && edge) SetLights(spot, apply, edge, nullptr);
    // Only the polygon path carries the lights.
    if (fLightCount > 0) fRectangle = false;
}

PolygonLightBlur::~PolygonLightBlur() = default;

std::unique_ptr<PolygonMatrix> PolygonLightBlur::MakeMatrix() const { return std::make_unique<PolygonLightMatrix>(); }

void PolygonLightBlur::SetLights(const SpotLightParams* spot, const LightApplyParams* apply,
                                 const EdgeLightParams* edge, const int32_t* indices) {
    // A dimming light without a visible light still needs one light object.
    if (apply[0].dim < 100.0f && fLightCount == 0) fLightCount = 1;
    for (int32_t i = 0; i < fLightCount; ++i) {
        fGiven[size_t(i)] = spot[i];
        fApply[size_t(i)] = apply[i];
        fEdge[size_t(i)] = edge[i];
    }
    // This has to run between the copying and the building: it refills fWorking from fGiven and
    // sets fTargets, and the light constructors take both. threeD is set afterwards because the
    // refill would undo it.
    UpdateLightTargets();
    const int32_t w = fDestination.GetWidth(), h = fDestination.GetHeight();
    // All three slots are cleared, not just the active ones, so no light from an earlier call
    // stays behind.
    for (int32_t i = 0; i < kMaxLights; ++i) {
        fLights[size_t(i)].reset();
        fLightPointers[size_t(i)] = nullptr;
    }
    for (int32_t i = 0; i < fLightCount; ++i) {
        fWorking[size_t(i)].threeD = 1;
        fLights[size_t(i)] = std::make_unique<ThreeDSpotLight>(GetHost(), w, h, fWorking[size_t(i)],
                                                               fApply[size_t(i)], fTransform, fTargets[size_t(i)],
                                                               fCorners);
        fLightPointers[size_t(i)] = fLights[size_t(i)].get();
        fIndices[size_t(i)] = indices ? indices[i] : i;
    }
    if (fLightCount > 0) fRectangle = false;
}

void PolygonLightBlur::UpdateLightTargets() {
    const Matrix4& m = EnsureTransform();
    const Matrix4Data& o = m.GetMatrix(Matrix4::kObject);
    const float* origin = m.GetOriginOffset();
    for (int32_t i = 0; i < fLightCount; ++i) {
        SpotLightParams& work = fWorking[size_t(i)];
        const SpotLightParams& given = fGiven[size_t(i)];
        // Starting from the given record each time keeps the origin from being subtracted twice
        // when this runs again.
        work = given;
        if (given.kind == 0) {
            work.targetY = work.targetX = 0.0f;
            fTargets[size_t(i)] = {0, 0, 0};
            continue;
        }
        const float ty = given.targetY, tx = given.targetX;
        if (given.stripInSource) {
            // The working target becomes relative to the origin, while fTargets gets the point
            // carried through the object matrix with z = 0. A target of x 100, y 50 with an origin
            // of x 30, y 20 gives 70 and 30; with a vertical factor of 1, identity rows 0 and 1
            // and a row 3 of (5, 6, 7), the point is (105, 56, 7).
            work.targetY = ty - origin[0];
            work.targetX = tx - origin[1];
            const float x = tx, y = ty * m.GetVerticalFactor();
            fTargets[size_t(i)] = {x * o[0][0] + y * o[1][0] + o[3][0], x * o[0][1] + y * o[1][1] + o[3][1],
                                   x * o[0][2] + y * o[1][2] + o[3][2]};
        } else {
            fTargets[size_t(i)] = {tx, ty, 0.0f};
        }
    }
}

void PolygonLightBlur::SetLightSpans(const uint8_t* flags, const int32_t* firsts, const int32_t* ends) {
    const int32_t h = fDestination.GetHeight();
    for (int32_t i = 0; i < fLightCount; ++i) {
        ThreeDSpotLight* light = fLights[size_t(i)].get();
        // A slot is empty when the settings named a light count but no records have been set yet.
        if (!light) continue;
        for (int32_t r = 0; r < h; ++r) {
            // Uncovered rows get the empty span 0 to -1, so that spans from an earlier call do not
            // linger. With null flags every row is emptied and firsts and ends are not read.
            if (flags && flags[r]) light->SetRowSpan(r, firsts[r], ends[r]);
            else light->SetRowSpan(r, 0, -1);
        }
    }
}

void PolygonLightBlur::SpansReady(const uint8_t* flags, const int32_t* firsts, const int32_t* ends) {
    SetLightSpans(flags, firsts, ends);
}

void PolygonLightBlur::PrepareResampler(PolygonResampleSettings& settings) {
    if (fLightCount <= 0) return;
    // The resampler only borrows this array. fLights owns the objects, and another SetLights call
    // destroys them, so it must not happen while these settings are in use.
    settings.lights = fLightPointers.data();
    settings.lightCount = fLightCount;
    settings.lightSubFrame = 0;
}

KIV_END_DEPTH
