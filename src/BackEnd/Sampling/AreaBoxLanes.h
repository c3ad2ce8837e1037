// A row of the area sampler's boxes on vector lanes (8-bit), written once for
// every width of lane: L is a set of lane operations (eight boxes a step on
// AVX2, sixteen on AVX-512) and AreaResample::BoxesLanes<L, kMedium> does
// SampleBox's arithmetic box by box in the lanes: the front (radii, the 24.8
// box, ClassifyBox's widening) with the same float and integer operations;
// boxes inside the source summed as AddSmallBox sums them (unsigned 32-bit
// products, so the same wraps; integer sums do not depend on their order)
// and averaged as GetAverage averages them below 2^24 of coverage; the other
// boxes through SampleBox.  The plain form sums boxes of up to 3 x 3 cells
// (on sixteen lanes also 4 x 2 and 2 x 4: L::kSmallCells 4), the step taking
// as many columns and rows as its largest box has, and leaves the others of
// up to kMediumBoxCells a side unwritten (it returns
// their lanes, and their shapes: last column x 8 + last row); the medium
// form (kMedium) sums those, each lane walking its own box's cells (each
// row of a lane's cells read at once, or by gathers near the right edge), as
// many cells as the largest box of the step has.  Where every pixel of a
// step's row of cells is opaque, the three weight sums are one.
//
// A file that instantiates it includes WorldSampler.h, <algorithm> and
// <cstring> first and then this header inside its instruction set's
// `#pragma GCC target` region: the templates below take that target, nothing
// else does.
//
// The lane operations L gives (I: 32-bit integer lanes, F: float lanes, M: a
// lane mask):
//   kLanes; kWindow (the columns of a row LoadWindow reads); kSmallCells (3,
//   or 4 for the plain form's boxes of four cells by two); Set, Add, Sub,
//   Mullo, Min (signed), Srai, Srli, Slli, And, Or, StoreAligned,
//   StoreMasked(pixels, v, m) (the lanes of m); Equal,
//   Greater (signed) -> M; Not, Both, Either (masks); Bits (one bit a lane);
//   Keep(v, m) = m ? v : 0; Select(m, a, b) = m ? b : a;
//   LoadF, SetF, AbsF, AddF, SubF, MulF, DivF, ToF (I -> F), Trunc (F -> I,
//   towards 0);
//   LessF, GreaterEqualF (ordered: NaN gives false) -> M; KeepF, SelectF;
//   Lowest(v, m): the smallest lane of m (INT32_MAX for none);
//   Lowest4(a, b, c, d, m, lowest): Lowest of each of the four at once;
//   Window LoadWindow(row), Picker MakePicker(column - first), Pick(Window,
//   Picker): a pixel a lane from kWindow neighbouring columns;
//   Gather(base, byte offsets, m): a pixel a lane of m, 0 elsewhere;
//   LoadCells4(base, at, out), LoadCells8: four (eight) neighbouring pixels
//   from base + at[lane] for every lane, out[i] holding each lane's i-th;
//   Average(sum, add, weight) = min((sum x 255 + add) / weight, 255),
//   truncated, in double lanes (exact below 2^31, ExactQuotient);
//   kDownwardQuotients, and where it is set DivDownF, ToDownF, MulDownF: the
//   float operations rounded towards minus infinity.
//
// The lambdas here are marked __attribute__((always_inline)) after their
// parameters: a [[gnu::always_inline]] in that place belongs to the lambda's
// type, and GCC then made the summing of a step a call, with the step's lanes
// passed through memory.
#pragma once

