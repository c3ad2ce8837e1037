// The apply-mode compositor's row bands against its whole-world passes: every
// mode path, fade, mask, two modes, final amounts, levels curves, both row
// forms and alpha sources, with the destination separate or one of the
// inputs (and one world as both inputs), on odd sizes and both row orders, in
// 1 and 5 bands.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BackEnd/Blend/BlendOps.h"
#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/ApplyModeCompositor.h"
#include "XPlatform/Classes/CompositeOverWithOpacity.h"
#include "XPlatform/Classes/CompositeTestWorlds.h"
#include "imaging/world/ChannelMixer.h"
#include "imaging/world/Composite.h"

using namespace comptest;

namespace {

struct Case {
    int32_t mode, mode2, modeWeight;
    float amount, fade;
    int32_t channel, finalAmount;
    bool curves, overRows, mask;
};

std::string Describe(const Case& c) {
    return "mode " + std::to_string(c.mode) + "/" + std::to_string(c.mode2) + " weight " +
           std::to_string(c.modeWeight) + " amount " + std::to_string(c.amount) + " fade " + std::to_string(c.fade) +
           " channel " + std::to_string(c.channel) + " final " + std::to_string(c.finalAmount) +
           (c.curves ? " curves" : "") + (c.overRows ? " over" : " plain") +
           (c.mask ? " mask" : "");
}

ApplyModeOptions OptionsOf(const Case& c) {
    ApplyModeOptions o;
    InitApplyModeLevels(o.levels);
    o.amount = c.amount;
    o.fade = c.fade;
    o.channel = c.channel;
    o.levels.mode = c.mode;
    o.levels.mode2 = c.mode2;
    o.levels.modeWeight = c.modeWeight;
    o.levels.finalAmount = c.finalAmount;
    o.levels.overVariant = c.overRows ? 1 : 0;
    if (c.curves) {
        o.levels.levelsOn = 1;
        o.levels.inBlack = 12.0f;
        o.levels.inWhite = 230.0f;
        o.levels.outBlack = 16.0f;
        o.levels.outWhite = 235.0f;
        o.levels.gamma = 1.7f;
    }
    return o;
}

// Where the destination is; the last two take one world as both A and B.
enum Target { kSeparate, kIntoA, kIntoB, kOneInput, kOneWorld };

struct Result {
    std::vector<uint8_t> destination, a, b;
    bool rowBands;
};

// bands < 0: the whole-world passes.
Result Render(const Case& c, Target target, int32_t w, int32_t h, bool topDown, int32_t bands) {
    XGWorld a = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 1); }, topDown);
    XGWorld b = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 2); }, !topDown);
    XGWorld separate = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 3); }, topDown);
    const XGWorld mask = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 4); });
    XGWorld& destination = target == kIntoA || target == kOneWorld ? a : target == kIntoB ? b : separate;
    XGWorld& second = target == kOneInput || target == kOneWorld ? a : b;
    ApplyModeOptions options = OptionsOf(c);
    ApplyModeCompositor compositor(a, second, destination, options);
    compositor.SetRowBands(bands >= 0);
    compositor.SetBands(nullptr, bands < 0 ? 0 : bands);
    compositor.Render(c.mask ? &mask : nullptr);
    return {Bytes(destination), Bytes(a), Bytes(b), compositor.RenderedInRowBands()};
}

