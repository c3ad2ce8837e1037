// The host image bridge entries: which kernel a host frame gets, what is left
// alone, the alpha plane, storage order, band independence, frames of no
// pixels, and the image-to-host direction with its legal clamp.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BackEnd/MultiProcessing/MultiProcessor.h"
#include "XPlatform/Classes/XIImageNative.h"
#include "convert/jobs/HostImageConversion.h"

namespace HostImageConversionTests {
using namespace kivconvert;

namespace {

// Sets the processor count override for one scope. The destructor sets it to 0 even when a failed
// ASSERT leaves the test early, so no later test inherits it. It does not restore an earlier
// override, so an outer instance loses its effect once an inner one ends.
class ProcessorCount {
public:
    explicit ProcessorCount(int32_t n) { SetProcessorCountOverride(n); }
    ~ProcessorCount() { SetProcessorCountOverride(0); }
};

// A host frame in its own memory: the colour plane, then (always reserved)
// an alpha plane of half the row bytes, then guard bytes.
struct HostFrame {
    std::vector<uint8_t> bytes;
    HostImageDesc desc;

    HostFrame(int32_t width, int32_t height, int32_t layout, int32_t component, int32_t model,
              bool bottomUp = false) {
        // Both factors have a floor, 2 components and 8 bits, so a smaller answer from the helpers
        // still gives a usable row. The 8 extra bytes hold the other half of an odd last pair even
        // at 4 bytes per sample, where it takes 2 * 4.
        const int32_t perPixel = std::max(HostComponentsPerPixel(layout), 2) * std::max(HostComponentBits(component), 8) / 8;
        desc.rowBytes = std::max(width, 1) * perPixel + 8;
        desc.width = width;
        desc.height = height;
        desc.layout = layout;
        desc.component = component;
        desc.model = model;
        desc.bottomUp = bottomUp;
        // Colour takes height rows and alpha half as much again, so doubling the size leaves guard
        // space beyond the 64 bytes. 0x5A marks bytes that nothing has written.
        bytes.assign(size_t(desc.rowBytes) * size_t(std::max(height, 1)) * 2 + 64, 0x5A);
        // The descriptor points into this object's own vector; a copied HostFrame would still
        // describe the original's memory.
        desc.base = bytes.data();
    }
    // Picture row y of the colour plane.
    uint8_t* Row(int32_t y) {
        const int32_t m = desc.bottomUp ? desc.height - 1 - y : y;
        return desc.base + size_t(desc.rowBytes) * size_t(m);
    }
    uint8_t* AlphaRow(int32_t y) {
        // Alpha rows are flipped within their own plane, which follows the colour plane in memory
        // in both row orders.
        const int32_t m = desc.bottomUp ? desc.height - 1 - y : y;
        return desc.base + size_t(desc.rowBytes) * size_t(desc.height) + size_t(desc.rowBytes / 2) * size_t(m);
    }
    void Randomize(uint32_t seed) {
        std::mt19937 rng(seed);
        // This fills the alpha plane, the row padding and the guard bytes too, so a test that
        // needs known alpha must write it afterwards.
        for (auto& b : bytes) b = uint8_t(rng());
    }
};

// A top-down BGRA image of 32, 64 or 128 bits per pixel.
struct Image {
    XIImageNative image;
    // The negative height asks for top-down storage, which Row relies on when it counts from the
    // base address. 64-bit images get 0x8000 as white, the scale the 16-bit expectations below
    // use.
    Image(int32_t bits, int32_t width, int32_t height, uint8_t fill = 0x33) : image(bits, width, -height) {
        if (bits == 64) image.SetWhiteLevel(0x8000);
        std::memset(image.GetBaseAddress(), fill, size_t(image.GetRowBytes()) * size_t(height));
    }
    uint8_t* Row(int32_t y) { return static_cast<uint8_t*>(image.GetBaseAddress()) + size_t(image.GetRowBytes()) * y; }
    // Takes the rows with any padding, so comparing two snapshots also shows writes beyond the
    // width; Pixels leaves the padding out.
    std::vector<uint8_t> Bytes() {
        const auto* p = static_cast<const uint8_t*>(image.GetBaseAddress());
        return std::vector<uint8_t>(p, p + size_t(image.GetRowBytes()) * size_t(image.GetHeight()));
    }
    void Randomize(uint32_t seed) {
        std::mt19937 rng(seed);
        auto* p = static_cast<uint8_t*>(image.GetBaseAddress());
        for (size_t i = 0; i < size_t(image.GetRowBytes()) * size_t(image.GetHeight()); ++i) p[i] = uint8_t(rng());
    }
};

// What one 8-bit UYVY frame becomes under a set, computed pixel by pixel.
std::vector<uint8_t> ExpectedBGRA8(HostFrame& f, HostToImageSet set) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < f.desc.height; ++y) {
        const uint8_t* s = f.Row(y);
        for (int32_t x = 0; x < f.desc.width; ++x) {
            // The group is Cb, Y0, Cr, Y1. At width 9 the last pixel has g = s + 16, so g[-2] is
            // byte 14, the Cr of pixels 6 and 7. A width of 1 would read before the row, so an odd
            // width must be at least 3.
            const uint8_t* g = s + (x / 2) * 4;
            // An odd last pixel takes the Cr of the pair before it.
            const int32_t cr = (x == f.desc.width - 1 && (x & 1) == 0) ? g[-2] : g[2];
            const YccRgb8 c = HostYccToRgb(set, g[(x & 1) ? 3 : 1], g[0], cr);
            const uint8_t px[4] = {uint8_t(c.b), uint8_t(c.g), uint8_t(c.r), 255};
            out.insert(out.end(), px, px + 4);
        }
    }
    return out;
}

