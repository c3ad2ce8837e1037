// The spot light's plane mode: construction over the source and destination
// pictures, the per-pixel light values, the gel projection and the band
// passes.  The row application itself (ApplyRowWithColours and the coloured
// spans) lives beside the other row forms in SpotLight.cpp.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "BackEnd/Maps/ProcessMap.h"
#include "XPlatform/Classes/XGWorld.h"
#include "imaging/ChooserWeights.h"
#include "imaging/light/EdgeLight.h"
#include "imaging/light/SpotLight.h"
#include "imaging/light/SpotLightConic.h"
#include "imaging/process/DistortionProcess.h"
#include "BackEnd/Sampling/FilterUtil.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

constexpr float kPi = 3.1415927f;
// Upper bound on band indices: the constructor sizes the band tables with it once, and PrepareBand
// refuses a band beyond it. The message there spells out 64, so the two must change together.
constexpr int32_t kLightBands = 64;
// Light values on this build's weight scale: the 8-bit value times 128 at 16
// bits, so full light is 0x8000.
constexpr uint32_t kValueScale = 1u << kLightDimShift;

std::string SizeText(const XGWorld& w) { return std::to_string(w.GetWidth()) + "x" + std::to_string(w.GetHeight()); }

// A value beyond 32 bits sticks at the nearer end instead of wrapping, so a gel position far off
// one side of the texture stays on that side.
int32_t SaturateToInt(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Table value at an 8.8 distance: entries stand for whole pixels from -half;
// linear interpolation on the fraction, the distance clamped to the table.
int32_t LookupDistance(const std::vector<int32_t>& table, int32_t half, int32_t distance) {
    // Shifts the distance so that entry 0 stands for -half. With half 100 and a distance of -384
    // (-1.5 pixels), v is 25216, so i is 98, f is 128 and the result lies midway between entries
    // 98 and 99.
    int64_t v = int64_t(distance) + int64_t(half) * 256;
    v = std::clamp<int64_t>(v, 0, int64_t(2 * half) * 256);
    const auto i = size_t(v >> 8);
    const int64_t f = v & 255;
    // At the upper clamp i is 2 * half and entry i + 1 is still read, so a table must hold 2 *
    // half + 2 entries.
    const int64_t a = table[i], b = table[i + 1];
    return SaturateToInt(a + (((b - a) * f) >> 8));
}

}  // namespace

// The light's band renderer: the rows of one pass, each band with its own
// buffers.
class SpotLight::PlaneRenderer final : public SimpleMPRenderer {
public:
    PlaneRenderer(SpotLight& light, int32_t rows)
        : SimpleMPRenderer(light.fWidth, rows, light.GetHost(), false, nullptr, light.fDestination), fLight(light) {}
    void RenderRect(const BandRect& rect, int32_t pass, SimpleRenderLineSequence* job) override {
        // Without a job, or with a negative band index, the rows use the buffers of band 0.
        fLight.RenderBand(rect, pass, job ? std::max(job->GetBandIndex(), 0) : 0);
    }
    void PrepareBand(int32_t band) override { fLight.PrepareBand(band); }

private:
    SpotLight& fLight;
};

