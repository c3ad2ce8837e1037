// The level conversion between the host's 16-bit frames and the 16-bit
// library's worlds: the documented values of each direction, the round trip
// of every host value, and the whole-image passes (odd widths, channel
// orders, bottom-up rows, in place, the common area of two sizes).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/bridge/HostLevels16.h"
#include "platform/KernelPath.h"

KIV_BEGIN_DEPTH
namespace HostLevels16Tests {
namespace {

// An image of four 16-bit words per pixel in memory of its own; rows may be
// padded and stored bottom-up.
class WordImage final : public XIImage {
public:
    WordImage(int32_t width, int32_t height, int32_t colorSpace = kColorSpaceBGRA, int32_t white = 0x4000,
              bool bottomUp = false, int32_t padWords = 0)
        : fWidth(width), fHeight(height), fStride(width * 4 + padWords), fColorSpace(colorSpace), fWhite(white),
          fBottomUp(bottomUp), fWords(size_t(fStride) * size_t(height), 0xABCD) {}
    bool IsReadOnly() const override { return false; }
    int32_t GetWidth() const override { return fWidth; }
    int32_t GetHeight() const override { return fHeight; }
    int32_t GetRowBytes() const override { return fStride * 2; }
    void* GetBaseAddress() const override { return const_cast<uint16_t*>(fWords.data()); }
    int32_t GetColorSpace() const override { return fColorSpace; }
    int32_t GetBitDepth() const override { return 64; }
    int32_t GetWhiteLevel() const override { return fWhite; }
    bool IsBottomUp() const override { return fBottomUp; }
    void* GetNative() const override { return nullptr; }