std::vector<uint8_t> Pixels(Image& img, int32_t bytesPerPixel) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < img.image.GetHeight(); ++y)
        out.insert(out.end(), img.Row(y), img.Row(y) + img.image.GetWidth() * bytesPerPixel);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- host to image

TEST(KIV_SUITE(HostImageConversion), SicoreFlagAndModelPickTheSet) {
    ProcessorCount count(4);
    struct Case {
        bool sicore;
        int32_t model;
        HostToImageSet set;
    };
    // The flag chooses between the studio and the full-range sets, and the model picks one within
    // that pair.
    const Case cases[] = {{true, HostModelYCbCr601, HostToImageSet::Studio601},
                          {true, HostModelYCbCr709, HostToImageSet::Studio709},
                          {false, HostModelYCbCr601, HostToImageSet::Full601},
                          {false, HostModelYCbCr709, HostToImageSet::Full601B}};
    for (const Case& c : cases) {
        HostFrame f(9, 11, HostLayoutUYVY, HostComponent8, c.model);
        f.Randomize(7);
        Image dst(32, 9, 11);
        EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, c.sicore), HostConversionStatus::kConverted);
        EXPECT_EQ(Pixels(dst, 4), ExpectedBGRA8(f, c.set)) << c.sicore << " " << c.model;
    }
    // Studio and full range differ on the same bytes.
    HostFrame f(4, 1, HostLayoutUYVY, HostComponent8, HostModelYCbCr601);
    // Neutral chroma with luma 16 and 235 makes both pixels grey, so their blue bytes, at offsets
    // 0 and 4, show the range alone: studio stretches 16..235 to 0..255, full range leaves 16 and
    // 235 as they are.
    const uint8_t row[8] = {128, 16, 128, 235, 0, 0, 0, 0};
    std::memcpy(f.Row(0), row, 8);
    Image studio(32, 4, 1), full(32, 4, 1);
    CopyHostColorToImage(studio.image, f.desc, true);
    CopyHostColorToImage(full.image, f.desc, false);
    EXPECT_EQ(studio.Row(0)[0], 0);
    EXPECT_EQ(studio.Row(0)[4], 255);
    EXPECT_EQ(full.Row(0)[0], 16);
    EXPECT_EQ(full.Row(0)[4], 235);
}

// The flag must make no difference for 16-bit 601. The second half keeps the same bytes and
// changes only the model, which shows that the flag does reach the 16-bit path.
TEST(KIV_SUITE(HostImageConversion), SixteenBit601IsTheSameOnEveryHost) {
    HostFrame f(8, 5, HostLayoutYUYV, HostComponent16, HostModelYCbCr601);
    f.Randomize(3);
    Image a(64, 8, 5), b(64, 8, 5);
    CopyHostColorToImage(a.image, f.desc, true);
    CopyHostColorToImage(b.image, f.desc, false);
    EXPECT_EQ(a.Bytes(), b.Bytes());
    // A Rec. 709 frame is not.
    f.desc.model = HostModelYCbCr709;
    CopyHostColorToImage(a.image, f.desc, true);
    CopyHostColorToImage(b.image, f.desc, false);
    EXPECT_NE(a.Bytes(), b.Bytes());
}