SpotLight::SpotLight(Host* host, XGWorld* source, XGWorld* destination, XGWorld* texture, XGWorld* background,
                     SpotLightParams& spot, const LightApplyParams& apply, const EdgeLightParams* edge)
    : HostDependent(host) {
    if (spot.threeD)
        throw std::invalid_argument(
            "a 3-D spot light takes its spans and values from its caller: construct it with the destination's size");
    if (!source || !destination || !source->HasPixels() || !destination->HasPixels())
        throw std::invalid_argument("a plane-mode spot light needs a source and a destination picture");
    if (source->GetWidth() != destination->GetWidth() || source->GetHeight() != destination->GetHeight())
        throw std::invalid_argument("the spot light's source is " + SizeText(*source) + " but its destination is " +
                                    SizeText(*destination) + "; they must be the same size");
    if (background && (!background->HasPixels() || background->GetWidth() != destination->GetWidth() ||
                       background->GetHeight() != destination->GetHeight()))
        throw std::invalid_argument("the spot light's background picture must be the destination's size (" +
                                    SizeText(*destination) + ")");
    int32_t gelMode = apply.gelMode;
    if (gelMode < 0 || gelMode > 4)
        throw std::invalid_argument("gel mode " + std::to_string(gelMode) + " is not one of 0 (none) to 4");
    // The alpha modes take the gel as a mask: projected colour (1) becomes projected luminance
    // (3), and 2 becomes 4. The remap comes before the tests below, so the edge light is not
    // switched off for these modes.
    if (apply.mode == kLightModeAlphaSubtract || apply.mode == kLightModeAlphaAdd) {
        if (gelMode == 1) gelMode = 3;
        else if (gelMode == 2) gelMode = 4;
    }
    if (gelMode != 0 && (!texture || !texture->HasPixels()))
        throw std::invalid_argument("gel mode " + std::to_string(gelMode) + " needs a texture picture");
    // Modes 1 and 3 throw the texture along the beam and need the sampler and the distance tables;
    // mode 4 reads the texture pixel for pixel in ModulateByTexture.
    const bool projected = gelMode == 1 || gelMode == 3;
    if (projected && (spot.gelSampling < 0 || spot.gelSampling > 2))
        throw std::invalid_argument("gel sampling " + std::to_string(spot.gelSampling) +
                                    " is not one of 0 (distorted image), 1 (bilinear) or 2 (nearest)");

    fPlane = true;
    fWidth = destination->GetWidth();
    fHeight = destination->GetHeight();
    fSource = source;
    fDestination = destination;
    fTexture = gelMode != 0 ? texture : nullptr;
    fBackground = background;
    const bool fields = host && host->IsRenderingFields();
    // SpotLightConic takes points as (y, x) and its angle in radians, hence the order of the pairs
    // and the factor kPi / 180. The row spans are read below, so both skipSpans and threeD are
    // false.
    fCone = std::make_unique<SpotLightConic>(fHeight, fWidth, fields, SpotLightConic::Point{spot.lightY, spot.lightX},
                                             SpotLightConic::Point{spot.targetY, spot.targetX}, spot.height,
                                             spot.coneAngle * kPi / 180.0f, false, spot.openCone != 0, false);
    // Gel colours switch the edge light off.
    const bool gelColour = gelMode == 1 || gelMode == 2;
    // Built even when gel colours are on, then with null parameters, so that IsEnabled can be
    // asked without testing the pointer first.
    fEdgeLight = std::make_unique<EdgeLight>(host, source, destination, gelColour ? nullptr : edge);
    fEdgeActive = fEdgeLight->IsEnabled();

    Init(spot, apply);
    // A lit edge gives each pixel its own colour through CombineRow, and only ApplyRowWithColours
    // is handed those colours; ApplyRowPlain would drop them.
    if (fEdgeActive && fEdgeLight->GetEdgeIntensity() > 0) fNeedsGeneral = true;
    // Runs through fHeight inclusive, as the cone keeps one row more than the picture. An unlit
    // row gets the empty span 0 to -1.
    for (int32_t row = 0; row <= fHeight; ++row) {
        if (fCone->IsLit(row)) SetRowSpan(row, fCone->First(row), fCone->Last(row));
        else SetRowSpan(row, 0, -1);
    }
    fPlaneHeight = spot.height;
    fGelSampling = spot.gelSampling;
    fOpenCone = spot.openCone != 0;
    fGelProjected = projected;
    BuildPlaneTables(fPlaneHeight);
    // PrepareBand writes into these tables, so they are sized before BuildGelImage below can start
    // a pass.
    fBands.resize(kLightBands);
    fBandAllocated.assign(kLightBands, 0);
    if (fTexture) {
        fTexWidth = fTexture->GetWidth();
        fTexHeight = fTexture->GetHeight();
    }
    if (fGelProjected) {
        fGelSampler = std::make_unique<FilterUtil>(
            fTexture, fGelSampling == 2 ? int32_t(kFilterSampleNearest) : int32_t(kFilterSampleBilinear));
        // Reads the plane height, the open-cone flag and the texture size, so those are set first;
        // BuildGelImage in turn needs the finished tables.
        BuildGelTables();
        if (fGelSampling == 0) BuildGelImage();
    }
}

