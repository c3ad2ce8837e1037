/*
 * Draws rippling rings by bending and lighting the source picture according to a height map. The
 * filter's Render turns the time and the settings into one generation of drops for each past frame
 * within the longevity, with settings read at that generation's own birth time. The renderer
 * expands the generations into a flat list of drops before it starts the pass, so the jobs share
 * the list and the renderer without changing them. Each job takes runs of rows, sums the rings
 * into scratch map rows, and hands each height with its right and lower neighbours to the shader,
 * which makes the output pixel.
 */
#include "effects/particle/Zavozuv.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/Maps/ProcessMap.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "BackEnd/Renderers/RendererBases.h"
#include "BackEnd/Sampling/WorldSampler.h"
#include "XPlatform/Classes/XGWorld.h"
#include "effects/particle/ParticleBands.h"
#include "effects/particle/ParticleFrame.h"
#include "helpers/HeightMapShading.h"
#include "helpers/ParticleGeometry.h"
#include "overlays/ContainerOverlay.h"
#include "shell/ParamValues.h"
#include "shell/registry/EffectCatalogue.h"

KIV_BEGIN_DEPTH
namespace ZavozuvFilterNS {

namespace {

using namespace kivparams;

constexpr float kPi = 3.14159265358979f;

const ParamDecl kOwnParams[] = {
    Slider(kBirthRateId, "Birth Rate", {0, 1024}, {0, 10}, 1, 2),
    Slider(kLongevityId, "Longevity (secs)", {0, 3000}, {0, 10}, 2, 2),
    Angle(kWavelengthId, "Ripple Wavelength", 540.0f),
    Slider(kDisplacementId, "Displacement", {-1024, 1024}, {-100, 100}, 5, 2),
    Slider(kRippleHeightId, "Ripple Height", {-2, 2}, {-2, 2}, 0.5f, 2),
    Slider(kGrowthId, "Ripple Radius Growth", {0, 1024}, {0, 10}, 0.5f, 2),
    Slider(kSeedId, "Random Seed", {0, 32000}, {0, 32000}, 0, 0),
};

// HandleUserChangedSupervisorParameter lists the same ids and labels again to enable or disable
// these rows, so a row added or renamed here has to be changed there too.
const ParamDecl kChooserOptions[] = {
    GroupStart(0x840014, "Apply PixelChooser"),
    Checkbox(kModifyHeightId, "Modify Height", "", true),
    Checkbox(kModifyLightingId, "Modify Lighting", "", true),
    Checkbox(kModifyDisplacementId, "Modify Displacement", "", false),
    GroupEnd(0x840015),
};

// The list is handed out as a bare pointer without a length; the closing -1 marks its end.
const int32_t kCompactView[] = {0x950001, 0x950002, 0x950003, 0x950004, 0x950005, 0x950006, 0x830007,
                                0x840001, 0x840002, 0x840003, 0x840004, 0x840005, 0x840006, 0x840008,
                                0x840009, 0x84000A, 0x84000B, 0x84000C, 0x84000D, 0x84000E, 0x84000F,
                                0x840010, 0x840011, 0x840012, 0x74,     -1};

// Map rows a band builds at a time (with the row below them): small enough
// to stay in the processor's cache between building and reading.
constexpr int32_t kMapChunkRows = 32;

// A job does not keep to its band: it takes runs of rows from a counter the
// jobs share, shorter ones as the frame runs out, until none is left.  A
// row's pixels do not depend on the run it is drawn in (the map row below a
// run is built again by that run: a few per cent of the map's work, which is
// a small part of a row's).
class ZavozuvPass final : public BaseGenericXYPass {
public:
    ZavozuvPass(Host* host, XGWorld& output, const ZavozuvRenderer& r, const HeightMapShader& shader,
                const LightShader& light, int32_t height, int32_t threads)
        : BaseGenericXYPass(host, nullptr, &output),
          fR(r),
          fShader(shader),
          fLight(light),
          fWidth(output.GetWidth()) {
        fRuns.Plan(height, threads, kMapChunkRows, 2);
    }
    // The host is asked before each run whether to stop; a stop ends the
    // job's work at once.  A run makes its map rows and distorts them in one
    // go, so a run is either finished or not started: the rows of a made map
    // cannot be left undistorted, and a stopped frame is not a finished
    // picture (the effect then reports the stop and skips the mix).
    void RenderRect(const Rect&, int32_t) override {
        int32_t first = 0, end = 0;
        while (fRuns.Take(first, end)) {
            if (kivparticle::HostStops(GetHost())) {
                // Relaxed order is enough: the flag is a plain yes or no and no other data is
                // published through it.
                fStopped.store(true, std::memory_order_relaxed);
                return;
            }
            // The rectangle is in the order top, left, bottom, right. RenderBand reads just its
            // top and bottom and takes the width from the renderer itself.
            fR.RenderBand(Rect{int16_t(first), 0, int16_t(end), int16_t(fWidth)}, fShader, fLight);
        }
    }
    bool Stopped() const { return fStopped.load(std::memory_order_relaxed); }

private:
    // Borrowed references: the renderer, shader and light have to outlive the pass. Render keeps
    // them alive by holding the shader and light as locals declared ahead of it.
    const ZavozuvRenderer& fR;
    const HeightMapShader& fShader;
    const LightShader& fLight;
    RowSlices fRuns;
    const int32_t fWidth;
    std::atomic<bool> fStopped{false};
};

// Converting a float outside the int32_t range is undefined in C++, so huge positions are held to
// a thousand million either way first. The fraction is dropped toward zero.
int32_t ToInt(float v) { return int32_t(std::clamp(v, -1e9f, 1e9f)); }

}  // namespace

// Sine of x in radians by a short odd polynomial that is accurate between -pi/2 and pi/2. The
// angle is first brought into -pi/2..3pi/2; infinities and NaN give 0. For x = 3, y is about
// -0.1416 and the result about 0.1411.
float FastSine(float x) {
    if (!std::isfinite(x)) return 0;
    constexpr float kTwoPi = 2 * kPi;
    // Whole turns first, so far-off phases need no long loops.
    if (x > 1.5f * kPi || x < -0.5f * kPi) x -= kTwoPi * std::floor((x + 0.5f * kPi) / kTwoPi);
    while (x > 1.5f * kPi) x -= kTwoPi;
    while (x < -0.5f * kPi) x += kTwoPi;
    // The second half of the turn uses sin(x) = -sin(x - pi), which brings the argument back into
    // the range where the polynomial holds.
    if (x > 0.5f * kPi) {
        const float y = x - kPi;
        return -y * (1 + 0.16605f * y * y * (0.045829568f * y * y - 1));
    }
    return x * (1 + 0.16605f * x * x * (0.045829568f * x * x - 1));
}

// The worlds are held by reference and must outlive the renderer, while the parameters are moved
// in and owned. The width, height and drop list are filled later, by Render or HeightMap.
ZavozuvRenderer::ZavozuvRenderer(Host* host, const XGWorld& source, XGWorld& output, ZavozuvParams params)
    : fHost(host), fSource(source), fOutput(output), fParams(std::move(params)) {}

// Returns false when the host asked to stop, which the filter reports as a cancelled render. A
// source or output without pixels leaves nothing to draw and counts as success.
bool ZavozuvRenderer::Render() {
    if (!fSource.HasPixels() || !fOutput.HasPixels()) return true;
    // The map has the output's size: the pass walks the output's rows.
    fWidth = fOutput.GetWidth();
    fHeight = fOutput.GetHeight();
    // Built once, before the threads start: RenderBand runs on several of them at once and reads
    // the list without a lock.
    fDrops = Drops();
    const LightShader light(fParams.light);
    std::unique_ptr<AreaResample> box;
    if (fParams.highQuality) box = std::make_unique<AreaResample>(fHost, &fSource, true);
    const HeightMapShader shader(&fSource, &fOutput, &light, box.get(), fParams.highQuality, fParams.displacement,
                                 false, 0, fParams.sx, fParams.sy);
    // A job for each thread that runs bands, each taking runs of rows.
    const int32_t threads = RenderThreadsForBands();
    ZavozuvPass pass(fHost, fOutput, *this, shader, light, fHeight, threads);
    GenericXYProcess process(fHost, nullptr, &fOutput, false, threads);
    process.Process(&pass, kXYRowRects);
    return !pass.Stopped() && !kivparticle::HostStops(fHost);
}

// Adds one drop's rings to the map rows top..bottom-1, where rows points at row top. The centre is
// in pixels but the radius is in logical units, so pixel distances are divided by the scales
// before they are compared with it. A radius of zero or below, or NaN, adds nothing, which also
// protects the division by rho.
void ZavozuvRenderer::AddRipple(int32_t top, int32_t bottom, float* rows, const ZavozuvDrop& d) const {
    const float x = d.x, y = d.y, s = d.strength, rho = d.radius, k = d.phaseRate;
    if (!(rho > 0)) return;
    const float sx = fParams.sx, sy = fParams.sy;
    // Half the ripple's box in pixels, rounded up generously so that rim pixels are not cut off;
    // the d2 test below trims the corners.
    const float ex = std::trunc(rho * sx + 1), ey = std::trunc(rho * sy + 1);
    const int32_t left = ToInt(x - ex), right = ToInt(x + ex), up = ToInt(y - ey), down = ToInt(y + ey);
    if (down < top || right < 0 || up >= bottom || left >= fWidth) return;
    const int32_t x0 = left < 0 ? 0 : std::min<int32_t>(left, fWidth - 1);
    const int32_t x1 = std::min<int32_t>(right, fWidth - 1);
    const int32_t y0 = up < top ? top : std::min<int32_t>(up, bottom - 1);
    const int32_t y1 = std::min<int32_t>(down, bottom - 1);
    const float rho2 = rho * rho;
    for (int32_t row = y0; row <= y1; ++row) {
        float* m = rows + ptrdiff_t(row - top) * fWidth;
        const float dy = (y - float(row)) / sy;
        for (int32_t col = x0; col <= x1; ++col) {
            const float dx = (x - float(col)) / sx;
            const float d2 = dx * dx + dy * dy;
            if (d2 >= rho2) continue;
            const float dist = std::sqrt(d2);
            const float t = rho - dist, q = dist / rho;
            // The phase is counted inward from the rim, so the rings travel outward as the radius
            // grows. The factor (3 - 2q)q² is 0 at the centre and t is 0 at the rim, so the ripple
            // joins the flat map without a step at either. With rho = 100 and dist = 50, t is 50,
            // q is 0.5, and the height is -sin(50k) * 0.5 * 50 * s.
            m[col] += -FastSine(t * k) * (3 - 2 * q) * q * q * t * s;
        }
    }
}

// Visits the drops generation by generation in a fixed order that depends on the parameters and
// the output size alone, so repeated walks give the same drops. The divisions by G are reached
// only when there is a generation, and the filter then supplies a G of at least 1.
void ZavozuvRenderer::WalkDrops(const std::function<void(const ZavozuvDrop&)>& visit) const {
    const ZavozuvParams& p = fParams;
    const float W = float(fOutput.GetWidth()), H = float(fOutput.GetHeight());
    // The frame's diagonal in logical units. Drops are spread up to this far from the centre on
    // each axis, so many lie outside the frame and just their rings may reach in.
    const float diag = std::sqrt((H / p.sy) * (H / p.sy) + (W / p.sx) * (W / p.sx));
    const float G = p.generations;
    const float f = float(p.fraction);
    for (size_t n = 0; n < p.generation.size(); ++n) {
        const ZavozuvGeneration& g = p.generation[n];
        const float i = float(n + 1);
        if (g.dead || g.dropCount == 0) continue;
        const float age = (i + f) * p.frameUnit;
        // The height fades linearly with age: generation 10 of 30, with a fraction of 0, keeps two
        // thirds of its height.
        const float K = (1 - (i + f) / G) * g.height;
        if (K == 0 || !(g.dropCount > 0)) continue;
        // The generation's state starts at its birth time: a drop keeps its
        // place in every frame of its life.
        uint32_t state = uint32_t(p.seed) + uint32_t(p.frameStart) - uint32_t(n + 1) * uint32_t(p.duration);
        for (float j = 0; j < g.dropCount; j += 1) {
            // One step of the generator decides whether this candidate becomes a drop, and an
            // accepted one consumes three more draws. Changing the number or order of draws would
            // move all later drops of the generation.
            state = state * 1103515245u + 12345u;
            if (((state >> 16) & 1) == 0) continue;
            kivparticle::ParticleRandom r{state};
            const int32_t r2 = r.Next(), r3 = r.Next(), r4 = r.Next();
            state = r.state;
            ZavozuvDrop d;
            d.generation = int32_t(n + 1);
            // The factor is 2/32767, so a draw of 0 lands at -1 and a draw of 32767 at +1 before
            // the scaling by the diagonal.
            d.x = (float(r2) * 6.103702e-5f - 1) * diag * p.sx + W / 2;
            d.y = (float(r3) * 6.103702e-5f - 1) * diag * p.sy + H / 2;
            d.strength = (float(r4) / 65536 + 0.5f) * K;
            // At high quality the drops of one generation are staggered over up to one unit of
            // age, so their rings differ in radius instead of growing in step.
            const float dropAge = p.highQuality ? age + j / g.dropCount : age;
            d.radius = dropAge / G * g.growth;
            d.phaseRate = g.phaseRate;
            visit(d);
        }
    }
}

// Makes the whole map at once for a caller outside the pass. It works on a second renderer because
// this method is const and MapRows needs the width and the drop list filled in. An empty output
// gives an empty vector.
std::vector<float> ZavozuvRenderer::HeightMap() const {
    const int32_t width = fOutput.GetWidth(), height = fOutput.GetHeight();
    if (width <= 0 || height <= 0) return {};
    ZavozuvRenderer walker(fHost, fSource, fOutput, fParams);
    walker.fWidth = width, walker.fHeight = height;
    walker.fDrops = Drops();
    std::vector<float> map(size_t(width) * size_t(height));
    walker.MapRows(0, height, map.data());
    return map;
}

std::vector<ZavozuvDrop> ZavozuvRenderer::Drops() const {
    std::vector<ZavozuvDrop> drops;
    WalkDrops([&drops](const ZavozuvDrop& d) { drops.push_back(d); });
    return drops;
}

// Clears the rows, then adds the drops in list order. Since that order is the same for each run, a
// row built twice by neighbouring runs gets identical float sums, and no seam shows between them.
void ZavozuvRenderer::MapRows(int32_t top, int32_t bottom, float* rows) const {
    if (top >= bottom || fWidth <= 0) return;
    std::fill_n(rows, size_t(bottom - top) * size_t(fWidth), 0.0f);
    for (const ZavozuvDrop& d : fDrops) AddRipple(top, bottom, rows, d);
}

void ZavozuvRenderer::RenderBand(const Rect& rect, const HeightMapShader& shader, const LightShader& light) const {
    const int32_t top = std::max<int32_t>(rect.top, 0), bottom = std::min<int32_t>(rect.bottom, fHeight);
    if (top >= bottom || fWidth <= 0) return;
    // Scratch rows of the thread, kept from frame to frame: every chunk
    // clears what it uses.
    thread_local std::vector<float> scratch;
    // One row more than a chunk, for the row below it. The buffer grows when a wider frame comes
    // and is never shrunk here.
    const size_t need = size_t(kMapChunkRows + 1) * size_t(fWidth);
    if (scratch.size() < need) scratch.resize(need);
    // Chunks of about equal rows, none longer than kMapChunkRows.
    const int32_t chunks = (bottom - top + kMapChunkRows - 1) / kMapChunkRows;
    // Dividing again evens out the chunks: 70 rows need 3 chunks, which become 24, 24 and 22 rows
    // instead of 32, 32 and 6.
    const int32_t chunkRows = (bottom - top + chunks - 1) / chunks;
    for (int32_t y0 = top; y0 < bottom; y0 += chunkRows) {
        const int32_t y1 = std::min(y0 + chunkRows, bottom);
        const int32_t mapBottom = std::min(y1 + 1, fHeight);  // with the row below the chunk
        MapRows(y0, mapBottom, scratch.data());
        for (int32_t y = y0; y < y1; ++y) {
            const float* here = scratch.data() + ptrdiff_t(y - y0) * fWidth;
            // The last row has none below it and stands in for its own neighbour, which makes the
            // vertical slope there zero. DistortRow does the same at the last column.
            const float* below = y + 1 < fHeight ? here + fWidth : here;
            DistortRow(y, here, below, shader, light);
        }
    }
}

void ZavozuvRenderer::DistortRow(int32_t y, const float* here, const float* below, const HeightMapShader& shader,
                                 const LightShader& light) const {
    const ZavozuvParams& p = fParams;
    const int32_t* weights = p.chooserMap ? p.chooserMap->GetRow(y) : nullptr;
    // A source smaller than the output repeats its last row, and further down its last column, so
    // the reads stay inside it.
    const Pixel* src = fSource.GetRow(std::min(y, fSource.GetHeight() - 1)).row;
    Pixel* out = fOutput.GetRow(y).row;
    const int32_t srcW = fSource.GetWidth();
    LightGrain grain = light.GrainForRow(y);
    const float mh = p.modifyHeight ? 1.0f : 0.0f, ml = p.modifyLighting ? 1.0f : 0.0f;
    const float md = p.modifyDisplacement ? 1.0f : 0.0f;
    for (int32_t x = 0; x < fWidth; ++x) {
        // A chooser weight of 1024 is full effect. For a weight of 256, e is 0.25: a ticked height
        // or displacement box passes 0.25 and a ticked lighting box 0.75, while unticked boxes
        // pass 1, 1 and 0, the same as having no map.
        const float e = weights ? float(weights[x]) / 1024 : 1.0f;
        const float right = x + 1 < fWidth ? here[x + 1] : here[x];
        shader.ShadePixel(here[x], right, below[x], x, y, src[std::min(x, srcW - 1)], out[x], 0.025f, 1,
                          1 - (1 - e) * mh, (1 - e) * ml, 1 - (1 - e) * md, false, grain);
    }
}

ZavozuvFilter::ZavozuvFilter()
    : KIVStylizeFilter(CatalogueRowOf(kZavozuvFilterId), [] {
          kivstylize::StylizeTraits t = kivparticle::ParticleTraits(6, 0, "None|PixelChooser|Light Position");
          t.trackedPointId = lightids::kPosition;
          t.clearsOutput = false;
          return t;
      }()) {
    DescribeClassOnce();
}

const EffectParamTable& ZavozuvFilter::GetEffectTable() {
    // A function-local static: the table is built on the first call, once even if threads race for
    // it, and the returned reference stays valid afterwards.
    static const EffectParamTable kTable = [] {
        kivparticle::LightRowDefaults d;
        d.elevation = 60, d.ambient = 25, d.diffuse = 90, d.specular = 50, d.spread = 0.015f, d.onRow = true;
        const auto light = kivparticle::LightRows(d);
        kivstylize::TableBuilder b(CatalogueRowOf(kZavozuvFilterId).effectName, false);
        b.Add(kOwnParams).Add(light.data(), light.size()).Mix().Add(kChooserOptions);
        return b.Tracker().Chooser(kivrows::ChooserRows::kPlain).Build();
    }();
    return kTable;
}

const int32_t* ZavozuvFilter::GetCompactViewParamIds() { return kCompactView; }

void ZavozuvFilter::AddHandles(EventExtra*, void* overlay) {
    if (!overlay) return;
    ContainerOverlay& c = *static_cast<ContainerOverlay*>(overlay);
    c.AddSliderHandle(kBirthRateId, 0xFFE62020u, 15.0f, -1, kFrameCentre);
    c.AddSliderHandle(kLongevityId, 0xFF2020E6u, -15.0f, -1, kFrameCentre);
}

int32_t ZavozuvFilter::HandleUserChangedSupervisorParameter() {
    const int32_t result = KIVStylizeFilter::HandleUserChangedSupervisorParameter();
    if (result != 0) return result;
    // If the parameters cannot be prepared for updating, the rows keep their state and the change
    // still counts as handled, since 0 is returned.
    if (!GetParamUtilsSuite() && PrepareParamUpdate() != 0) return 0;
    // The two arrays run in parallel and their length is passed as the literal 5, so all three
    // have to change together.
    const int32_t chooser[] = {0x840014, kModifyHeightId, kModifyLightingId, kModifyDisplacementId, 0x840015};
    const char* const names[] = {"Apply PixelChooser", "Modify Height", "Modify Lighting", "Modify Displacement", ""};
    kivparticle::EnableRows(*this, chooser, names, 5, GetPopup(int32_t(kPCModeId)) != 0);
    kivparticle::UpdateLightRows(*this, true);
    return 0;
}

void ZavozuvFilter::MixWithOriginal(const XGWorld& source, XGWorld& output) {
    const float m = GetFloat(kMixWithOriginalId) * 0.01f;
    // The percentage becomes a weight out of 256: 25 gives 64. Zero and NaN leave the output as
    // rendered.
    if (m != 0 && !std::isnan(m)) BlendIntoPremultiplied(source, output, m * 256.0f);
}

// Reads the settings, builds the generations and runs the renderer. Without a usable frame
// duration or time scale there is no frame rate to age the drops by, so the source is copied
// unchanged.
int32_t ZavozuvFilter::Render(EffectFrame& frame) {
    const InData* in = GetInData();
    FrameTiming timing;
    ShutterInput input;
    if (in) input = ShutterInput{in->currentTime, in->timeStep, in->timeScale, 0};
    ComputeFrameTiming(timing, input, GetLocalTimeStep(true));
    const double a = timing.duration;
    const double fps = a != 0 ? double(timing.timeScale) / a : 0.0;
    if (a == 0 || fps == 0) {
        frame.source.CopyTo(frame.output);
        return 0;
    }
    ZavozuvParams p;
    const kivparticle::LogicalScales s = kivparticle::ScalesOf(*this);
    p.sx = s.sx, p.sy = s.sy, p.invSx = s.invSx, p.invSy = s.invSy;
    p.highQuality = GetQuality() == 2;
    p.frameStart = timing.frameStart;
    p.duration = timing.duration;
    p.fraction = timing.fraction;
    // Ages are counted in thirtieths of a second, so a frame adds 1 at 30 frames per second and
    // 0.5 at 60.
    p.frameUnit = float(30 / fps);
    p.generations = float(std::max(0.0, double(frame.Float(kLongevityId)) * fps));
    // Longevities past the slider's range are held to a day of frames.
    const double count = std::min(std::floor(double(p.generations)), 24.0 * 3600 * std::max(fps, 1.0));
    KIVFilterShell reader(this);
    const int32_t step = int32_t(a);
    for (double i = 1; i <= count; i += 1) {
        // The moment generation i was born. Reading the animated settings there lets a drop keep
        // the values it started with while the sliders change later.
        const int32_t tau = int32_t(double(timing.currentTime) - a * (i + timing.fraction));
        ZavozuvGeneration g;
        g.dropCount = float(reader.GetParamFixedAtTime(nullptr, kBirthRateId, tau, step) * 5);
        g.dead = g.dropCount == 0;
        // Phase in radians per logical unit: a setting of 540 gives 0.15, or a ring about every 42
        // units. Larger settings put the rings closer together.
        g.phaseRate = float(reader.GetParamFloatAtTime(nullptr, kWavelengthId, tau, step) / 3600);
        g.height = float(reader.GetParamFixedAtTime(nullptr, kRippleHeightId, tau, step) * 0.03);
        g.growth = float(reader.GetParamFixedAtTime(nullptr, kGrowthId, tau, step) * 150);
        p.generation.push_back(g);
    }
    p.light = EvaluateLightProperties(kivparticle::ReadLightBlock(frame), frame.output.GetWidth(),
                                      frame.output.GetHeight(), s.sx, s.sy, false, in ? in->currentTime : 0);
    p.displacement = frame.Float(kDisplacementId) * 3;
    p.seed = int32_t(frame.Float(kSeedId) + 0.5f);
    ChannelProcessMap* map = GetChooserMixMap();
    p.chooserMap = map;
    // The three switches count only when there is a map; without one they stay false.
    p.modifyHeight = map && frame.Checkbox(kModifyHeightId);
    p.modifyLighting = map && frame.Checkbox(kModifyLightingId);
    p.modifyDisplacement = map && frame.Checkbox(kModifyDisplacementId);
    // The parameters are moved away here, so p must not be read after this line.
    ZavozuvRenderer renderer(frame.host, frame.source, frame.output, std::move(p));
    return renderer.Render() ? 0 : kShellErrCancelled;
}

KIV_REGISTER_EFFECT(ZavozuvFilter, kZavozuvFilterId);

}  // namespace ZavozuvFilterNS
KIV_END_DEPTH