TEST(KIV_SUITE(HostImageConversion), AlphaWhiteOrFromThePlane) {
    for (int32_t layout : {HostLayoutYUYV, HostLayoutUYVY, HostLayoutUYVYAlpha, HostLayoutYUYVAlpha}) {
        HostFrame f(5, 3, layout, HostComponent8, HostModelYCbCr601);
        // The plane is filled for every layout, so the layouts without one must ignore it and give
        // 255. The values, at most 24, cannot be mistaken for that white.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) f.AlphaRow(y)[x] = uint8_t(10 * y + x);
        Image dst(32, 5, 3);
        EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, false), HostConversionStatus::kConverted);
        const bool plane = HostLayoutHasAlphaPlane(layout);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x)
                EXPECT_EQ(dst.Row(y)[x * 4 + 3], plane ? 10 * y + x : 255) << layout << " " << x << "," << y;
        // The alpha entry, called alone on the image already converted, reports whether there is a
        // plane; the combined entry above reports a conversion in both cases.
        EXPECT_EQ(CopyHostAlphaToImage(dst.image, f.desc),
                  plane ? HostConversionStatus::kConverted : HostConversionStatus::kNoAlphaPlane);
    }
    // 16-bit and float planes into a 16-bit destination: colour untouched.
    HostFrame f16(2, 1, HostLayoutUYVYAlpha, HostComponent16, HostModelYCbCr709);
    // 16384 is full alpha in a 16-bit plane and 0x8000 is full alpha in the image, so values
    // double: 16384 gives 0x8000, while 20000 would give 40000 and is held at 0x8000. The colour
    // words keep the fill 0x1111.
    const int16_t a16[2] = {16384, 20000};
    std::memcpy(f16.AlphaRow(0), a16, 4);
    Image d16(64, 2, 1, 0x11);
    EXPECT_EQ(CopyHostAlphaToImage(d16.image, f16.desc), HostConversionStatus::kConverted);
    uint16_t px[8];
    std::memcpy(px, d16.Row(0), 16);
    EXPECT_EQ(std::vector<uint16_t>(px, px + 8),
              (std::vector<uint16_t>{0x1111, 0x1111, 0x1111, 0x8000, 0x1111, 0x1111, 0x1111, 0x8000}));
}

TEST(KIV_SUITE(HostImageConversion), WhatIsLeftAlone) {
    // YCbCr with an RGB layout or layout 3: neither colour nor alpha.
    for (int32_t layout : std::initializer_list<int32_t>{3, HostLayoutBGRA, HostLayoutRGBA, HostLayoutARGB}) {
        HostFrame f(4, 2, layout, HostComponent8, HostModelYCbCr601);
        f.Randomize(1);
        Image dst(32, 4, 2);
        // A refusal must come before the first write. The status alone would not show a
        // half-converted image, so the bytes are compared as well.
        const auto before = dst.Bytes();
        EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, true), HostConversionStatus::kUnsupportedLayout);
        EXPECT_EQ(dst.Bytes(), before);
    }
    // RGB model with a 4:2:2 layout or layout 3.
    for (int32_t layout :
         std::initializer_list<int32_t>{HostLayoutYUYV, HostLayoutUYVY, 3, HostLayoutUYVYAlpha, HostLayoutYUYVAlpha}) {
        // Alpha layouts are in this list too: with the RGB model they are refused whole, without
        // taking the alpha plane.
        HostFrame f(4, 2, layout, HostComponent8, HostModelRGB);
        f.Randomize(2);
        Image dst(32, 4, 2);
        const auto before = dst.Bytes();
        EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, false), HostConversionStatus::kUnsupportedLayout);
        EXPECT_EQ(dst.Bytes(), before);
    }
    // Destinations of 48 and 96 bits per pixel.
    for (int32_t bits : {48, 96}) {
        HostFrame f(4, 2, HostLayoutUYVYAlpha, HostComponent8, HostModelYCbCr601);
        Image dst(bits, 4, 2);
        const auto before = dst.Bytes();
        EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, false), HostConversionStatus::kUnsupportedDepth);
        EXPECT_EQ(dst.Bytes(), before);
    }
    // Unknown model and component type.
    HostFrame f(4, 2, HostLayoutUYVY, HostComponent8, 5);
    Image dst(32, 4, 2);
    const auto before = dst.Bytes();
    // One field is wrong at a time: model 5 with a valid component, then a valid model with
    // component 2, so each status has one possible cause. The single snapshot covers both calls.
    EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, false), HostConversionStatus::kNotYCbCr);
    f.desc.model = HostModelYCbCr601;
    f.desc.component = 2;
    EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, false), HostConversionStatus::kUnsupportedComponent);
    EXPECT_EQ(dst.Bytes(), before);
}