// Splits the squared distance from light to pixel into a column part and a row part, so that a
// pixel costs one addition per sum. PlaneConeFactor uses the float terms, and ComputeRowLight the
// fixed-point column term.
void SpotLight::BuildPlaneTables(float height) {
    const float lightX = fConeLightX, lightY = fConeLightY;
    fColumnTerm.resize(size_t(fWidth) + 1);
    fDx.resize(size_t(fWidth) + 1);
    fDx2.resize(size_t(fWidth) + 1);
    for (int32_t col = 0; col <= fWidth; ++col) {
        // Measured from the pixel to the light, the direction the cone axis is compared with. With
        // the light at column 10, column 7 gives dx 3, a square of 9 and a column term of 144.
        const float dx = lightX - float(col);
        fDx[size_t(col)] = dx;
        fDx2[size_t(col)] = dx * dx;
        fColumnTerm[size_t(col)] = uint32_t(std::clamp<int64_t>(int64_t(dx * dx * 16.0f), 0, UINT32_MAX));
    }
    fDy.resize(size_t(fHeight) + 1);
    fDy2H2.resize(size_t(fHeight) + 1);
    for (int32_t row = 0; row <= fHeight; ++row) {
        // With fields row i lies at 2i, so the row is scaled before it is compared with the
        // light's position, which is already doubled.
        const float dy = lightY - float(row * fRowStep);
        fDy[size_t(row)] = dy;
        fDy2H2[size_t(row)] = dy * dy + height * height;
    }
}

// ---------------------------------------------------------------- values

uint32_t SpotLight::PlaneConeFactor(int32_t row, int32_t col) const {
    const float* axis = fCone->Axis();
    const float k = (fDx[size_t(col)] * axis[0] + fDy[size_t(row)] * axis[1] + axis[2] * fPlaneHeight) /
                    std::sqrt(fDx2[size_t(col)] + fDy2H2[size_t(row)]);
    // Written as a negated test so that a NaN is refused too: with zero height and a pixel right
    // under the light, the division is 0 / 0.
    if (!(k >= 0.0f)) return 0;
    // The cosine is rounded to 1/65536, so 0.5 reads entry 32768. The clamp to the table's last
    // entry covers a cosine of 1, and the line below turns negative entries into 0.
    const auto index = size_t(std::clamp(int32_t(65536.0f * std::min(k, 1.0f) + 0.5f), 0,
                                         int32_t(fConeTable.size()) - 1));
    return uint32_t(std::max(fConeTable[index], 0));
}

// Weighs red, green and blue by 77, 150 and 29, which add up to 256, and scales the sum by alpha.
// Callers multiply by the result and shift right by 16, so 65536 leaves a value unchanged.
uint32_t SpotLight::GelLuminance(const Pixel& p) {
    if constexpr (kIs16Bit) {
        const uint32_t lum = (77u * p.r + 150u * p.g + 29u * p.b) >> 7;  // 0..65536
        // Half alpha over white gives (16384 * 65536) >> 15 = 32768. The product stays below 2^31
        // because alpha is below kWhite here.
        if (p.a < kWhite) return (uint32_t(p.a) * lum) >> 15;
        return lum;
    } else {
        const uint32_t lum = 77u * p.r + 150u * p.g + 29u * p.b;  // 0..65280
        // The factor 32897 / 32768 is close to 256 / 255, which makes the shift by 8 a division by
        // 255. White at alpha 128 gives 32640 after the first shift and 32768 at the end.
        if (p.a < kWhite) return (((uint32_t(p.a) * lum) >> 8) * 32897u) >> 15;
        return lum;
    }
}