    // Word c of picture pixel (x, y) (picture row 0 = top).
    uint16_t& At(int32_t x, int32_t y, int32_t c) {
        const int32_t row = fBottomUp ? fHeight - 1 - y : y;
        return fWords[size_t(row) * size_t(fStride) + size_t(x) * 4 + size_t(c)];
    }
    std::vector<uint16_t>& Words() { return fWords; }

private:
    int32_t fWidth, fHeight, fStride, fColorSpace, fWhite;
    bool fBottomUp;
    std::vector<uint16_t> fWords;
};

uint16_t W(int32_t signedValue) { return uint16_t(signedValue & 0xFFFF); }

TEST(HostLevels16, DocumentedValuesOfEachDirection) {
    const struct {
        int32_t host;
        uint16_t library;
    } colour[] = {{0, 2056},     {1, 2058},     {8192, 16126}, {16384, 30196}, {-1197, 0},
                  {-1198, 0},    {-32767, 0},   {17881, 32767}, {17882, 32768}, {32768, 32768}};
    for (const auto& c : colour) EXPECT_EQ(HostColourToLibrary16(W(c.host)), c.library) << c.host;

    const struct {
        int32_t host;
        uint16_t library;
    } alpha[] = {{16384, 32768}, {8192, 16384}, {1, 2}, {0, 0}, {-5, 0}, {17000, 32768}};
    for (const auto& a : alpha) EXPECT_EQ(HostAlphaToLibrary16(W(a.host)), a.library) << a.host;

    // Back to the host, without and with the clamp to the nominal range.
    const struct {
        uint16_t library;
        int16_t host, clamped;
    } back[] = {{2056, 0, 0}, {30196, 16384, 16384}, {0, -1197, 0}, {32768, 17881, 16384}, {2058, 1, 1}};
    for (const auto& b : back) {
        EXPECT_EQ(LibraryColourToHost16(b.library, false), b.host) << b.library;
        EXPECT_EQ(LibraryColourToHost16(b.library, true), b.clamped) << b.library;
    }
    EXPECT_EQ(LibraryAlphaToHost16(32768, false), 16384);
    EXPECT_EQ(LibraryAlphaToHost16(32768, true), 16384);
    EXPECT_EQ(LibraryAlphaToHost16(16384, false), 8192);
    EXPECT_EQ(LibraryAlphaToHost16(1, false), 0);  // 0.5 rounds to even

    // The signed reading: 0x8000 is +32768 and 0x8001 is -32767, both ways.
    EXPECT_EQ(HostColourToLibrary16(0x8000), 32768);
    EXPECT_EQ(HostColourToLibrary16(0x8001), 0);
    EXPECT_EQ(LibraryColourToHost16(0x8001, false), -20275);  // (-32767 - 2056) x 0.58222586
    EXPECT_EQ(LibraryColourToHost16(0x8000, false), 17881);
    EXPECT_EQ(LibraryAlphaToHost16(0x8001, false), 0);
}

TEST(HostLevels16, EveryHostValueInRangeComesBack) {
    for (int32_t h = -1197; h <= 17881; ++h)
        ASSERT_EQ(LibraryColourToHost16(HostColourToLibrary16(W(h)), false), h) << h;
    for (int32_t h = 0; h <= 16384; ++h) {
        ASSERT_EQ(LibraryColourToHost16(HostColourToLibrary16(W(h)), true), h) << h;
        ASSERT_EQ(LibraryAlphaToHost16(HostAlphaToLibrary16(W(h)), true), h) << h;
    }
}

// Every stored word through the banded two-pixel passes equals the word
// converted alone, on every kernel path: the vector pairs (two a step on
// AVX2, the pair left over, when the count is odd, as on the portable path)
// and the odd last pixel compute the same, in each host order.
TEST(HostLevels16, PassesGiveThePerWordValuesForEveryWord) {
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
        // 16385 pixels a row (odd: 8192 pairs) or 16387 (8193 pairs), four rows:
        // every word appears in every channel.
        for (const int32_t kWidth : {16385, 16387})
            for (const HostChannelOrder& o : {kHostOrderBGRA, kHostOrderRGBA, kHostOrderARGB}) {
                if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
                const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
                SCOPED_TRACE(::testing::Message()
                             << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " width " << kWidth << " order "
                             << int(o.b) << int(o.g) << int(o.r) << int(o.a));
                // The host word of each library channel.
                const int32_t at[4] = {int32_t(o.b), int32_t(o.g), int32_t(o.r), int32_t(o.a)};
                constexpr int32_t kHeight = 4;
                WordImage host(kWidth, kHeight);
                for (int32_t y = 0; y < kHeight; ++y)
                    for (int32_t x = 0; x < kWidth; ++x)
                        for (int32_t c = 0; c < 4; ++c) host.At(x, y, c) = uint16_t(y * kWidth * 4 + x * 4 + c);
                WordImage library(kWidth, kHeight, kColorSpaceBGRA, 0x8000);
                ConvertHostToImage16(library, &host, o);
                WordImage back(kWidth, kHeight);
                ConvertImageToHost16(back, &host, false, o);
                WordImage backClamped(kWidth, kHeight);
                ConvertImageToHost16(backClamped, &host, true, o);
                for (int32_t y = 0; y < kHeight; ++y)
                    for (int32_t x = 0; x < kWidth; ++x)
                        for (int32_t c = 0; c < 4; ++c) {
                            const uint16_t w = host.At(x, y, at[c]), v = host.At(x, y, c);
                            const bool alpha = c == 3;
                            ASSERT_EQ(library.At(x, y, c), alpha ? HostAlphaToLibrary16(w) : HostColourToLibrary16(w))
                                << "word " << w << " channel " << c;
                            ASSERT_EQ(int16_t(back.At(x, y, at[c])),
                                      alpha ? LibraryAlphaToHost16(v, false) : LibraryColourToHost16(v, false))
                                << "word " << v << " channel " << c;
                            ASSERT_EQ(int16_t(backClamped.At(x, y, at[c])),
                                      alpha ? LibraryAlphaToHost16(v, true) : LibraryColourToHost16(v, true))
                                << "word " << v << " channel " << c;
                        }
            }
}

TEST(HostLevels16, ChannelOrdersOfTheHostLayouts) {
    // One host pixel: blue 0, green 8192, red 16384, alpha 8192 in each order.
    const struct {
        int32_t colorSpace;
        HostChannelOrder order;
    } layouts[] = {
        {kColorSpaceBGRA, kHostOrderBGRA}, {kColorSpaceRGBA, kHostOrderRGBA}, {kColorSpaceARGB, kHostOrderARGB}};
    // Three to seven pixels on every kernel path: the vector pairs (on AVX2
    // two a step and a pair left over) and the odd last pixel.
    for (int32_t path = 0; path < kivsimd::kKernelPathCount; ++path)
        for (const int32_t n : {3, 4, 5, 7}) {
            if (!kivsimd::KernelPathAvailable(kivsimd::KernelPath(path))) continue;
            const kivsimd::ScopedKernelPath scoped{kivsimd::KernelPath(path)};
            for (const auto& l : layouts) {
                SCOPED_TRACE(::testing::Message()
                             << l.colorSpace << " " << kivsimd::KernelPathName(kivsimd::KernelPath(path)) << " width "
                             << n);
                HostChannelOrder found{};
                ASSERT_TRUE(HostChannelOrderOf(l.colorSpace, found));
                EXPECT_EQ(std::memcmp(&found, &l.order, sizeof found), 0);
                WordImage host(n, 1, l.colorSpace);
                EXPECT_TRUE(IsHostLevels16(host));
                for (int32_t x = 0; x < n; ++x) {
                    host.At(x, 0, l.order.b) = 0;
                    host.At(x, 0, l.order.g) = 8192;
                    host.At(x, 0, l.order.r) = 16384;
                    host.At(x, 0, l.order.a) = 8192;
                }
                WordImage library(n, 1, kColorSpaceBGRA, 0x8000);
                ConvertHostToImage16(library, &host, l.order);
                for (int32_t x = 0; x < n; ++x) {
                    EXPECT_EQ(library.At(x, 0, 0), 2056) << x;
                    EXPECT_EQ(library.At(x, 0, 1), 16126) << x;
                    EXPECT_EQ(library.At(x, 0, 2), 30196) << x;
                    EXPECT_EQ(library.At(x, 0, 3), 16384) << x;
                }
                WordImage out(n, 1, l.colorSpace);
                ConvertImageToHost16(out, &library, false, l.order);
                for (int32_t x = 0; x < n; ++x)
                    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(out.At(x, 0, c), host.At(x, 0, c)) << x << " " << c;
            }
        }
    HostChannelOrder none{};
    EXPECT_FALSE(HostChannelOrderOf(0x55595659, none));
    EXPECT_FALSE(IsHostLevels16(WordImage(2, 2, kColorSpaceBGRA, 0x8000)));
}

TEST(HostLevels16, InPlaceBottomUpAndTheCommonArea) {
    // In place equals out of place, over padded bottom-up rows of odd width.
    WordImage a(5, 3, kColorSpaceBGRA, 0x4000, true, 3), b(5, 3, kColorSpaceBGRA, 0x4000, true, 3);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            for (int32_t c = 0; c < 4; ++c) a.At(x, y, c) = b.At(x, y, c) = uint16_t(1000 * y + 300 * x + 97 * c);
    WordImage separate(5, 3, kColorSpaceBGRA, 0x8000);
    ConvertHostToImage16(separate, &a);
    ConvertHostToImage16(a, nullptr);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            for (int32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(a.At(x, y, c), separate.At(x, y, c));
                EXPECT_EQ(separate.At(x, y, c),
                          c == 3 ? HostAlphaToLibrary16(b.At(x, y, c)) : HostColourToLibrary16(b.At(x, y, c)));
            }
    // The bottom picture row is the first memory row.
    EXPECT_EQ(a.Words()[0], HostColourToLibrary16(b.At(0, 2, 0)));
    ConvertImageToHost16(a, nullptr, false);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(a.At(x, y, c), b.At(x, y, c));
    // Padding words are never touched.
    EXPECT_EQ(a.Words()[20], 0xABCD);

    // A smaller source: only the common area is written; nothing is read
    // past the source's rows or columns.
    WordImage small(3, 2);
    for (uint16_t& w : small.Words()) w = 0;
    WordImage big(6, 4, kColorSpaceBGRA, 0x8000);
    ConvertHostToImage16(big, &small);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            const bool inside = x < 3 && y < 2;
            EXPECT_EQ(big.At(x, y, 0), inside ? 2056 : 0xABCD) << x << "," << y;
        }
    WordImage wideSource(7, 5, kColorSpaceBGRA, 0x8000);
    for (uint16_t& w : wideSource.Words()) w = 32768;
    WordImage narrow(4, 2);
    ConvertImageToHost16(narrow, &wideSource, true);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(narrow.At(x, y, 1), 16384);

    // Empty images convert nothing and return.
    WordImage empty(0, 3), none(0, 0);
    ConvertHostToImage16(empty, &none);
    ConvertImageToHost16(none, &empty, true);
}

TEST(HostLevels16, SwapRedBlueExchangesTheFirstAndThirdWord) {
    WordImage image(3, 2, kColorSpaceBGRA, 0x4000, true);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            for (int32_t c = 0; c < 4; ++c) image.At(x, y, c) = uint16_t(10 * c + x + 100 * y);
    SwapRedBlue16(image);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(image.At(x, y, 0), 20 + x + 100 * y);
            EXPECT_EQ(image.At(x, y, 1), 10 + x + 100 * y);
            EXPECT_EQ(image.At(x, y, 2), x + 100 * y);
            EXPECT_EQ(image.At(x, y, 3), 30 + x + 100 * y);
        }
}

}  // namespace
}  // namespace HostLevels16Tests
KIV_END_DEPTH
