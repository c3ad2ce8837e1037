/*
 * Writes a source world into a destination, either mirrored or folded along a line. For folds the
 * constructor does the arithmetic: it turns the settings into a fold position, a crease table and
 * finally fOps, one recipe per column or row saying which source samples to mix and how strongly.
 * Run checks the sizes and picks a routine by type; the mirroring types ignore fOps, while
 * FoldHorizontal and FoldVertical carry the recipes out. Source and destination may share their
 * pixels, and each routine has its own way of not reading what it has already overwritten.
 */
#include "imaging/dve/Flipper.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>

#include "XPlatform/Classes/XGWorld.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

namespace {

// Weight of the neighbour below the mirror column for fold position p.
int32_t SubPixelWeightFor(float p) {
    // The mirror of x lies at 2p - x but the caller reads from ceil(2p) - x, so the weight is the
    // gap between them in 256ths. With p = 10.25, t is -384 and the result 384 % 256 = 128, the
    // half pixel between 21 and 20.5.
    const int32_t t = int32_t((p - std::ceil(p)) * 256.0f) * 2;
    return (-t) % 256;
}

// Fold ops of a type-3 fold (the side up to the fold index kept, its mirror
// image laid over the rest) of a line of s pixels at fold position p.
void BuildKeepLowOps(int32_t s, float p, int32_t creaseLength, const std::vector<int32_t>& table, bool subPixel,
                     std::vector<Flipper::FoldOp>& ops) {
    const int32_t m = int32_t(std::ceil(2.0f * p));
    const int32_t w = subPixel ? SubPixelWeightFor(p) : 0;
    const int32_t f = std::clamp(int32_t(p), 0, s - 1);
    // The crease may not run past either end of the line, so a fold near an end shortens it; the
    // table is then read from its fold end and the weak outer entries drop out.
    const int32_t limit = std::max(0, std::min({creaseLength, f, s - f - 1}));
    ops.assign(size_t(s), Flipper::FoldOp{});
    for (int32_t x = 0; x < s; ++x) {
        const Flipper::Sample self{x, x, 0};
        const Flipper::Sample mirror{m - x, m - x - 1, w};
        Flipper::FoldOp& op = ops[size_t(x)];
        // j counts outwards from 0 at the fold on both sides. For s = 8 and p = 3.5, f is 3, so 3
        // and 4 get j = 0, and 2 and 5 get j = 1.
        const int32_t j = x <= f ? f - x : x - f - 1;
        // On both halves a follows the kept side and b the other one; as table values stop at 128,
        // b never counts for more than half.
        op.a = x <= f ? self : mirror;
        op.b = x <= f ? mirror : self;
        op.t = j < limit ? table[size_t(creaseLength - 1 - j)] : 0;
    }
}

// The shift rounds down for negative differences too: 201 towards 100 at weight 128 is 201 +
// (-12928 >> 8) = 201 - 51 = 150.
inline int32_t Mix(int32_t a, int32_t b, int32_t weight) { return a + (((b - a) * weight) >> 8); }

// Evaluates one op from four source pixels (null: the clear pixel).
inline Pixel Evaluate(const Pixel* a0, const Pixel* a1, int32_t aw, const Pixel* b0, const Pixel* b1, int32_t bw,
                      int32_t t) {
    static const Pixel kClear{};
    const Pixel& pa0 = a0 ? *a0 : kClear;
    const Pixel& pa1 = a1 ? *a1 : kClear;
    const Pixel& pb0 = b0 ? *b0 : kClear;
    const Pixel& pb1 = b1 ? *b1 : kClear;
    auto channel = [&](Channel Pixel::*c) {
        const int32_t a = Mix(pa0.*c, pa1.*c, aw);
        if (t == 0) return Channel(a);
        const int32_t b = Mix(pb0.*c, pb1.*c, bw);
        return Channel(Mix(a, b, t));
    };
    return Pixel{channel(&Pixel::b), channel(&Pixel::g), channel(&Pixel::r), channel(&Pixel::a)};
}

}  // namespace