TEST(KIV_SUITE(HostImageConversion), RgbFramesConvertStraight) {
    struct Case {
        int32_t layout;
        uint8_t bytes[4];
    };
    // The same colour (R 10, G 20, B 30, A 40) in each layout.
    const Case cases[] = {{HostLayoutBGRA, {30, 20, 10, 40}}, {HostLayoutRGBA, {10, 20, 30, 40}},
                          {HostLayoutARGB, {40, 10, 20, 30}}};
    for (const Case& c : cases) {
        HostFrame f(3, 2, c.layout, HostComponent8, HostModelRGB);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x) std::memcpy(f.Row(y) + 4 * x, c.bytes, 4);
        Image dst(32, 3, 2);
        // Alpha 40 comes from the pixel itself rather than being set to 255. All four channel
        // values differ, so any swapped pair fails.
        EXPECT_EQ(CopyFromHostImage(dst.image, f.desc, true), HostConversionStatus::kConverted);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 3; ++x)
                EXPECT_EQ(std::vector<uint8_t>(dst.Row(y) + 4 * x, dst.Row(y) + 4 * x + 4),
                          (std::vector<uint8_t>{30, 20, 10, 40}))
                    << c.layout;
    }
}

// Frames of no pixels and row bytes that do not hold a row are refused and
// nothing is read or written.
TEST(KIV_SUITE(HostImageConversion), EmptyAndInconsistentFrames) {
    HostFrame f(4, 3, HostLayoutUYVYAlpha, HostComponent8, HostModelYCbCr601);
    Image dst(32, 4, 3);
    const auto before = dst.Bytes();
    struct Case {
        int32_t width, height, rowBytes;
        bool nullBase;
        HostConversionStatus want;
    };
    // Each case changes the valid 4 by 3 frame in one respect. A row of 4 pixels takes 4 * 2 = 8
    // bytes, so 7 is one short. A negative row size is refused as well, since bottomUp gives the
    // row order.
    const Case cases[] = {{0, 3, 16, false, HostConversionStatus::kEmptyImage},
                          {4, 0, 16, false, HostConversionStatus::kEmptyImage},
                          {-4, 3, 16, false, HostConversionStatus::kEmptyImage},
                          {4, 3, 16, true, HostConversionStatus::kEmptyImage},
                          {4, 3, 7, false, HostConversionStatus::kBadRowBytes},
                          {4, 3, -16, false, HostConversionStatus::kBadRowBytes}};
    for (const Case& c : cases) {
        HostImageDesc d = f.desc;
        d.width = c.width;
        d.height = c.height;
        d.rowBytes = c.rowBytes;
        if (c.nullBase) d.base = nullptr;
        EXPECT_EQ(CopyFromHostImage(dst.image, d, false), c.want);
        EXPECT_EQ(CopyHostAlphaToImage(dst.image, d), c.want);
        // Taken after the two calls that read the frame, this snapshot covers the two that write
        // it; the image side is checked once, after all the cases.
        const auto hostBefore = f.bytes;
        EXPECT_EQ(CopyImageColorToHost(d, dst.image, false, true), c.want);
        EXPECT_EQ(CopyImageAlphaToHost(d, dst.image), c.want);
        EXPECT_EQ(f.bytes, hostBefore);
    }
    EXPECT_EQ(dst.Bytes(), before);
}