// Writes the light of the row's lit columns and leaves all others as they were, so a caller must
// not read outside the span. With an edgeValues buffer the edge light is kept apart for
// CombineRow; with null it is added to the cone's light.
void SpotLight::ComputeRowLight(int32_t row, uint32_t* values, uint32_t* edgeValues) const {
    if (!fPlane || !IsRowLit(row)) return;
    // The clamps keep first <= last and both within 0 to fWidth, so a span hanging over the
    // picture's side is cut and a reversed one becomes empty.
    const int32_t first = std::clamp(fFirst[size_t(row)], 0, fWidth);
    const int32_t last = std::clamp(fLast[size_t(row)], first, fWidth);
    const float y = float(row * fRowStep) - fConeLightY;
    const auto d = uint32_t(std::clamp<int64_t>(int64_t(y * y * 16.0f), 0, UINT32_MAX));
    const auto height2 = uint32_t(fHeight2), heightFixed = uint32_t(fHeightFixed);
    const bool masked = fGelMode == 3;
    const int32_t* edgeRow = fEdgeActive ? fEdgeLight->GetEdgeMap()->GetRow(row) : nullptr;
    const int64_t edgeIntensity = fEdgeActive ? fEdgeLight->GetEdgeIntensity() : 0;
    auto edgeOf = [&](int32_t x) -> uint64_t {
        // A negative product of edge and intensity counts as no light; the result is unsigned, so
        // it would otherwise turn into a huge value.
        return uint64_t(std::max<int64_t>((edgeIntensity * edgeRow[x]) >> 6, 0));
    };
    // The cone factor with the projected gel's luminance as a mask.
    auto masking = [&](int32_t x, uint32_t f) -> uint32_t {
        f = std::min(f, 65536u);
        // The gel mask is applied inside value as well, not just through the cone factor, because
        // PlaneRowLight passes 65536 for the middle columns and those must still be masked.
        if (masked) f = uint32_t((uint64_t(f) * GelLuminance(ProjectedGelPixel(row, x))) >> 16);
        return f;
    };
    const bool addEdge = edgeRow && !edgeValues;
    auto value = [&](int32_t x, uint32_t f) -> uint32_t {
        f = masking(x, f);
        uint64_t lit = PlaneIncidentLight(d, height2, fColumnTerm[size_t(x)], heightFixed, fIntensity);
        if (addEdge) lit += edgeOf(x);
        // Incident light 256 at a factor of 32768 gives 128, which the weight scale makes 16384 at
        // 16 bits. The limit is taken before the multiplication so that the product fits 32 bits.
        return uint32_t(std::min<uint64_t>((lit * f) >> 16, UINT32_MAX / kValueScale)) * kValueScale;
    };
    PlaneRowLight(values, first, last, fRing, [&](int32_t x) { return PlaneConeFactor(row, x); }, value);
    if (edgeRow && edgeValues)
        for (int32_t x = first; x < last; ++x) {
            // PlaneRowLight does not hand out the factors it used, so the cone is asked again for
            // each column here.
            const uint32_t f = masking(x, PlaneConeFactor(row, x));
            edgeValues[x] = uint32_t(std::min<uint64_t>((edgeOf(x) * f) >> 16, UINT32_MAX / kValueScale)) * kValueScale;
        }
}

