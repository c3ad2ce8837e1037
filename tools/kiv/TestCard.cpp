/*
 * Computes the card pixel by pixel into a new 8-bit image of four bytes a pixel: the row selects
 * the band, the column the value within it.
 */
#include "tools/kiv/TestCard.h"

#include <algorithm>

namespace kiv {

Image MakeTestCard(int32_t width, int32_t height) {
    Image card;
    card.Allocate(width, height, 8);
    // Sets the fourth byte, alpha, to opaque for good; the loop below writes only the first three.
    std::fill(card.pixels.begin(), card.pixels.end(), uint8_t(255));
    // White, yellow, cyan, green, magenta, red, blue, black at 75%.
    static const uint8_t bars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                       {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = card.pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
            if (y < height / 2) {
                // At width 1920 a bar spans 240 pixels: x = 479 gives 3832 / 1920 = 1, yellow.
                const uint8_t* c = bars[std::min<int64_t>(7, int64_t(x) * 8 / std::max(width, 1))];
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            } else if (y < height * 3 / 4) {
                // The last column reaches exactly 255; a one-pixel width would divide by zero.
                const uint8_t v = uint8_t(width > 1 ? int64_t(x) * 255 / (width - 1) : 0);
                p[0] = p[1] = p[2] = v;
            } else {
                const uint8_t v = ((x / 16 + y / 16) & 1) ? 235 : 16;
                p[0] = p[1] = p[2] = v;
            }
        }
    }
    return card;
}

}  // namespace kiv