// A deterministic spread of cases over every switch.
std::vector<Case> Cases() {
    const int32_t modes[] = {0, 1, 3, 5, 9, 12, 13, 17, 25, 26, 37, 41, 42, 44, 46};
    const int32_t weights[] = {256, 255, 128, 1, 0};
    const float amounts[] = {256.0f, 255.0f, 100.0f, 1.0f, 0.0f};
    const float fades[] = {0.0f, 0.0f, 256.0f, 90.0f};
    const int32_t finals[] = {0, 0, 0, 256, 77, -256, -60};
    std::vector<Case> cases;
    uint32_t r = 12345u;
    auto pick = [&r](uint32_t n) {
        r = r * 1103515245u + 12345u;
        return (r >> 16) % n;
    };
    for (int32_t i = 0; i < 400; ++i) {
        Case c{};
        c.mode = modes[pick(std::size(modes))];
        c.mode2 = pick(3) == 0 ? modes[pick(std::size(modes))] : 0;
        c.modeWeight = weights[pick(std::size(weights))];
        c.amount = amounts[pick(std::size(amounts))];
        c.fade = fades[pick(std::size(fades))];
        c.channel = int32_t(pick(4));
        c.finalAmount = finals[pick(std::size(finals))];
        c.curves = pick(3) == 0;
        c.overRows = pick(3) != 0;
        c.mask = pick(3) == 0;
        cases.push_back(c);
    }
    return cases;
}

TEST(KIV_SUITE(ApplyModeBands), RowBandsGiveTheWholeWorldBytes) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{37, 29}, {1, 23}, {45, 1}, {1, 1}};
    int32_t banded = 0;
    int32_t n = 0;
    for (const Case& c : Cases()) {
        for (Target target : {kSeparate, kIntoA, kIntoB, kOneInput, kOneWorld}) {
            const Size s = sizes[size_t(n) % std::size(sizes)];
            const bool topDown = n % 3 == 0;
            ++n;
            const Result whole = Render(c, target, s.w, s.h, topDown, -1);
            ASSERT_FALSE(whole.rowBands);
            // 0: slices of rows shared among the threads, on 1, 3 or 9
            // processors.
            const int32_t processors[] = {1, 3, 9};
            for (int32_t bands : {0, 1, 5}) {
                SetProcessorCountOverride(processors[size_t(n) % 3]);
                const Result rows = Render(c, target, s.w, s.h, topDown, bands);
                banded += rows.rowBands;
                const std::string what = Describe(c) + " target " + std::to_string(int(target)) + " size " +
                                         std::to_string(s.w) + "x" + std::to_string(s.h) + " bands " +
                                         std::to_string(bands);
                ASSERT_EQ(rows.destination, whole.destination) << what;
                // The mask changes B in place on both paths.
                ASSERT_EQ(rows.a, whole.a) << what;
                ASSERT_EQ(rows.b, whole.b) << what;
            }
        }
    }
    SetProcessorCountOverride(0);
    // The cases without dissolve or boost modes took the row bands.
    EXPECT_GT(banded, 4500);
}

// The row steps run span by span (as a caller that makes B a row at a time
// runs them) give Render's bytes: every case and target, rows cut into
// spans at varying points; where Render takes the whole-world passes
// nothing is planned.
TEST(KIV_SUITE(ApplyModeBands), RowSpansGiveTheRenderBytes) {
    const int32_t w = 37, h = 5;
    int32_t planned = 0;
    int32_t n = 0;
    for (const Case& c : Cases()) {
        for (Target target : {kSeparate, kIntoA, kIntoB, kOneInput, kOneWorld}) {
            const Result whole = Render(c, target, w, h, true, -1);
            XGWorld a = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 1); }, true);
            XGWorld b = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 2); }, false);
            XGWorld separate = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 3); }, true);
            const XGWorld mask = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 4); });
            XGWorld& destination = target == kIntoA || target == kOneWorld ? a : target == kIntoB ? b : separate;
            XGWorld& second = target == kOneInput || target == kOneWorld ? a : b;
            ApplyModeCompositor compositor(a, second, destination, OptionsOf(c));
            const std::string what = Describe(c) + " target " + std::to_string(int(target));
            if (!compositor.PrepareRowSpans(c.mask ? &mask : nullptr)) {
                ApplyModeCompositor banded(a, second, destination, OptionsOf(c));
                banded.Render(c.mask ? &mask : nullptr);
                EXPECT_FALSE(banded.RenderedInRowBands()) << what;
                continue;
            }
            ++planned;
            ++n;
            for (int32_t y = 0; y < h; ++y)
                // Spans of 1 to 16 pixels, starting anywhere along the row.
                for (int32_t x0 = 0, k = y + n; x0 < w; ++k) {
                    const int32_t x1 = std::min(w, x0 + 1 + (k * 7) % 16);
                    compositor.RowSpan(y, x0, x1);
                    x0 = x1;
                }
            ASSERT_EQ(Bytes(destination), whole.destination) << what;
            ASSERT_EQ(Bytes(a), whole.a) << what;
            ASSERT_EQ(Bytes(b), whole.b) << what;
        }
    }
    EXPECT_GT(planned, 1000);
}

