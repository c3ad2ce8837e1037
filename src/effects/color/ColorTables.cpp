/*
 * Fills the table that changes nothing and runs pixel rows through three channel tables; each
 * pixel is copied before it is written, so a row may be its own output.
 */
#include "effects/color/ColorTables.h"

KIV_BEGIN_DEPTH
namespace kivcolor {

void FillIdentity(LevelTable& table) {
    table.resize(size_t(kLevelCount));
    for (int32_t v = 0; v < kLevelCount; ++v) table[size_t(v)] = Channel(v);
}

void LookUpRow(const Pixel* source, Pixel* output, int32_t count, const Channel* red, const Channel* green,
               const Channel* blue) {
    for (int32_t x = 0; x < count; ++x) {
        const Pixel s = source[x];
        output[x] = Pixel{blue[s.b], green[s.g], red[s.r], s.a};
    }
}

}  // namespace kivcolor
KIV_END_DEPTH