// A bottom-up frame with the same picture rows converts to the same image.
TEST(KIV_SUITE(HostImageConversion), BottomUpFrames) {
    HostFrame top(6, 7, HostLayoutYUYVAlpha, HostComponent8, HostModelYCbCr709);
    HostFrame bottom(6, 7, HostLayoutYUYVAlpha, HostComponent8, HostModelYCbCr709, true);
    top.Randomize(11);
    for (int32_t y = 0; y < 7; ++y) {
        // Row and AlphaRow take picture rows, so this stores the same picture in the opposite
        // memory order. Both frames have the same rowBytes, which the copy lengths rely on.
        std::memcpy(bottom.Row(y), top.Row(y), size_t(top.desc.rowBytes));
        std::memcpy(bottom.AlphaRow(y), top.AlphaRow(y), size_t(top.desc.rowBytes / 2));
    }
    Image a(32, 6, 7), b(32, 6, 7);
    CopyFromHostImage(a.image, top.desc, false);
    CopyFromHostImage(b.image, bottom.desc, false);
    EXPECT_EQ(a.Bytes(), b.Bytes());
}

// One band without the pool and many with it give the same bytes, in both
// directions and at every destination depth.
TEST(KIV_SUITE(HostImageConversion), SameBytesForAnyBandCount) {
    // 53 rows do not divide evenly by 8, and the odd width brings the last-pixel rule into every
    // row.
    constexpr int32_t kW = 37, kH = 53;
    for (int32_t component : {HostComponent8, HostComponent16, HostComponentFloat}) {
        HostFrame f(kW, kH, HostLayoutUYVYAlpha, component, HostModelYCbCr709);
        f.Randomize(uint32_t(component));
        if (component == HostComponentFloat) {
            // Finite floats only.
            for (size_t i = 0; i + 4 <= f.bytes.size(); i += 4) {
                // Random bits can form NaN or infinity, so each float is rebuilt from its first
                // byte: 0 gives -0.3 and 255 gives 0.975.
                const float v = float(f.bytes[i]) / 200.0f - 0.3f;
                std::memcpy(&f.bytes[i], &v, 4);
            }
        }
        for (int32_t bits : {32, 64, 128}) {
            std::vector<uint8_t> results[2];
            int32_t i = 0;
            for (int32_t processors : {1, 8}) {
                ProcessorCount count(processors);
                Image dst(bits, kW, kH);
                CopyFromHostImage(dst.image, f.desc, component != HostComponent16);
                results[i++] = dst.Bytes();
            }
            EXPECT_EQ(results[0], results[1]) << component << " " << bits;
        }
    }
    Image src(32, kW, kH);
    src.Randomize(5);
    std::vector<uint8_t> hosts[2];
    int32_t i = 0;
    for (int32_t processors : {1, 8}) {
        ProcessorCount count(processors);
        // A fresh frame for each count starts from the same 0x5A fill, so comparing whole buffers
        // also covers the padding and guard bytes.
        HostFrame f(kW, kH, HostLayoutYUYVAlpha, HostComponent8, HostModelYCbCr601);
        CopyImageColorToHost(f.desc, src.image, false, true);
        CopyImageAlphaToHost(f.desc, src.image);
        hosts[i++] = f.bytes;
    }
    EXPECT_EQ(hosts[0], hosts[1]);
}

// ---------------------------------------------------------------- image to host