// Hard Light into the plain row (one pass where the kernel path has it):
// the row bands give the whole-world bytes on every path, at full and part
// mode weights and amounts, with a second mode, into each world.
TEST(KIV_SUITE(ApplyModeBands), HardLightRowsOnEveryPathGiveTheWholeWorldBytes) {
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        const kivsimd::ScopedKernelPath scope{kivsimd::KernelPath(path)};
        for (const int32_t mode2 : {0, 3})
            for (const int32_t weight : {256, 255, 128, 1})
                for (const float amount : {256.0f, 200.0f, 300.0f})
                    for (const int32_t channel : {0, 1, 2})
                        for (Target target : {kSeparate, kIntoA, kIntoB}) {
                            Case c{};
                            c.mode = 16;
                            c.mode2 = mode2;
                            c.modeWeight = weight;
                            c.amount = amount;
                            c.channel = channel;
                            const Result whole = Render(c, target, 37, 29, channel == 1, -1);
                            const Result rows = Render(c, target, 37, 29, channel == 1, 3);
                            const std::string what = std::string(kivsimd::KernelPathName(kivsimd::KernelPath(path))) +
                                                     " " + Describe(c) + " target " + std::to_string(int(target));
                            ASSERT_TRUE(rows.rowBands) << what;
                            ASSERT_EQ(rows.destination, whole.destination) << what;
                            ASSERT_EQ(rows.a, whole.a) << what;
                            ASSERT_EQ(rows.b, whole.b) << what;
                        }
    }
}

TEST(KIV_SUITE(ApplyModeBands), OtherSizesAndTheDissolvesKeepTheWholeWorldPasses) {
    Case c{};
    c.mode = 3;
    c.modeWeight = 256;
    c.amount = 256.0f;
    c.channel = 1;
    c.overRows = true;
    EXPECT_TRUE(Render(c, kSeparate, 8, 6, false, 0).rowBands);
    c.mode = 35;  // a dissolve: its pattern runs through the rows in order
    EXPECT_FALSE(Render(c, kSeparate, 8, 6, false, 0).rowBands);
    c.mode = 31;  // a boost
    EXPECT_FALSE(Render(c, kSeparate, 8, 6, false, 0).rowBands);
    c.mode = 3;
    XGWorld a = Solid(8, 6, Px8(10, 20, 30, 255));
    XGWorld b = Solid(8, 7, Px8(200, 100, 50, 128));
    XGWorld d = Solid(8, 6, Px8(0, 0, 0, 0));
    ApplyModeCompositor compositor(a, b, d, OptionsOf(c));
    compositor.Render(nullptr);
    EXPECT_FALSE(compositor.RenderedInRowBands());
}

