// Level conversion between the host's 16-bit frames and the 16-bit render
// library's worlds.
//
// A host frame of four 16-bit components stores colour with black at 0 and
// nominal white at 16384 (0x4000), and alpha 0..16384; words above 32768 read
// as negative values (w - 65536), so a frame can carry levels below black and
// above white.  The 16-bit library's worlds store BGRA with white and full
// opacity at 0x8000.  The two colour scales meet like this:
//
//     host colour   -1197 .. 0 .. 16384 .. 17881
//     library           0 .. 2056 .. 30196 .. 32768
//     host alpha        0 .. 16384   <->   library alpha 0 .. 32768
//
// Into the library: colour v = x * 1.7175466 + 2055, alpha v = 2x - 1 (single
// precision), clamped to -1..32767, rounded half to even, plus 1.  Back to the
// host: colour v = (x - 2056) * 0.58222586, alpha v = x / 2, clamped (colour to
// -32768..65535 and alpha to 0..16384, or every channel to 0..16384 with the
// clamp flag), rounded half to even, stored with signed saturation.
//
// The passes convert the common area of source and destination, every pixel
// of a row (odd widths included) with the same per-channel formula, two
// pixels at a time with four-lane vector arithmetic, in bands on the shared
// pool.  A pixel is read whole before it is written, so source and
// destination may be the same image.
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/MultiProcessing/SimpleMPRenderer.h"
#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/XIImage.h"

KIV_BEGIN_DEPTH

// Where blue, green, red and alpha lie in a host pixel of four components.
struct HostChannelOrder {
    uint8_t b, g, r, a;
};
inline constexpr HostChannelOrder kHostOrderBGRA{0, 1, 2, 3};
inline constexpr HostChannelOrder kHostOrderRGBA{2, 1, 0, 3};
inline constexpr HostChannelOrder kHostOrderARGB{3, 2, 1, 0};

// The order of an image's colour-space code ('BGRA', 'RGBA' or the ARGB
// code); false for any other code.
bool HostChannelOrderOf(int32_t colorSpace, HostChannelOrder& order);

// Whether an image is a host frame of four 16-bit components at the host's
// levels (white 0x4000) in a layout with a channel order.
bool IsHostLevels16(const XIImage& image);

// One stored word of each kind, as the passes convert it.
uint16_t HostColourToLibrary16(uint16_t word);
uint16_t HostAlphaToLibrary16(uint16_t word);
int16_t LibraryColourToHost16(uint16_t word, bool clamp);
int16_t LibraryAlphaToHost16(uint16_t word, bool clamp);

// The band renderer of the passes: pass 0 host to library, pass 1 library
// to host, pass 2 red and blue of the destination exchanged in place; any
// other pass does nothing.
class MPConvert final : public SimpleMPRenderer {
public:
    MPConvert(XIImage& source, XIImage& destination, bool clamp, HostChannelOrder hostOrder);
    void RenderRect(const BandRect& rect, int32_t pass, SimpleRenderLineSequence* job) override;
    void ConvertFromHost(int32_t top, int32_t bottom);
    void ConvertToHost(int32_t top, int32_t bottom);
    void SwapRedBlue(int32_t top, int32_t bottom);

private:
    XIImage& fSource;
    XIImage& fDestination;
    bool fClamp;
    HostChannelOrder fHostOrder;
    int32_t fColumns;
};

// The host-level frame `source` into the library-level image `destination`
// (null source: in place).  The host frame's channels lie in `sourceOrder`;
// the destination is BGRA.
void ConvertHostToImage16(XIImage& destination, XIImage* source, HostChannelOrder sourceOrder = kHostOrderBGRA);
// The library-level image `source` (BGRA; null: in place) into the
// host-level frame `destination`, whose channels lie in `destinationOrder`.
void ConvertImageToHost16(XIImage& destination, XIImage* source, bool clamp,
                          HostChannelOrder destinationOrder = kHostOrderBGRA);
// Exchanges the first and third 16-bit channel of every pixel of an image of
// 64 bits per pixel, in place, in bands.
void SwapRedBlue16(XIImage& image);

// A host frame of four 16-bit components in BGRA order seen as a world of the
// 16-bit library: the same memory, answering 'BGRA', 64 bits and white
// 0x8000, so that an effect renders into the host's buffer in the library's
// levels (converted to the host's afterwards).  Owns the frame's view.
class XIImageLibraryLevels final : public XIImage {
public:
    explicit XIImageLibraryLevels(std::unique_ptr<XIImage> frame) : fFrame(std::move(frame)) {}
    bool IsReadOnly() const override { return fFrame->IsReadOnly(); }
    int32_t GetWidth() const override { return fFrame->GetWidth(); }
    int32_t GetHeight() const override { return fFrame->GetHeight(); }
    int32_t GetRowBytes() const override { return fFrame->GetRowBytes(); }
    void* GetBaseAddress() const override { return fFrame->GetBaseAddress(); }
    int32_t GetColorSpace() const override { return kColorSpaceBGRA; }
    int32_t GetBitDepth() const override { return 64; }
    int32_t GetWhiteLevel() const override { return 0x8000; }
    bool IsBottomUp() const override { return fFrame->IsBottomUp(); }
    void* GetNative() const override { return nullptr; }
    XIImage& Frame() const { return *fFrame; }

private:
    std::unique_ptr<XIImage> fFrame;
};

KIV_END_DEPTH