KIV_BEGIN_DEPTH
namespace arealanes {

// The six sums of a box, one box a lane.
template <class L>
struct BoxSums {
    typename L::I coverage, weightedAlpha, alphaWeight, blue, green, red;
};

// Pixels p of weights w (a weight of 0 adds nothing), as AddSmallBox adds them
// (its products by constants as shifts and sums: the same bits).
template <class L>
[[gnu::always_inline]] inline void AddBoxTerms(typename L::I p, typename L::I w, BoxSums<L>& s) {
    using I = typename L::I;
    const I byte = L::Set(255);
    const I a = L::Srli(p, 24);
    const typename L::M opaque = L::Equal(a, byte);
    const I aw = L::Mullo(a, w);
    // aw x 257 and a x 65794 (65536 + 256 + 2).
    const I part = L::Select(L::Equal(w, L::Set(65536)), L::Srli(L::Add(L::Slli(aw, 8), aw), 16),
                             L::Srli(L::Add(L::Add(L::Slli(a, 16), L::Slli(a, 8)), L::Add(a, a)), 8));
    const I k = L::Select(opaque, L::Srli(aw, 8), w);
    s.coverage = L::Add(s.coverage, w);
    s.weightedAlpha = L::Add(s.weightedAlpha, L::Select(opaque, part, w));
    s.alphaWeight = L::Add(s.alphaWeight, k);
    const I kk = L::Add(L::Slli(k, 8), k);
    s.blue = L::Add(s.blue, L::Srli(L::Mullo(kk, L::And(p, byte)), 16));
    s.green = L::Add(s.green, L::Srli(L::Mullo(kk, L::And(L::Srli(p, 8), byte)), 16));
    s.red = L::Add(s.red, L::Srli(L::Mullo(kk, L::And(L::Srli(p, 16), byte)), 16));
}

// AddBoxTerms of opaque pixels: their coverage, weighted alpha and alpha
// weight are each the weight, added up in weight (added to the three sums
// once, by AddOpaqueWeight).
template <class L>
[[gnu::always_inline]] inline void AddOpaqueBoxTerms(typename L::I p, typename L::I w, BoxSums<L>& s,
                                                     typename L::I& weight) {
    using I = typename L::I;
    const I byte = L::Set(255);
    weight = L::Add(weight, w);
    const I kk = L::Add(L::Slli(w, 8), w);
    s.blue = L::Add(s.blue, L::Srli(L::Mullo(kk, L::And(p, byte)), 16));
    s.green = L::Add(s.green, L::Srli(L::Mullo(kk, L::And(L::Srli(p, 8), byte)), 16));
    s.red = L::Add(s.red, L::Srli(L::Mullo(kk, L::And(L::Srli(p, 16), byte)), 16));
}

template <class L>
[[gnu::always_inline]] inline void AddOpaqueWeight(BoxSums<L>& s, typename L::I weight) {
    s.coverage = L::Add(s.coverage, weight);
    s.weightedAlpha = L::Add(s.weightedAlpha, weight);
    s.alphaWeight = L::Add(s.alphaWeight, weight);
}

// Whether every lane of lanes holds an opaque pixel in p (the AND of the
// pixels to be tested).
template <class L>
[[gnu::always_inline]] inline bool AllOpaque(typename L::I p, uint32_t lanes) {
    return (L::Bits(L::Equal(L::Srli(p, 24), L::Set(255))) & lanes) == lanes;
}

// The SpanWeight of cells i0, i0 + 1 and i0 + 2 of a span of at most three
// cells from v0 to v1 (24.8), one span a lane; 0 past the span.
template <class L>
[[gnu::always_inline]] inline void SpanWeights(typename L::I v0, typename L::I v1, typename L::I w[3]) {
    using I = typename L::I;
    const I last = L::Sub(L::Srai(v1, 8), L::Srai(v0, 8));
    const I low = L::Set(255);
    const I end = L::And(v1, low);
    const typename L::M single = L::Equal(last, L::Set(0));
    const typename L::M pair = L::Equal(last, L::Set(1)), triple = L::Equal(last, L::Set(2));
    w[0] = L::Select(single, L::Sub(L::Set(256), L::And(v0, low)), L::Sub(v1, v0));
    w[1] = L::Or(L::Keep(end, pair), L::Keep(L::Set(256), triple));
    w[2] = L::Keep(end, triple);
}

// The SpanWeight of cell i0 + i of a span from v0 to v1 (24.8) whose last
// cell is i0 + last, one span a lane; 0 past the span.
template <class L>
[[gnu::always_inline]] inline typename L::I SpanWeightAt(typename L::I v0, typename L::I v1, typename L::I last,
                                                         int32_t i) {
    using I = typename L::I;
    if (i == 0)
        return L::Select(L::Equal(last, L::Set(0)), L::Sub(L::Set(256), L::And(v0, L::Set(255))), L::Sub(v1, v0));
    const I at = L::Set(i);
    return L::Or(L::Keep(L::Set(256), L::Greater(last, at)), L::Keep(L::And(v1, L::Set(255)), L::Equal(last, at)));
}

// SampleBox's radius: rx >= 0 ? std::min(rx, 8) : 0, where std::min(v, hi) =
// hi < v ? hi : v.
template <class L>
[[gnu::always_inline]] inline typename L::F Radius(typename L::F r) {
    const typename L::F hi = L::SetF(8.0f);
    return L::KeepF(L::SelectF(L::LessF(hi, r), r, hi), L::GreaterEqualF(r, L::SetF(0.0f)));
}

// ClassifyBox's widening of a span narrower than one pixel; set where the span
// stays inside lo..hi.
template <class L>
[[gnu::always_inline]] inline typename L::M Widen(typename L::I& v0, typename L::I& v1, typename L::I lo,
                                                  typename L::I hi) {
    using I = typename L::I;
    const I size = L::Sub(v1, v0);
    const typename L::M narrow = L::Greater(L::Set(256), size);
    const I v = L::Keep(L::Srli(L::Sub(L::Set(257), size), 1), narrow);
    const typename L::M crossLow = L::Both(narrow, L::Greater(L::Add(lo, v), v0));
    v0 = L::Sub(v0, v);
    v1 = L::Add(v1, v);
    const typename L::M crossHigh = L::Both(narrow, L::Not(L::Greater(hi, v1)));
    return L::Not(L::Either(crossLow, crossHigh));
}

// L::Average(sum, weight - 1, weight) of each colour sum, by one float
// reciprocal of the weight: with n = 255 sum + weight - 1 (below 256 weight,
// as every colour sum is below its weight, and below 2^30 for a weight below
// 2^22), trunc(float(n) x (1 / float(weight))) has three roundings of at most
// 2^-24 each on a quotient below 256, so it is within one of n / weight
// rounded down, and the remainder n - q weight puts it right.  Rounded
// towards minus infinity (kDownwardQuotients), each of the three results is
// at most its exact value and above it times 1 - 2^-23, so the product lies
// below n / weight by less than 256 x 3 x 2^-23: q is n / weight rounded
// down or one less, and one step up puts it right.  Lanes without weight
// come out undefined (the caller clears them).
template <class L>
[[gnu::always_inline]] inline void ColourQuotients(typename L::I& blue, typename L::I& green, typename L::I& red,
                                                   typename L::I weight) {
    using I = typename L::I;
    const I one = L::Set(1), zero = L::Set(0);
    const I add = L::Sub(weight, one);
    if constexpr (L::kDownwardQuotients) {
        const typename L::F inverse = L::DivDownF(L::SetF(1.0f), L::ToDownF(weight));
        const auto quotient = [&](I sum) __attribute__((always_inline)) {
            const I n = L::Add(L::Sub(L::Slli(sum, 8), sum), add);
            I q = L::Trunc(L::MulDownF(L::ToDownF(n), inverse));
            const I rest = L::Sub(n, L::Mullo(q, weight));
            q = L::Select(L::Not(L::Greater(weight, rest)), q, L::Add(q, one));
            return L::Min(q, L::Set(255));
        };
        blue = quotient(blue), green = quotient(green), red = quotient(red);
        return;
    }
    const typename L::F inverse = L::DivF(L::SetF(1.0f), L::ToF(weight));
    const auto quotient = [&](I sum) __attribute__((always_inline)) {
        const I n = L::Add(L::Sub(L::Slli(sum, 8), sum), add);
        I q = L::Trunc(L::MulF(L::ToF(n), inverse));
        const I rest = L::Sub(n, L::Mullo(q, weight));
        q = L::Select(L::Greater(zero, rest), q, L::Sub(q, one));
        q = L::Select(L::Not(L::Greater(weight, rest)), q, L::Add(q, one));
        return L::Min(q, L::Set(255));
    };
    blue = quotient(blue), green = quotient(green), red = quotient(red);
}

// GetAverage of each lane's box, packed: colours rounded up, alpha rounded,
// clear without weight.  Exact while the coverage stays below 2^22 (boxes of
// 64 pixels at most).  Where every box's weighted alpha is its coverage (its
// pixels opaque), alpha is 255 without a quotient: (255 c + c / 2) / c.
template <class L>
[[gnu::always_inline]] inline typename L::I Averages(const BoxSums<L>& box) {
    using I = typename L::I;
    const I zero = L::Set(0);
    const bool opaque = L::Bits(L::Equal(box.weightedAlpha, box.coverage)) == (1u << L::kLanes) - 1u;
    const I alpha = opaque ? L::Set(255) : L::Average(box.weightedAlpha, L::Srli(box.coverage, 1), box.coverage);
    I blue = box.blue, green = box.green, red = box.red;
    ColourQuotients<L>(blue, green, red, box.alphaWeight);
    const I packed = L::Or(L::Or(blue, L::Slli(green, 8)), L::Or(L::Slli(red, 16), L::Slli(alpha, 24)));
    const typename L::M empty = L::Either(L::Equal(box.alphaWeight, zero), L::Equal(box.coverage, zero));
    return L::Keep(packed, L::Not(empty));
}

}  // namespace arealanes