// A layer of another size than the destination: the compositor reads no
// pixel beyond it and writes none beyond the destination.  It gives what a
// layer of the destination's size gives that holds the layer's pixels where
// both lie and clear ones elsewhere (smaller layers padded, larger ones cut),
// on every path of the cases above, with the destination separate or one of
// the inputs.
TEST(KIV_SUITE(ApplyModeBands), LayersOfAnotherSizeCountAsClearBeyondTheirEdges) {
    const int32_t w = 13, h = 9;
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{7, 9}, {13, 4}, {5, 3}, {20, 12}, {6, 15}};
    auto layer = [](int32_t lw, int32_t lh, int32_t seed) {
        return MakeWorld(lw, lh, [seed](int32_t x, int32_t y) { return Pattern(x, y, seed); });
    };
    // The layer as the destination's size sees it.
    auto covering = [w, h](int32_t lw, int32_t lh, int32_t seed) {
        return MakeWorld(w, h, [=](int32_t x, int32_t y) { return x < lw && y < lh ? Pattern(x, y, seed) : Pixel{}; });
    };
    const XGWorld mask = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 4); });
    int32_t n = 0;
    const std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); i += 3) {
        const Case& c = cases[i];
        for (Target target : {kSeparate, kIntoA, kIntoB}) {
            const Size s = sizes[size_t(n++) % std::size(sizes)];
            // The layer that is not the destination takes the other size.
            const bool aOther = target != kIntoA;
            XGWorld a = aOther ? layer(s.w, s.h, 1) : layer(w, h, 1);
            XGWorld b = aOther ? layer(w, h, 2) : layer(s.w, s.h, 2);
            XGWorld separate = layer(w, h, 3);
            XGWorld ea = aOther ? covering(s.w, s.h, 1) : layer(w, h, 1);
            XGWorld eb = aOther ? layer(w, h, 2) : covering(s.w, s.h, 2);
            XGWorld eseparate = layer(w, h, 3);
            XGWorld& destination = target == kIntoA ? a : target == kIntoB ? b : separate;
            XGWorld& expected = target == kIntoA ? ea : target == kIntoB ? eb : eseparate;
            ApplyModeCompositor compositor(a, b, destination, OptionsOf(c));
            compositor.Render(c.mask ? &mask : nullptr);
            ApplyModeCompositor reference(ea, eb, expected, OptionsOf(c));
            reference.Render(c.mask ? &mask : nullptr);
            ASSERT_EQ(Bytes(destination), Bytes(expected))
                << Describe(c) << " target " << int(target) << " layer " << s.w << "x" << s.h;
            EXPECT_FALSE(compositor.RenderedInRowBands());
        }
    }
}

// A row finish runs once on every row, in the row's band, after the
// compositor's steps (it sees the bytes of the whole-world passes and what it
// writes stays); the whole-world passes leave it to the caller.
TEST(KIV_SUITE(ApplyModeBands), RowFinishSeesEachFinishedRowOnce) {
    struct Flip final : ApplyModeRowFinish {
        std::vector<std::vector<uint8_t>> seen;
        std::vector<int32_t> calls;
        int32_t width = 0;
        void FinishRow(int32_t y, Pixel* row) override {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
            seen[size_t(y)].assign(bytes, bytes + size_t(width) * sizeof(Pixel));
            ++calls[size_t(y)];
            for (int32_t x = 0; x < width; ++x) row[x].r = Channel(kWhite - row[x].r);
        }
    };
    Case c{};
    c.modeWeight = 256;
    c.amount = 200.0f;
    c.channel = 2;
    c.overRows = true;
    for (int32_t mode : {1, 3, 13}) {
        c.mode = mode;
        for (Target target : {kSeparate, kIntoB}) {
            const int32_t w = 37, h = 29;
            const Result whole = Render(c, target, w, h, true, -1);
            for (int32_t bands : {-1, 0, 1, 5}) {
                XGWorld a = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 1); }, true);
                XGWorld b = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 2); }, false);
                XGWorld separate = MakeWorld(w, h, [](int32_t x, int32_t y) { return Pattern(x, y, 3); }, true);
                XGWorld& destination = target == kIntoB ? b : separate;
                Flip flip;
                flip.seen.resize(size_t(h));
                flip.calls.assign(size_t(h), 0);
                flip.width = w;
                ApplyModeCompositor compositor(a, b, destination, OptionsOf(c));
                compositor.SetRowBands(bands >= 0);
                compositor.SetBands(nullptr, bands < 0 ? 0 : bands);
                compositor.SetRowFinish(&flip);
                compositor.Render(nullptr);
                const std::string what = "mode " + std::to_string(mode) + " target " + std::to_string(int(target)) +
                                         " bands " + std::to_string(bands);
                if (bands < 0) {
                    EXPECT_FALSE(compositor.RenderedInRowBands()) << what;
                    EXPECT_EQ(flip.calls, std::vector<int32_t>(size_t(h), 0)) << what;
                    EXPECT_EQ(Bytes(destination), whole.destination) << what;
                    continue;
                }
                ASSERT_TRUE(compositor.RenderedInRowBands()) << what;
                EXPECT_EQ(flip.calls, std::vector<int32_t>(size_t(h), 1)) << what;
                for (int32_t y = 0; y < h; ++y) {
                    Pixel* row = destination.GetRow(y).row;
                    for (int32_t x = 0; x < w; ++x) row[x].r = Channel(kWhite - row[x].r);
                    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(row);
                    ASSERT_EQ(std::vector<uint8_t>(bytes, bytes + size_t(w) * sizeof(Pixel)), flip.seen[size_t(y)])
                        << what << " row " << y;
                }
                EXPECT_EQ(Bytes(destination), whole.destination) << what;
            }
        }
    }
}