// Lays the texture over the picture from its top left corner, neither scaled nor repeated, and
// multiplies both light buffers by its luminance. A luminance of 32768 halves a value.
void SpotLight::ModulateByTexture(int32_t row, uint32_t* values, uint32_t* edgeValues) const {
    if (!fTexture || !IsRowLit(row)) return;
    const int32_t first = std::clamp(fFirst[size_t(row)], 0, fWidth);
    const int32_t last = std::clamp(fLast[size_t(row)], first, fWidth);
    const Pixel* texture = row < fTexHeight ? fTexture->GetRow(row).row : nullptr;
    for (int32_t x = first; x < last; ++x) {
        // A pixel beyond the texture's right or lower edge counts as black, so no light is left
        // there.
        const uint64_t lum = texture && x < fTexWidth ? GelLuminance(texture[x]) : 0u;
        values[x] = uint32_t((lum * values[x]) >> 16);
        if (edgeValues) edgeValues[x] = uint32_t((lum * edgeValues[x]) >> 16);
    }
}

// ---------------------------------------------------------------- gel

void SpotLight::BuildGelTables() {
    const int32_t n = std::max(fMaxDistance, 1);
    fTableHalf = n;
    const float height = fPlaneHeight;
    const float texRows = float(fTexHeight * fRowStep);
    const int32_t texHalfHeight256 = int32_t(float(fTexHeight) / 2.0f * 256.0f) * fRowStep;
    const int32_t texHalfWidth256 = int32_t(float(fTexWidth) / 2.0f * 256.0f);
    const float tilt = fCone->Tilt();
    // The angle is a divisor below, so a cone without width gets a tiny one instead of zero.
    const float half = fHalfAngle > 0.0f ? fHalfAngle : 1e-6f;
    const float distance = fCone->Distance();
    // The across table's reference half-width is the ellipse's minor
    // semi-axis; an open cone reads the perspective form instead, and its
    // table keeps the cone's half-angle.
    float acrossAngle = std::atan2(fCone->SemiAxisB(), distance);
    if (fOpenCone || !(acrossAngle > 0.0f)) acrossAngle = half;
    fAlongTable.resize(size_t(2 * n) + 2);
    fAcrossTable.resize(size_t(2 * n) + 2);
    constexpr float kLimit = 8388608.0f;
    for (int32_t i = 0; i <= 2 * n; ++i) {
        const float s = float(i - n);
        // The beam's axis meets the middle of the texture and the cone's two edges its first and
        // last rows. For a texture of 100 rows, an angle of tilt + half gives a = 50 and the entry
        // 12800 - 12800 = 0. The limit keeps a very narrow cone from producing values beyond the
        // integer conversion.
        const float a = std::clamp((std::atan2(s, height) - tilt) * texRows / (2.0f * half), -kLimit, kLimit);
        // With fields both terms were doubled, and dividing by the row step brings the entry back
        // to texture rows.
        fAlongTable[size_t(i)] = SaturateToInt((int64_t(texHalfHeight256) - int64_t(a * 256.0f)) / fRowStep);
        const float b =
            std::clamp(-std::atan2(s, distance) * float(fTexWidth) / (2.0f * acrossAngle), -kLimit, kLimit);
        // The sign of b makes columns grow with s. For a texture 200 wide, a distance equal to the
        // minor semi-axis gives 25600 + 25600 = 51200, the right edge.
        fAcrossTable[size_t(i)] = SaturateToInt(int64_t(texHalfWidth256) - int64_t(b * 256.0f));
    }
    // Repeats the last entry for the read of i + 1 in LookupDistance, so the interpolation stays
    // flat at the end of the table.
    fAlongTable[size_t(2 * n) + 1] = fAlongTable[size_t(2 * n)];
    fAcrossTable[size_t(2 * n) + 1] = fAcrossTable[size_t(2 * n)];

    // Along and across distances (8.8) as column and row terms.
    fPhi = fCone->Phi();
    fSinHalf = std::sin(half);
    const float c = std::cos(fPhi), sn = std::sin(fPhi);
    fAlongColumn.resize(size_t(fWidth) + 1);
    fAcrossColumn.resize(size_t(fWidth) + 1);
    for (int32_t col = 0; col <= fWidth; ++col) {
        const float dx = float(col) - fConeLightX;
        // Rotating by fPhi gives along = dx cos + dy sin and across = dy cos - dx sin. Each is a
        // column term plus a row term, so a pixel needs two additions. Here dx runs from the light
        // to the pixel, opposite to fDx.
        fAlongColumn[size_t(col)] = int32_t(256.0f * dx * c);
        fAcrossColumn[size_t(col)] = int32_t(-256.0f * dx * sn);
    }
    fAlongRow.resize(size_t(fHeight) + 1);
    fAcrossRow.resize(size_t(fHeight) + 1);
    for (int32_t row = 0; row <= fHeight; ++row) {
        const float dy = float(row * fRowStep) - fConeLightY;
        fAlongRow[size_t(row)] = int32_t(256.0f * dy * sn);
        fAcrossRow[size_t(row)] = int32_t(256.0f * dy * c);
    }
}

