// RGBA colour of four single-precision floats, in the order red, green, blue,
// alpha.  Plain data: constant tables of colours are built at compile time.
#pragma once

namespace KIV7_AVX {

struct Color {
    float red;
    float green;
    float blue;
    float alpha;
};

}  // namespace KIV7_AVX