// Rows with runs of opaque, clear and partial alphas (values above white at
// 16 bits too), so that whole vectors of each kind and mixed ones occur at
// every offset.
std::vector<Pixel> RunRow(int32_t n, int32_t seed) {
    std::vector<Pixel> row(size_t(n) + 1);
    uint32_t r = uint32_t(seed) * 2654435761u + 1u;
    int32_t kind = 0;
    for (int32_t i = 0; i < n; ++i) {
        r = r * 1664525u + 1013904223u;
        if ((r >> 28) < 3) kind = int32_t((r >> 24) % 3);
        Pixel p = Pattern(i, seed, seed + 7);
        if (kind == 0) p.a = Channel(kIs16Bit && (r & 0x100) ? 0xFFFF - (r & 0x3FFF) : kWhite);
        else if (kind == 1) p.a = 0;
        row[size_t(i)] = p;
    }
    return row;
}

std::vector<uint8_t> RowBytes(const std::vector<Pixel>& row) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(row.data());
    return std::vector<uint8_t>(p, p + row.size() * sizeof(Pixel));
}

// Random rows for the over rows: colours at random, alphas clear, opaque,
// just below opaque or at random.
class RandomRows {
public:
    uint32_t Next() {
        fState = fState * 1664525u + 1013904223u;
        return fState >> 8;
    }
    int32_t Alpha() {
        const uint32_t k = Next() % 5;
        return k == 0 ? 0 : k == 1 ? kWhite : k == 2 ? kWhite - 1 - int32_t(Next() % 8) : int32_t(Next() % kWhite);
    }
    std::vector<Pixel> Pixels(size_t n) {
        std::vector<Pixel> row(n);
        for (Pixel& p : row)
            p = Pixel{Channel(Next() % (kWhite + 1)), Channel(Next() % (kWhite + 1)), Channel(Next() % (kWhite + 1)),
                      Channel(Alpha())};
        return row;
    }

private:
    uint32_t fState = 12345u;
};