Flipper::Flipper(Host* host, const XGWorld& source, XGWorld& destination, const FlipperSettings& settings)
    : HostDependent(host),
      fSource(source),
      fDestination(destination),
      fType(settings.type),
      fAmount(settings.amount),
      fTwiceAmount(settings.amount * 2.0f),
      fAmountFraction(std::fmod(settings.amount, 1.0f)),
      fAmountCeil(int32_t(settings.amount) + (std::fmod(settings.amount, 1.0f) != 0.0f ? 1 : 0)) {
    if (fType < 3 || fType > 6) return;
    const bool columns = fType <= 4;
    const int32_t s = columns ? source.GetWidth() : source.GetHeight();
    fHalfSize = (s + 1) / 2;
    fFoldOffset = settings.offset * 0.5f * float(s);
    if (fType == 4 || fType == 6) fFoldOffset = -fFoldOffset;
    // Pixels sit at whole numbers, so a centred fold of 8 columns is at 3.5 and the mirror sum is
    // 7: column 4 takes 3 and column 7 takes 0. An offset of 0.5 moves the fold by 2 columns.
    fFoldPos = float(s) * 0.5f - 0.5f + fFoldOffset;
    fMirrorSum = int32_t(std::ceil(2.0f * fFoldPos));
    fFoldPosCeil = int32_t(std::ceil(fFoldPos));
    const bool draft = host && host->GetQuality() == 1;
    // A weight of 0 also makes BuildFoldOps read whole pixels, so this must be settled before that
    // call.
    fSubWeight = draft ? 0 : SubPixelWeightFor(fFoldPos);
    fCentreFold = fFoldOffset == 0.0f && s % 2 == 0;
    fCreaseLength = std::max(0, std::min(fHalfSize, fAmountCeil));
    BuildCreaseTable();
    fCopyLength = int32_t(fFoldPos + 0.5f) - fCreaseLength;
    BuildFoldOps();
}

Flipper::~Flipper() = default;

void Flipper::BuildCreaseTable() {
    fCreaseTable.assign(size_t(fCreaseLength), 0);
    for (int32_t i = 0; i < fCreaseLength; ++i) {
        // The ramp rises towards the fold, and when half the line is shorter than the crease only
        // the end next to the fold is kept. An amount of 2.5 gives 0.5, 1.5 and 2.5 times 51.2,
        // cut to 25, 76 and 128. With an amount of 0 the length is 0, so the division is not
        // reached.
        const float v = (float(fAmountCeil + i - fCreaseLength) + fAmountFraction) * 256.0f / fTwiceAmount;
        fCreaseTable[size_t(i)] = std::clamp(int32_t(v), 0, 128);
    }
}

void Flipper::BuildFoldOps() {
    const bool columns = fType <= 4;
    const int32_t s = columns ? fSource.GetWidth() : fSource.GetHeight();
    if (s <= 0) return;
    const bool subPixel = fSubWeight != 0;
    if (fType == 3 || fType == 5) {
        BuildKeepLowOps(s, fFoldPos, fCreaseLength, fCreaseTable, subPixel, fOps);
        return;
    }
    // Types 4 and 6: the type-3 fold of the reversed line, reversed back.
    std::vector<FoldOp> reversed;
    // With s = 8 and the fold at 1.5, the reversed fold is at 5.5 and keeps 0 to 5, which become 2
    // to 7 when reversed back. Both the order of the ops and their sample indices have to be
    // flipped; the weights stay.
    BuildKeepLowOps(s, float(s - 1) - fFoldPos, fCreaseLength, fCreaseTable, subPixel, reversed);
    auto flip = [s](Sample v) { return Sample{s - 1 - v.i0, s - 1 - v.i1, v.w}; };
    fOps.assign(size_t(s), FoldOp{});
    for (int32_t x = 0; x < s; ++x) {
        const FoldOp& r = reversed[size_t(s - 1 - x)];
        fOps[size_t(x)] = FoldOp{flip(r.a), flip(r.b), r.t};
    }
}

void Flipper::Run() {
    if (fDestination.GetWidth() < fSource.GetWidth() || fDestination.GetHeight() < fSource.GetHeight())
        throw std::invalid_argument("Flipper: the destination (" + std::to_string(fDestination.GetWidth()) + "x" +
                                    std::to_string(fDestination.GetHeight()) + ") is smaller than the source (" +
                                    std::to_string(fSource.GetWidth()) + "x" +
                                    std::to_string(fSource.GetHeight()) + ")");
    if (!fSource.HasPixels() || fSource.GetWidth() <= 0 || fSource.GetHeight() <= 0) return;
    switch (fType) {
        case 0: MirrorRows(); break;
        case 1: FlipRows(); break;
        case 2:
            // This second step works on the destination, which holds the flipped rows only if
            // FlipRows got its scratch row.
            if (FlipRows()) fDestination.Flip(1);
            break;
        case 3:
        case 4: FoldHorizontal(); break;
        case 5:
        case 6: FoldVertical(); break;
        default: break;
    }
}