TEST(KIV_SUITE(HostImageConversion), ImageToHostLayouts) {
    Image src(32, 3, 2);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            // One blue everywhere makes the expected samples independent of which pixel of a pair
            // supplies the chroma. Alpha differs in each pixel, from 100 to 112, so a misplaced
            // row or column shows.
            const uint8_t px[4] = {255, 0, 0, uint8_t(100 + 10 * y + x)};  // blue
            std::memcpy(src.Row(y) + 4 * x, px, 4);
        }
    const HostYcc blue = RgbToHost8(ToHostMatrix::ToHostFull601, 0, 0, 255, true);

    // RGB frames get nothing from either entry.
    HostFrame rgb(3, 2, HostLayoutBGRA, HostComponent8, HostModelRGB);
    auto rgbBefore = rgb.bytes;
    EXPECT_EQ(CopyImageColorToHost(rgb.desc, src.image, false, true), HostConversionStatus::kNotYCbCr);
    EXPECT_EQ(CopyImageAlphaToHost(rgb.desc, src.image), HostConversionStatus::kNoAlphaPlane);
    EXPECT_EQ(rgb.bytes, rgbBefore);
    // Model 3 with layout 4 or component type 2.
    HostFrame odd(3, 2, HostLayoutBGRA, HostComponent8, HostModelYCbCr601);
    EXPECT_EQ(CopyImageColorToHost(odd.desc, src.image, false, true), HostConversionStatus::kUnsupportedLayout);
    odd.desc.layout = HostLayoutUYVY;
    odd.desc.component = 2;
    EXPECT_EQ(CopyImageColorToHost(odd.desc, src.image, false, true), HostConversionStatus::kUnsupportedComponent);
    // A source of another depth.
    Image src48(48, 3, 2);
    // The component is made valid again so that only the depth is left to refuse.
    odd.desc.component = HostComponent8;
    EXPECT_EQ(CopyImageColorToHost(odd.desc, src48.image, false, true), HostConversionStatus::kUnsupportedDepth);
    auto oddBefore = odd.bytes;
    EXPECT_EQ(odd.bytes, oddBefore);

    // Layout 1: colour in YUYV order, no alpha plane written.
    HostFrame yuyv(3, 2, HostLayoutYUYV, HostComponent8, HostModelYCbCr601);
    EXPECT_EQ(CopyImageColorToHost(yuyv.desc, src.image, false, true), HostConversionStatus::kConverted);
    EXPECT_EQ(CopyImageAlphaToHost(yuyv.desc, src.image), HostConversionStatus::kNoAlphaPlane);
    for (int32_t y = 0; y < 2; ++y) {
        const uint8_t* r = yuyv.Row(y);
        // The third pixel has no partner: it writes its Y and Cb and stops, so the last two bytes
        // of that group keep the filler.
        EXPECT_EQ(std::vector<uint8_t>(r, r + 8),
                  (std::vector<uint8_t>{uint8_t(blue.y), uint8_t(blue.cb), uint8_t(blue.y), uint8_t(blue.cr),
                                        uint8_t(blue.y), uint8_t(blue.cb), 0x5A, 0x5A}));
        EXPECT_EQ(yuyv.AlphaRow(y)[0], 0x5A);
    }

    // Layout 7: UYVY colour, then the world's alpha in the plane after it.
    HostFrame uyvy(3, 2, HostLayoutUYVYAlpha, HostComponent8, HostModelYCbCr601);
    EXPECT_EQ(CopyImageColorToHost(uyvy.desc, src.image, false, true), HostConversionStatus::kConverted);
    EXPECT_EQ(CopyImageAlphaToHost(uyvy.desc, src.image), HostConversionStatus::kConverted);
    for (int32_t y = 0; y < 2; ++y) {
        EXPECT_EQ(uyvy.Row(y)[0], blue.cb);
        EXPECT_EQ(uyvy.Row(y)[1], blue.y);
        // One byte per pixel, three in all. The fourth still holds the filler, so the odd width is
        // not rounded up in the alpha plane.
        EXPECT_EQ(std::vector<uint8_t>(uyvy.AlphaRow(y), uyvy.AlphaRow(y) + 4),
                  (std::vector<uint8_t>{uint8_t(100 + 10 * y), uint8_t(101 + 10 * y), uint8_t(102 + 10 * y), 0x5A}));
    }

    // A 16-bit source into a 16-bit frame with an alpha plane: alpha on the
    // plane's 0x4000 scale.
    Image src16(64, 2, 1);
    const uint16_t px16[8] = {0x8000, 0, 0, 0x8000, 0x8000, 0x8000, 0x8000, 0x4000};
    std::memcpy(src16.Row(0), px16, 16);
    HostFrame h16(2, 1, HostLayoutUYVYAlpha, HostComponent16, HostModelYCbCr601);
    EXPECT_EQ(CopyImageColorToHost(h16.desc, src16.image, true, false), HostConversionStatus::kConverted);
    EXPECT_EQ(CopyImageAlphaToHost(h16.desc, src16.image), HostConversionStatus::kConverted);
    uint16_t colour[4], alpha[2];
    std::memcpy(colour, h16.Row(0), 8);
    std::memcpy(alpha, h16.AlphaRow(0), 4);
    // The order is Cb, Y, Cr, Y for a blue pixel and then a white one. Cb 8192 belongs to the blue
    // pixel and Cr 1 to the white one, so the first pixel gives Cb and the second Cr; averaging
    // the pair would about halve Cb.
    EXPECT_EQ(std::vector<uint16_t>(colour, colour + 4), (std::vector<uint16_t>{8192, 1867, 1, 16381}));
    EXPECT_EQ(std::vector<uint16_t>(alpha, alpha + 2), (std::vector<uint16_t>{0x4000, 0x2000}));
}