// The over row without the curve on every kernel path gives the plain
// form's bytes: random colours with clear, opaque and partial alphas on each
// of the three rows (a partial front below and above the coverage), and
// opaque fronts and layers but for a pixel every 37 and every 29 (the whole
// opaque blocks of a glow over an opaque input beside the others), amounts
// from 1 to 256, 0 and beyond the range, odd widths, rows at any pixel
// offset, and nothing written outside the row.
TEST(KIV_SUITE(MixOverRows), EveryPathGivesThePlainBytes) {
    RandomRows random;
    const std::vector<Pixel> front = random.Pixels(1940), layer = random.Pixels(1940), applied = random.Pixels(1940);
    const auto opaqueBut = [](std::vector<Pixel> row, size_t every) {
        for (size_t i = 0; i < row.size(); ++i)
            if (i % every != every - 1) row[i].a = Channel(kWhite);
        return row;
    };
    const std::vector<Pixel> opaqueFront = opaqueBut(front, 37), opaqueLayer = opaqueBut(layer, 29);
    const struct {
        const std::vector<Pixel>& front;
        const std::vector<Pixel>& layer;
    } rows[] = {{front, layer}, {opaqueFront, opaqueLayer}};
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
        if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
        for (const auto& r : rows)
            for (const int32_t amount : {256, 255, 200, 129, 128, 2, 1, 0, 300, -3})
                for (const int32_t width : {1, 7, 8, 9, 1921})
                    for (const int32_t offset : {0, 1, 5}) {
                        std::vector<Pixel> want(size_t(width) + 16, Px(1, 2, 3, 4)), got(want);
                        MixOverRowOn(kivsimd::KernelPath::kPortable, r.front.data() + offset, r.layer.data() + offset,
                                     applied.data() + offset, want.data() + offset, width, amount);
                        MixOverRowOn(kivsimd::KernelPath(path), r.front.data() + offset, r.layer.data() + offset,
                                     applied.data() + offset, got.data() + offset, width, amount);
                        ASSERT_EQ(RowBytes(want), RowBytes(got))
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " amount " << amount << " width "
                            << width << " offset " << offset << (&r.front == &front ? "" : " (opaque rows)");
                    }
    }
    // The member row of an over mixer without curves is this row.
    ApplyModeLevels levels;
    InitApplyModeLevels(levels);
    levels.overVariant = 1;
    levels.amountR = 200;
    const RGBMix mixer(levels);
    std::vector<Pixel> want(1921), got(1921);
    MixOverRowOn(kivsimd::KernelPath::kPortable, front.data(), layer.data(), applied.data(), want.data(), 1921, 200);
    mixer.MixRow(front.data(), layer.data(), applied.data(), got.data(), 1921);
    EXPECT_EQ(RowBytes(want), RowBytes(got));
}

// The same through the levels curve (a transition's defaults: input 10 % to
// 90 %, gamma 1.1): every path gives the plain form's bytes, on fronts
// opaque throughout (the lanes), opaque but for a pixel every 37 (lanes and
// the plain blocks between them) and at random, and the member row of a
// curved over mixer is this row.
TEST(KIV_SUITE(MixOverRows), CurvedRowOnEveryPathGivesThePlainBytes) {
    ApplyModeLevels levels;
    InitApplyModeLevels(levels);
    levels.overVariant = 1;
    levels.levelsOn = 1;
    levels.inBlack = 25.5f;
    levels.inWhite = 229.5f;
    levels.gamma = 1.1f;
    levels.amountR = 200;
    const RGBMix mixer(levels);
    ASSERT_TRUE(mixer.AreCurvesActive());
    std::vector<int32_t> curve(RGBMix::kCurveEntries);
    for (int32_t i = 0; i < RGBMix::kCurveEntries; ++i) curve[size_t(i)] = mixer.CurveEntry(i);
    RandomRows random;
    const std::vector<Pixel> layer = random.Pixels(1940), applied = random.Pixels(1940);
    std::vector<Pixel> opaque = random.Pixels(1940), mostly = random.Pixels(1940);
    for (size_t i = 0; i < opaque.size(); ++i) {
        opaque[i].a = Channel(kWhite);
        if (i % 37 != 5) mostly[i].a = Channel(kWhite);
    }
    const std::vector<Pixel> mixed = random.Pixels(1940);
    const std::vector<Pixel>* const fronts[3] = {&opaque, &mostly, &mixed};
    for (int32_t f = 0; f < 3; ++f)
        for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            // The amounts of opacities 0 to 100 %: the curve's index lies
            // within its entries only there.
            for (const int32_t amount : {256, 255, 200, 129, 128, 127, 2, 1, 0})
                for (const int32_t width : {1, 7, 8, 9, 1921})
                    for (const int32_t offset : {0, 1, 5}) {
                        std::vector<Pixel> want(size_t(width) + 16, Px(1, 2, 3, 4)), got(want);
                        const std::vector<Pixel>* front = fronts[f];
                        MixCurvedOverRowOn(kivsimd::KernelPath::kPortable, front->data() + offset,
                                           layer.data() + offset, applied.data() + offset, want.data() + offset,
                                           width, amount, curve.data());
                        MixCurvedOverRowOn(kivsimd::KernelPath(path), front->data() + offset, layer.data() + offset,
                                           applied.data() + offset, got.data() + offset, width, amount,
                                           curve.data());
                        ASSERT_EQ(RowBytes(want), RowBytes(got))
                            << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " amount " << amount
                            << " width " << width << " offset " << offset << " front " << f;
                    }
        }
    std::vector<Pixel> want(1921), got(1921);
    MixCurvedOverRowOn(kivsimd::KernelPath::kPortable, mostly.data(), layer.data(), applied.data(), want.data(), 1921,
                       200, curve.data());
    mixer.MixRow(mostly.data(), layer.data(), applied.data(), got.data(), 1921);
    EXPECT_EQ(RowBytes(want), RowBytes(got));
}