// Returns the texture position, 8.8 in both directions, that is thrown onto the upper left corner
// of a pixel. Valid for rows 0 to fHeight and columns 0 to fWidth inclusive, since the gel map
// needs the corners past the last pixel.
MapNode SpotLight::GelMapPoint(int32_t row, int32_t col) const {
    MapNode node;
    const int32_t along = fAlongColumn[size_t(col)] + fAlongRow[size_t(row)];
    node.y = LookupDistance(fAlongTable, fTableHalf, along);
    if (fOpenCone) {
        // Perspective across the beam.
        const float dy = float(row * fRowStep) - fConeLightY, dx = float(col) - fConeLightX;
        const float c = std::cos(fPhi), sn = std::sin(fPhi);
        const float q = dy * c - dx * sn, p = dx * c + dy * sn;
        const float r = std::sqrt(p * p + fPlaneHeight * fPlaneHeight + q * q);
        // q / r is the sine of the angle sideways from the beam, and a sine equal to fSinHalf
        // lands on the texture's edge. A zero divisor gives the middle column.
        const float scaled = r > 0.0f && fSinHalf != 0.0f ? q / r * float(fTexWidth) / (2.0f * fSinHalf) * -256.0f : 0.0f;
        node.x = SaturateToInt(int64_t(int32_t(float(fTexWidth) / 2.0f * 256.0f)) -
                               int64_t(std::clamp(scaled, -2147483648.0f, 2147483520.0f)));
    } else {
        const int32_t across = fAcrossRow[size_t(row)] + fAcrossColumn[size_t(col)];
        node.x = LookupDistance(fAcrossTable, fTableHalf, across);
    }
    return node;
}

Pixel SpotLight::SampleGel(int32_t gelRow, int32_t gelColumn) const {
    if (fGelSampling == 2) {
        // Whole texture pixels, rounding toward minus infinity so that a
        // position left of or above the texture lies outside it.
        const int32_t r = gelRow >> 8, c = gelColumn >> 8;
        if (r >= 0 && r < fTexHeight && c >= 0 && c < fTexWidth) return fTexture->GetRow(r).row[c];
        return Pixel{};
    }
    // Starts as opaque black before the sampler is given the pixel to fill.
    Pixel out{0, 0, 0, Channel(kWhite)};
    fGelSampler->SampleBilinear(gelRow, gelColumn, out);
    return out;
}

// Reads the finished gel image when there is one and otherwise projects the pixel anew. The image
// has no extra row or column, so row and col must lie inside the picture.
Pixel SpotLight::ProjectedGelPixel(int32_t row, int32_t col) const {
    if (fGelImage) return fGelImage->GetRow(row).row[col];
    const MapNode node = GelMapPoint(row, col);
    return SampleGel(node.y, node.x);
}

// Fills just the lit columns; the rest of the buffer keeps its earlier contents.
void SpotLight::FetchGelRow(Pixel* buffer, int32_t row) const {
    if (!fGelProjected || !IsRowLit(row)) return;
    const int32_t first = std::clamp(fFirst[size_t(row)], 0, fWidth);
    const int32_t last = std::clamp(fLast[size_t(row)], first, fWidth);
    for (int32_t x = first; x < last; ++x) buffer[x] = ProjectedGelPixel(row, x);
}