template <class L, bool kMedium>
[[gnu::always_inline]] inline uint32_t AreaResample::BoxesLanes(const float* x, const float* y, const float* rx,
                                                                const float* ry, Pixel* out, uint8_t* shapes) const {
    using I = typename L::I;
    using F = typename L::F;
    using M = typename L::M;
    constexpr int32_t kLanes = L::kLanes;
    const F vx = L::LoadF(x), vy = L::LoadF(y);
    const F far = L::SetF(4.0e6f);
    const M representable = L::Both(L::LessF(L::AbsF(vx), far), L::LessF(L::AbsF(vy), far));
    const F scale = L::SetF(256.0f);
    const F rxv = arealanes::Radius<L>(L::LoadF(rx)), ryv = arealanes::Radius<L>(L::LoadF(ry));
    I x0 = L::Trunc(L::MulF(L::SubF(vx, rxv), scale));
    I x1 = L::Trunc(L::MulF(L::AddF(vx, rxv), scale));
    I y0 = L::Trunc(L::MulF(L::SubF(vy, ryv), scale));
    I y1 = L::Trunc(L::MulF(L::AddF(vy, ryv), scale));
    const I minX = L::Set(fMinX), maxX = L::Set(fMaxX);
    const I minY = L::Set(fMinY), maxY = L::Set(fMaxY);
    // ClassifyBox: outside, inside, and the widening of narrow boxes.
    const M outside = L::Either(L::Either(L::Greater(minX, x1), L::Not(L::Greater(maxX, x0))),
                                L::Either(L::Greater(minY, y1), L::Not(L::Greater(maxY, y0))));
    M inside = L::Both(L::Both(L::Greater(maxX, x1), L::Not(L::Greater(minX, x0))),
                       L::Both(L::Greater(maxY, y1), L::Not(L::Greater(minY, y0))));
    const M wideX = arealanes::Widen<L>(x0, x1, minX, maxX);
    const M wideY = arealanes::Widen<L>(y0, y1, minY, maxY);
    inside = L::Both(inside, L::Both(wideX, wideY));
    const I c0 = L::Srai(x0, 8), c1 = L::Srai(x1, 8);
    const I r0 = L::Srai(y0, 8), r1 = L::Srai(y1, 8);
    const I zero = L::Set(0);
    const M drawn = L::Both(L::Not(outside), representable);
    const I mediumCells = L::Set(kMediumBoxCells);
    const auto mediumBoxes = [&]() __attribute__((always_inline)) {
        return L::Both(L::Both(drawn, inside), L::Both(L::Greater(mediumCells, L::Sub(c1, c0)),
                                                       L::Greater(mediumCells, L::Sub(r1, r0))));
    };
    constexpr int32_t kSmall = L::kSmallCells;
    const I three = L::Set(3), lastColumn = L::Sub(c1, c0), lastRow = L::Sub(r1, r0);
    M smallShape = L::Both(L::Greater(three, lastColumn), L::Greater(three, lastRow));
    if constexpr (kSmall > 3) {
        // Four cells by two, or two by four.
        const I two = L::Set(2), four = L::Set(4);
        smallShape = L::Either(smallShape, L::Either(L::Both(L::Greater(four, lastColumn), L::Greater(two, lastRow)),
                                                     L::Both(L::Greater(two, lastColumn), L::Greater(four, lastRow))));
    }
    const M small = L::Both(L::Both(drawn, inside), smallShape);
    const M fast = kMedium ? mediumBoxes() : small;
    const uint32_t fastLanes = L::Bits(fast);
    const uint32_t drawnLanes = L::Bits(drawn);
    // Boxes left for the medium form (none where every box inside is small).
    const uint32_t insideLanes = L::Bits(L::Both(drawn, inside));
    const uint32_t leftLanes =
        kMedium || (insideLanes & ~fastLanes) == 0 ? 0u : L::Bits(mediumBoxes()) & ~fastLanes;
    I averages = zero;  // clear in the lanes of the boxes not summed here
    arealanes::BoxSums<L> box;
    box.coverage = box.weightedAlpha = box.alphaWeight = box.blue = box.green = box.red = zero;
    I opaqueWeight = zero;
    if (kMedium && fastLanes != 0) {
        // Cells past a box repeat its last column or row (weight 0); as many
        // columns and rows as the largest box has.
        const I lastC = L::Sub(c1, c0), lastR = L::Sub(r1, r0);
        const int32_t columnCount = 1 - L::Lowest(L::Sub(zero, lastC), fast);
        const int32_t rowCount = 1 - L::Lowest(L::Sub(zero, lastR), fast);
        const I four = L::Set(int32_t(sizeof(Pixel))), step = L::Set(fRowStep);
        I wx[kMediumBoxCells], columns[kMediumBoxCells];
        for (int32_t i = 0; i < columnCount; ++i) {
            wx[i] = arealanes::SpanWeightAt<L>(x0, x1, lastC, i);
            columns[i] = L::Mullo(L::Add(c0, L::Min(L::Set(i), lastC)), four);
        }
        const int* base = reinterpret_cast<const int*>(fRows[0]);
        // Where each box's row of cells and those after it up to four (or
        // eight) stay inside its source row, a lane's cells are read at once
        // and turned into columns, in place of a gather a column.  The cells
        // past a box differ from the repeated last column, but their weight
        // is 0 (they add nothing; where they are not opaque, the row takes
        // the general terms, which equal the opaque ones).  The lanes not
        // summed read the first row's first cells, with weight 0 too.
        const int32_t loaded = columnCount <= 4 ? 4 : 8;
        const bool rowLoads =
            L::Bits(L::Both(fast, L::Greater(L::Add(c0, L::Set(loaded)), L::Set(fWidth)))) == 0;
        const I firstColumn = L::Mullo(c0, four);
        for (int32_t j = 0; j < rowCount; ++j) {
            const I wy = L::Keep(arealanes::SpanWeightAt<L>(y0, y1, lastR, j), fast);
            const I row = L::Mullo(L::Add(r0, L::Min(L::Set(j), lastR)), step);
            I p[kMediumBoxCells];
            I all = L::Set(-1);
            if (rowLoads) {
                alignas(64) uint32_t at[kLanes];
                L::StoreAligned(at, L::Keep(L::Add(row, firstColumn), fast));
                const auto* bytes = reinterpret_cast<const uint8_t*>(base);
                if (loaded == 4) L::LoadCells4(bytes, at, p);
                else L::LoadCells8(bytes, at, p);
                for (int32_t i = 0; i < columnCount; ++i) all = L::And(all, p[i]);
            } else {
                for (int32_t i = 0; i < columnCount; ++i) {
                    p[i] = L::Gather(base, L::Add(row, columns[i]), fast);
                    all = L::And(all, p[i]);
                }
            }
            if (arealanes::AllOpaque<L>(all, fastLanes))
                for (int32_t i = 0; i < columnCount; ++i)
                    arealanes::AddOpaqueBoxTerms<L>(p[i], L::Mullo(wx[i], wy), box, opaqueWeight);
            else
                for (int32_t i = 0; i < columnCount; ++i)
                    arealanes::AddBoxTerms<L>(p[i], L::Mullo(wx[i], wy), box);
        }
        arealanes::AddOpaqueWeight<L>(box, opaqueWeight);
        // A box of 64 pixels at most.
        averages = arealanes::Averages<L>(box);
    } else if (!kMedium && fastLanes != 0) {
        // The weights of a box's cells by its own columns and rows (0 past
        // the box), and the cells: those past a box repeat its last column
        // or row.  Only as many rows and columns as the largest box of the
        // step needs are made and summed (the cells left out have weight 0
        // in every lane).  Spans of up to three cells take their three
        // weights at once.
        const I lastC = L::Sub(c1, c0), lastR = L::Sub(r1, r0);
        I threeX[3], threeY[3];
        if constexpr (kSmall == 3) {
            arealanes::SpanWeights<L>(x0, x1, threeX);
            arealanes::SpanWeights<L>(y0, y1, threeY);
        }
        const auto spanWeights = [&]<int32_t kCount>(I v0, I v1, I last, const I* three, I w[])
                                     __attribute__((always_inline)) {
            #pragma GCC unroll 4
            for (int32_t i = 0; i < kCount; ++i) {
                if constexpr (kSmall == 3) w[i] = three[i];
                else w[i] = arealanes::SpanWeightAt<L>(v0, v1, last, i);
            }
        };
        const auto cellsOf = [&]<int32_t kCount>(I first, I last, I cells[]) __attribute__((always_inline)) {
            #pragma GCC unroll 4
            for (int32_t i = 0; i < kCount; ++i)
                cells[i] = i == 0 ? first : i == kSmall - 1 ? last : L::Min(L::Add(first, L::Set(i)), last);
        };
        // The columns and rows the largest box of the step has (at least two).
        const auto needed = [&](I last) {
            int32_t n = 2;
            for (int32_t k = 2; k < kSmall; ++k)
                if (L::Bits(L::Both(fast, L::Greater(last, L::Set(k - 1)))) != 0) n = k + 1;
            return n;
        };
        const int32_t columnsNeeded = needed(lastC), rowsNeeded = needed(lastR);
        int32_t lowest[4];
        L::Lowest4(c0, L::Sub(zero, c1), r0, L::Sub(zero, r1), fast, lowest);
        const int32_t minC = lowest[0], maxC = -lowest[1], minR = lowest[2], maxR = -lowest[3];
        const int32_t start = std::min(minC, fWidth - L::kWindow);
        const bool windowed = fWidth >= L::kWindow && maxC - start < L::kWindow && maxR - minR < 8;
        constexpr int32_t kPrefetchColumns = 80;
        // The counts of columns and rows as constants, so that the cells
        // stay in registers.
        const auto sum = [&]<int32_t kColumns, int32_t kRows>() __attribute__((always_inline)) {
            I wx[kColumns], wy[kRows], cells[kColumns], rows[kRows];
            spanWeights.template operator()<kColumns>(x0, x1, lastC, threeX, wx);
            spanWeights.template operator()<kRows>(y0, y1, lastR, threeY, wy);
            #pragma GCC unroll 4
            for (int32_t j = 0; j < kRows; ++j) wy[j] = L::Keep(wy[j], fast);
            cellsOf.template operator()<kColumns>(c0, c1, cells);
            cellsOf.template operator()<kRows>(r0, r1, rows);
            I p[kRows][kColumns];
            if (windowed) {
                // Neighbouring boxes (a row of a picture): the pixels come
                // from a window of columns of each row they touch, picked by
                // lane and kept in the lanes whose box has that row.
                typename L::Picker pick[kColumns];
                #pragma GCC unroll 4
                for (int32_t i = 0; i < kColumns; ++i) pick[i] = L::MakePicker(L::Sub(cells[i], L::Set(start)));
                #pragma GCC unroll 4
                for (int32_t j = 0; j < kRows; ++j)
                    #pragma GCC unroll 4
                    for (int32_t i = 0; i < kColumns; ++i) p[j][i] = zero;
                {
                    // The steps a few boxes on read these rows (and the
                    // rows beside them) further along: asked for now, their
                    // pixels are in the cache by then.
                    const int32_t ahead = std::min(start + kPrefetchColumns, fWidth - 1);
                    const int32_t top = std::max(minR - 1, 0), bottom = std::min(maxR + 1, fHeight - 1);
                    for (int32_t r = top; r <= bottom; ++r) __builtin_prefetch(SourceRow(r) + ahead);
                }
                for (int32_t r = minR; r <= maxR; ++r) {
                    const typename L::Window window = L::LoadWindow(SourceRow(r) + start);
                    const I at = L::Set(r);
                    I picked[kColumns];
                    #pragma GCC unroll 4
                    for (int32_t i = 0; i < kColumns; ++i) picked[i] = L::Pick(window, pick[i]);
                    #pragma GCC unroll 4
                    for (int32_t j = 0; j < kRows; ++j) {
                        const M here = L::Equal(rows[j], at);
                        #pragma GCC unroll 4
                        for (int32_t i = 0; i < kColumns; ++i) p[j][i] = L::Select(here, p[j][i], picked[i]);
                    }
                }
            } else {
                const I four = L::Set(int32_t(sizeof(Pixel))), step = L::Set(fRowStep);
                const int* base = reinterpret_cast<const int*>(fRows[0]);
                #pragma GCC unroll 4
                for (int32_t j = 0; j < kRows; ++j) {
                    const I row = L::Mullo(rows[j], step);
                    #pragma GCC unroll 4
                    for (int32_t i = 0; i < kColumns; ++i)
                        p[j][i] = L::Gather(base, L::Add(row, L::Mullo(cells[i], four)), fast);
                }
            }
            #pragma GCC unroll 4
            for (int32_t j = 0; j < kRows; ++j) {
                I all = p[j][0];
                #pragma GCC unroll 4
                for (int32_t i = 1; i < kColumns; ++i) all = L::And(all, p[j][i]);
                if (arealanes::AllOpaque<L>(all, fastLanes))
                    #pragma GCC unroll 4
                    for (int32_t i = 0; i < kColumns; ++i)
                        arealanes::AddOpaqueBoxTerms<L>(p[j][i], L::Mullo(wx[i], wy[j]), box, opaqueWeight);
                else
                    #pragma GCC unroll 4
                    for (int32_t i = 0; i < kColumns; ++i)
                        arealanes::AddBoxTerms<L>(p[j][i], L::Mullo(wx[i], wy[j]), box);
            }
        };
        const auto sumRows = [&]<int32_t kColumns>() __attribute__((always_inline)) {
            if (rowsNeeded == 2) sum.template operator()<kColumns, 2>();
            else if (rowsNeeded == 3) sum.template operator()<kColumns, 3>();
            else if constexpr (kSmall > 3) sum.template operator()<kColumns, kSmall>();
        };
        if (columnsNeeded == 2) sumRows.template operator()<2>();
        else if (columnsNeeded == 3) sumRows.template operator()<3>();
        else if constexpr (kSmall > 3) sumRows.template operator()<kSmall>();
        arealanes::AddOpaqueWeight<L>(box, opaqueWeight);
        // A box of sixteen cells at most.
        averages = arealanes::Averages<L>(box);
    }
    // The summed boxes, and the clear pixel of those not drawn.
    L::StoreMasked(out, averages, L::Either(fast, L::Not(drawn)));
    if (leftLanes != 0) {
        alignas(64) uint32_t shape[kLanes];
        L::StoreAligned(shape, L::Or(L::Slli(L::Sub(c1, c0), 3), L::Sub(r1, r0)));
        for (uint32_t left = leftLanes; left != 0; left &= left - 1) {
            const int i = __builtin_ctz(left);
            shapes[i] = uint8_t(shape[i]);
        }
    }
    for (uint32_t rest = drawnLanes & ~fastLanes & ~leftLanes; rest != 0; rest &= rest - 1) {
        const int i = __builtin_ctz(rest);
        SampleBox(x[i], y[i], rx[i], ry[i], out[i]);
    }
    return leftLanes;
}

template <class L>
[[gnu::always_inline]] inline void AreaResample::BoxStepsLanes(const float* x, const float* y, const float* rx,
                                                               const float* ry, int32_t from, int32_t end,
                                                               Pixel* out, uint8_t* shapes, int32_t* where,
                                                               int32_t& count) const {
    // One loop over the steps: what every step sets up from the sampler
    // (its bounds, the constants of the lanes) is set up once.
    int32_t listed = count;
    for (int32_t i = from; i < end; i += L::kLanes) {
        uint32_t left = BoxesLanes<L, false>(x + i, y + i, rx + i, ry + i, out + i, shapes + (i - from));
        for (; left != 0; left &= left - 1) where[listed++] = i + __builtin_ctz(left);
    }
    count = listed;
}

KIV_END_DEPTH