TEST(KIV_SUITE(PixelWordRows), LaneRowsGiveThePixelOperations) {
    for (int32_t n = 0; n <= 41; ++n) {
        for (int32_t seed = 1; seed <= 6; ++seed) {
            const std::vector<Pixel> src = RunRow(n, seed);
            const std::vector<Pixel> dst = RunRow(n, seed + 50);
            // Offset by one pixel as well: rows need not be aligned.
            for (int32_t offset : {0, 1}) {
                const int32_t m = n - offset < 0 ? 0 : n - offset;
                const Pixel* s = src.data() + offset;
                std::vector<Pixel> plain(dst), lanes(dst);
                for (int32_t i = 0; i < m; ++i) CompositeOverWithOpacity(plain[size_t(i)], s[i], s[i].a);
                CompositeRowBySource(s, lanes.data(), m);
                ASSERT_EQ(RowBytes(plain), RowBytes(lanes)) << "composite n " << n << " seed " << seed;

                plain = dst;
                lanes = dst;
                for (int32_t i = 0; i < m; ++i) plain[size_t(i)].a = s[i].a;
                CopyAlphaRow(s, lanes.data(), m);
                ASSERT_EQ(RowBytes(plain), RowBytes(lanes)) << "alpha n " << n;

                for (int32_t f : {256, 255, 100, 0, 300}) {
                    plain = dst;
                    lanes = dst;
                    for (int32_t i = 0; i < m; ++i) {
                        plain[size_t(i)] = s[i];
                        plain[size_t(i)].a = Channel((int64_t(s[i].a) * f) >> 8);
                    }
                    CopyScaledAlphaRow(s, lanes.data(), m, f);
                    ASSERT_EQ(RowBytes(plain), RowBytes(lanes)) << "scaled alpha n " << n << " f " << f;
                }

                // The over rows at amount 0 keep the front; a clear front
                // shows the layer, clear.
                ApplyModeLevels levels;
                InitApplyModeLevels(levels);
                levels.overVariant = 1;
                for (bool curves : {false, true}) {
                    levels.levelsOn = curves ? 1 : 0;
                    levels.inWhite = 255.0f;
                    levels.outWhite = curves ? 200.0f : 255.0f;
                    const RGBMix mixer(levels);
                    plain = dst;
                    lanes = dst;
                    for (int32_t i = 0; i < m; ++i) {
                        plain[size_t(i)] = s[i];
                        if (s[i].a == 0) plain[size_t(i)] = Pixel{dst[size_t(i)].b, dst[size_t(i)].g, dst[size_t(i)].r, 0};
                    }
                    mixer.MixRow(s, dst.data(), dst.data(), lanes.data(), m);
                    ASSERT_EQ(RowBytes(plain), RowBytes(lanes)) << "mix n " << n << " curves " << curves;
                }
            }
        }
    }
}

}  // namespace