// The legal clamp changes exactly the pixels with a colour channel outside
// 16..235.
TEST(KIV_SUITE(HostImageConversion), LegalClampOnlyTouchesOutOfRangePixels) {
    constexpr int32_t kW = 64, kH = 16;
    Image src(32, kW, kH);
    // The remainder by 220 below is 0 to 219, so even rows end up within 16..235 inclusive, while
    // odd rows keep their random bytes.
    src.Randomize(99);
    // Every other row in range.
    for (int32_t y = 0; y < kH; y += 2)
        for (int32_t x = 0; x < kW * 4; ++x) src.Row(y)[x] = uint8_t(16 + src.Row(y)[x] % 220);
    HostFrame on(kW, kH, HostLayoutUYVY, HostComponent8, HostModelYCbCr709);
    HostFrame off(kW, kH, HostLayoutUYVY, HostComponent8, HostModelYCbCr709);
    CopyImageColorToHost(on.desc, src.image, false, true);
    CopyImageColorToHost(off.desc, src.image, false, false);
    int32_t differing = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const uint8_t* p = src.Row(y) + 4 * x;
            const bool outside = std::min({p[0], p[1], p[2]}) < 16 || std::max({p[0], p[1], p[2]}) > 235;
            // Byte 2 * x is Cb for even x and Cr for odd x, each taken from that pixel alone, so a
            // pixel in range must match even when its partner is clamped.
            const bool same = on.Row(y)[2 * x] == off.Row(y)[2 * x] && on.Row(y)[2 * x + 1] == off.Row(y)[2 * x + 1];
            if (!outside) {
                EXPECT_TRUE(same) << x << "," << y;
            }
            differing += same ? 0 : 1;
        }
    // The 8 random rows hold 512 pixels, and one has a channel out of range with probability 1 -
    // (220 / 256)^3, about 0.365, which makes about 187 pixels. The bound of 128 is on the count
    // because a slight clamp may round to the same samples.
    EXPECT_GT(differing, kW * kH / 8);
}

// BGRA -> UYVY frame -> BGRA through the entries, on a frame whose pixel
// pairs are equal: within 2 levels in full range.
TEST(KIV_SUITE(HostImageConversion), RoundTrip) {
    ProcessorCount count(4);
    constexpr int32_t kW = 40, kH = 30;
    Image src(32, kW, kH);
    src.Randomize(17);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; x += 2) {
            // Alpha is set before the copy, so both pixels of the pair get 255. The pairs are
            // equal because a frame keeps one Cb and one Cr for two pixels, and different
            // neighbours would come back mixed. The width must be even for the copy to stay within
            // the row.
            src.Row(y)[4 * x + 3] = 255;
            std::memcpy(src.Row(y) + 4 * x + 4, src.Row(y) + 4 * x, 4);
        }
    HostFrame f(kW, kH, HostLayoutUYVYAlpha, HostComponent8, HostModelYCbCr601);
    // The clamp is off, since the random colours go outside 16..235 and clamping them would break
    // the bound of 2.
    ASSERT_EQ(CopyImageColorToHost(f.desc, src.image, false, false), HostConversionStatus::kConverted);
    ASSERT_EQ(CopyImageAlphaToHost(f.desc, src.image), HostConversionStatus::kConverted);
    Image back(32, kW, kH);
    ASSERT_EQ(CopyFromHostImage(back.image, f.desc, false), HostConversionStatus::kConverted);
    // The worst difference is taken over all four channels, alpha included, which travels through
    // the frame's alpha plane.
    int32_t worst = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t i = 0; i < kW * 4; ++i)
            worst = std::max(worst, std::abs(int32_t(src.Row(y)[i]) - int32_t(back.Row(y)[i])));
    EXPECT_LE(worst, 2);
}
}  // namespace HostImageConversionTests