void SpotLight::BuildGelMapRow(int32_t row) {
    // Grid row r is a corner row of pixel rows r - 1 and r: it covers both
    // their spans.
    const bool own = row < fHeight && IsRowLit(row);
    const bool above = row > 0 && IsRowLit(row - 1);
    if (!own && !above) {
        fGelMap->ClearRow(row);
        return;
    }
    // Starts as an inverted span, so that the min and max below take over whichever neighbouring
    // row is lit.
    int32_t first = fWidth, last = 0;
    if (own) {
        first = fFirst[size_t(row)];
        last = fLast[size_t(row)];
    }
    if (above) {
        first = std::min(first, fFirst[size_t(row) - 1]);
        last = std::max(last, fLast[size_t(row) - 1]);
    }
    first = std::clamp(first, 0, fWidth);
    last = std::clamp(last, first, fWidth);
    fGelMap->SetRowSpan(row, first, last);
    MapNode* nodes = fGelMap->Row(row);
    // Includes last itself, because the right corner of the last lit pixel is needed. If pixel row
    // 4 is lit over 10 to 20 and row 5 is not, grid row 5 gets the 11 nodes from 10 to 20.
    for (int32_t col = first; col <= last; ++col) nodes[col] = GelMapPoint(row, col);
}

// Projects the gel once into a picture of the destination's size: a pass fills a grid of corner
// positions, then a distortion of the texture follows that grid. Needs the tables of
// BuildGelTables.
void SpotLight::BuildGelImage() {
    fGelMap = std::make_unique<FixedDistortionMap>(false, fWidth + 1, fHeight + 1, true);
    // Render refuses the gel map pass without a map, so the map is made and its rows cleared
    // before the call.
    for (int32_t row = 0; row <= fHeight; ++row) fGelMap->ClearRow(row);
    Render(kPlanePassGelMap);
    auto image = std::make_unique<PixWorld>(fWidth, fHeight);
    const Pixel black{0, 0, 0, Channel(kWhite)};
    // Black has luminance 0, so a pixel the distortion does not write masks the light out.
    for (int32_t row = 0; row < fHeight; ++row) std::fill_n(image->GetRow(row).row, fWidth, black);
    DistortionProcess process(GetHost(), *image, *fTexture, *fGelMap, nullptr, true, 0, nullptr, 0, 0.0f, nullptr,
                              false);
    process.SetCopyThrough(false);
    process.Run();
    // The distortion reads the map while it runs, so the map is released afterwards. The image is
    // stored last, as ProjectedGelPixel switches to it once it is set.
    fGelMap.reset();
    fGelImage = std::move(image);
}

// ---------------------------------------------------------------- passes

void SpotLight::PrepareBand(int32_t band) {
    // Checked before any indexing. A band's buffers are made on its first call and reused by later
    // passes, so they are not cleared between rows or passes.
    if (band < 0 || band >= kLightBands) throw std::out_of_range("a spot light renders at most 64 bands");
    if (fBandAllocated[size_t(band)]) return;
    BandBuffers& b = fBands[size_t(band)];
    const auto w = size_t(fWidth);
    b.values.assign(w, 0u);
    b.edgeValues.assign(w, 0u);
    b.colours.assign(w, Pixel{0, 0, 0, Channel(kWhite)});
    b.gel.assign(w, Pixel{0, 0, 0, Channel(kWhite)});
    fBandAllocated[size_t(band)] = 1;
}