void Flipper::MirrorRows() {
    const int32_t width = fSource.GetWidth();
    for (int32_t y = 0; y < fSource.GetHeight(); ++y) {
        const Pixel* src = fSource.GetRow(y).row;
        Pixel* dst = fDestination.GetRow(y).row;
        // A plain copy within one row would read pixels it had already replaced from the middle
        // onwards.
        if (src == dst) {
            std::reverse(dst, dst + width);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) dst[x] = src[width - 1 - x];
    }
}

bool Flipper::FlipRows() {
    const int32_t width = fSource.GetWidth();
    const int32_t height = fSource.GetHeight();
    // The scratch row lets the flip work in place.
    Pixel* scratch = new (std::nothrow) Pixel[size_t(width)];
    if (!scratch) {
        if (fHost) fHost->SetOutOfMemory();
        return false;
    }
    // Each pass settles rows i and j, saving row i before it can be overwritten. Rounding up
    // brings in the middle row of an odd height, where i equals j; a separate destination would
    // otherwise lack it.
    for (int32_t i = 0; i < (height + 1) / 2; ++i) {
        const int32_t j = height - 1 - i;
        std::copy_n(fSource.GetRow(i).row, width, scratch);
        std::copy_n(fSource.GetRow(j).row, width, fDestination.GetRow(i).row);
        std::copy_n(scratch, width, fDestination.GetRow(j).row);
    }
    delete[] scratch;
    return true;
}

void Flipper::FoldHorizontal() {
    const int32_t width = fSource.GetWidth();
    const bool inPlace = fSource.GetBaseAddress() == fDestination.GetBaseAddress();
    std::vector<Pixel> copy(inPlace ? size_t(width) : 0);
    for (int32_t y = 0; y < fSource.GetHeight(); ++y) {
        const Pixel* src = fSource.GetRow(y).row;
        if (inPlace) {
            std::copy_n(src, width, copy.data());
            src = copy.data();
        }
        Pixel* dst = fDestination.GetRow(y).row;
        // An off-centre fold can ask for samples outside the line: with 8 columns and the fold at
        // 1.5 the mirror sum is 3, so column 6 asks for -3 and gets the clear pixel.
        auto at = [&](int32_t i) { return i >= 0 && i < width ? src + i : nullptr; };
        for (int32_t x = 0; x < width; ++x) {
            const FoldOp& op = fOps[size_t(x)];
            dst[x] = Evaluate(at(op.a.i0), at(op.a.i1), op.a.w, at(op.b.i0), at(op.b.i1), op.b.w, op.t);
        }
    }
}

void Flipper::FoldVertical() {
    const int32_t width = fSource.GetWidth();
    const int32_t height = fSource.GetHeight();
    if (fSource.GetBaseAddress() == fDestination.GetBaseAddress()) {
        // Rows are read from anywhere in the picture: work from a copy.
        XGWorld copy(width, height);
        if (!copy.HasPixels()) {
            if (fHost) fHost->SetOutOfMemory();
            return;
        }
        fSource.CopyTo(copy);
        // The offset is not passed on, so the ops this constructor builds are for a centred fold
        // and must be replaced below. The inner source is the copy, so the address test fails
        // there and the call goes no deeper.
        Flipper inner(fHost, copy, fDestination, FlipperSettings{fType, fAmount, 0.0f});
        inner.fSubWeight = fSubWeight;
        inner.fOps = fOps;
        inner.FoldVertical();
        return;
    }
    auto row = [&](int32_t i) -> const Pixel* { return i >= 0 && i < height ? fSource.GetRow(i).row : nullptr; };
    for (int32_t y = 0; y < height; ++y) {
        const FoldOp& op = fOps[size_t(y)];
        const Pixel* a0 = row(op.a.i0);
        const Pixel* a1 = row(op.a.i1);
        const Pixel* b0 = row(op.b.i0);
        const Pixel* b1 = row(op.b.i1);
        Pixel* dst = fDestination.GetRow(y).row;
        // Without crease or sub-pixel shift Evaluate would return a0 unchanged, so the row can be
        // copied whole.
        if (op.t == 0 && op.a.w == 0 && a0 && a0 != dst) {
            std::copy_n(a0, width, dst);  // a whole row copied
            continue;
        }
        for (int32_t x = 0; x < width; ++x)
            dst[x] = Evaluate(a0 ? a0 + x : nullptr, a1 ? a1 + x : nullptr, op.a.w, b0 ? b0 + x : nullptr,
                              b1 ? b1 + x : nullptr, op.b.w, op.t);
    }
}

KIV_END_DEPTH
