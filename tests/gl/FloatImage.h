// A float R G B A test image that owns its pixels, and a pixel comparison.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "gl/GlImage.h"

namespace kivtest {

struct FloatImage {
    int w, h;
    std::vector<float> pixels;
    OGL_KIV7_AVX::ImageView view;
    FloatImage(int width, int height, bool bottomUp = true)
        : w(width), h(height), pixels(std::size_t(width) * height * 4, 0.0f),
          view(pixels.data(), width, height, width * 16, OGL_KIV7_AVX::kCodeRGBA, 128, 1, bottomUp) {}
    float* At(int x, int y) { return &pixels[(std::size_t(y) * w + x) * 4]; }
    void Set(int x, int y, float r, float g, float b, float a) {
        float* p = At(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
    void Fill(float r, float g, float b, float a) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Set(x, y, r, g, b, a);
    }
};

// Half-float textures: 1e-3 by default.
inline void ExpectPixel(const float* p, float r, float g, float b, float a, float tolerance = 1e-3f) {
    EXPECT_NEAR(p[0], r, tolerance);
    EXPECT_NEAR(p[1], g, tolerance);
    EXPECT_NEAR(p[2], b, tolerance);
    EXPECT_NEAR(p[3], a, tolerance);
}

}  // namespace kivtest