// Light, then texture mask, then edge colours, then application to the picture. An unlit row still
// reaches the apply step, but the buffers then hold leftovers of an earlier row in the band rather
// than light for this one.
void SpotLight::RenderRow(int32_t row, int32_t band) {
    BandBuffers& b = fBands[size_t(band)];
    uint32_t* values = b.values.data();
    uint32_t* edgeValues = fEdgeActive ? b.edgeValues.data() : nullptr;
    if (IsRowLit(row)) {
        ComputeRowLight(row, values, edgeValues);
        // Done before CombineRow so that the texture dims the cone's light and the edge light
        // alike.
        if (fGelMode == 4) ModulateByTexture(row, values, edgeValues);
        if (fEdgeActive) {
            const int32_t first = std::clamp(fFirst[size_t(row)], 0, fWidth);
            const int32_t last = std::clamp(fLast[size_t(row)], first, fWidth);
            fEdgeLight->CombineRow(values, fColour, edgeValues, b.colours.data(), first, last);
        }
    }
    if (fNeedsGeneral) ApplyRowWithColours(row, values, fEdgeActive ? b.colours.data() : nullptr, b.gel.data());
    else ApplyRowPlain(row, values);
}

void SpotLight::RenderBand(const BandRect& rect, int32_t pass, int32_t band) {
    for (int32_t row = rect.top; row < rect.bottom; ++row) {
        switch (pass) {
            case kPlanePassGelMap: BuildGelMapRow(row); break;
            case kPlanePassLightMap: {
                auto* out = reinterpret_cast<uint32_t*>(fLightMap->GetRow(row));
                const auto dim = uint32_t(fDimLevel);
                if (IsRowLit(row)) {
                    const int32_t first = std::clamp(fFirst[size_t(row)], 0, fWidth);
                    const int32_t last = std::clamp(fLast[size_t(row)], first, fWidth);
                    // The null argument folds the edge light into the map's single value per
                    // pixel. Only the lit span is written, so the fills around it supply the dim
                    // level: a span of 20 to 60 in a width of 100 gets it in 0 to 19 and 60 to 99.
                    ComputeRowLight(row, out, nullptr);
                    std::fill(out, out + first, dim);
                    std::fill(out + last, out + fWidth, dim);
                } else {
                    std::fill(out, out + fWidth, dim);
                }
                break;
            }
            case kPlanePassRender: RenderRow(row, band); break;
            case kPlanePassApply: {
                BandBuffers& b = fBands[size_t(band)];
                // The apply functions get the band's copy, never the attached rows themselves. No
                // edge colours exist in this pass, hence the null below.
                std::copy(fPrecomputed[row], fPrecomputed[row] + fWidth, b.values.begin());
                if (fNeedsGeneral) ApplyRowWithColours(row, b.values.data(), nullptr, b.gel.data());
                else ApplyRowPlain(row, b.values.data());
                break;
            }
            default: break;
        }
    }
}

// Checks what the pass needs before any band starts, then runs it over all rows. BuildGelImage
// uses the gel map right after the call, so the pass must be finished on return.
void SpotLight::Render(int32_t pass) {
    if (!fPlane) throw std::logic_error("only a plane-mode spot light renders its own rows");
    switch (pass) {
        case kPlanePassGelMap:
            if (!fGelMap) throw std::logic_error("the gel map pass runs only while the gel image is made");
            break;
        case kPlanePassLightMap:
            if (!fLightMap || fLightMap->GetHeight() < fHeight || fLightMap->GetWidth() < fWidth)
                throw std::invalid_argument("the light-map pass needs an attached light map of the destination's size");
            break;
        case kPlanePassRender: break;
        case kPlanePassApply:
            if (!fPrecomputed) throw std::invalid_argument("the apply pass needs attached precomputed light values");
            break;
        default: throw std::invalid_argument("a spot light has passes 0 to 3, not " + std::to_string(pass));
    }
    // The gel map has a row of corners below the last pixel row, so its pass covers one row more
    // than the others.
    PlaneRenderer renderer(*this, pass == kPlanePassGelMap ? fHeight + 1 : fHeight);
    SimpleRenderProcess process(GetHost(), &renderer, false, false, 1, false);
    process.Run(pass, kRenderRects);
}

KIV_END_DEPTH
