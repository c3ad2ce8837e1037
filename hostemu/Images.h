// Host images of the emulated host: frames in every layout the host hands to
// an effect (8-bit BGRA, RGBA and ARGB; 4:2:2 YUYV and UYVY with or without a
// following alpha plane; 16-bit and float components), with their layout
// descriptor, field layout and dominant field.
//
// A host image owns its pixel memory.  Its queries only read fields fixed at
// construction, so any number of threads may ask them at once; the pixels
// themselves are written by whoever renders into the image.
//
// The emulator moves pictures in and out of host images through 8-bit or
// 16-bit RGBA rows (straight alpha, top row first, any row pitch, so that a
// field is every other row of a frame): RGB layouts copy or scale the
// channels (16-bit components have white 0x4000, float 1.0); the 4:2:2
// layouts hold full-range YCbCr with the chroma of each pixel pair averaged.
// The host delivers Rec. 709 frames (model 4) in the same full-range form as
// Rec. 601 ones (model 3), with the Rec. 601 (JFIF) matrix: that is the form
// the plug-in reads and writes for both models on this kind of host.  8-bit
// samples convert in integer arithmetic.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acf/AVXHost.h"
#include "hostemu/HostObject.h"

namespace ruv2host {

// The codes of a host image's layout descriptor.
enum HostLayout : int32_t {
    kLayoutYUYV = 1,
    kLayoutUYVY = 2,
    kLayoutBGRA = 4,
    kLayoutRGBA = 5,
    kLayoutARGB = 6,
    kLayoutUYVYAlpha = 7,
    kLayoutYUYVAlpha = 8,
};
enum HostComponent : int32_t { kComponent8 = 1, kComponent16 = 3, kComponentFloat = 6 };
enum HostModel : int32_t { kModelRGB = 2, kModel601 = 3, kModel709 = 4 };

struct ImageFormat {
    int32_t layout = kLayoutBGRA;
    int32_t component = kComponent8;
    int32_t model = kModelRGB;
    // Field layout (0 and 1: no fields) and dominant field (1 or 2).
    int32_t fieldLayout = 0;
    int32_t dominantField = 1;
    // Descriptor query 17: non-zero when the host wants whole frames.
    int32_t wholeFrames = 1;
};

// Components per pixel of a layout (4 or 2; 0 for an unknown code) and bits
// of a component type (8, 16, 32; 0 unknown).
int32_t LayoutComponents(int32_t layout);
int32_t ComponentBits(int32_t component);
bool LayoutHasAlphaPlane(int32_t layout);
bool IsYCbCrLayout(int32_t layout);
// "bgra", "rgba", "argb", "uyvy", "yuyv", "uyvya", "yuyva" -> layout; 0 unknown.
int32_t LayoutFromName(const std::string& name);

// Rows of an RGBA picture in memory: 4 samples per pixel of `bits` 8 or 16
// (16-bit samples full range 0..65535), straight alpha.
struct RgbaRows {
    uint8_t* base = nullptr;
    ptrdiff_t rowBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t bits = 8;
    uint8_t* Row(int32_t y) const { return base + ptrdiff_t(y) * rowBytes; }
};

class LayoutDescriptorObject final : public acf::IAVXLayoutDescriptor, public RefCounted {
public:
    LayoutDescriptorObject(std::shared_ptr<ObjectTracker> tracker, const ImageFormat& format);
    RUV2HOST_UNKNOWN_OPERATIONS
    int32_t GetColorModel() override { return fFormat.model; }
    int32_t GetComponentsPerPixel() override { return LayoutComponents(fFormat.layout); }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result Reserved6() override { return acf::kENotImplemented; }
    acf::Result Reserved7() override { return acf::kENotImplemented; }
    int32_t GetBitsPerComponent(int32_t) override { return ComponentBits(fFormat.component); }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    acf::Result Reserved10() override { return acf::kENotImplemented; }
    acf::Result Reserved11() override { return acf::kENotImplemented; }
    acf::Result Reserved12() override { return acf::kENotImplemented; }
    acf::Result Reserved13() override { return acf::kENotImplemented; }
    int32_t GetComponentType() override { return fFormat.component; }
    int32_t GetLayoutCode() override { return fFormat.layout; }
    acf::Result Reserved16() override { return acf::kENotImplemented; }
    int32_t GetWholeFrames() override { return fFormat.wholeFrames; }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    ImageFormat fFormat;
};

class HostImage final : public acf::IAVXHostImage, public RefCounted {
public:
    // Zeroed pixels; a size of 0 (or less) gives an image without memory.
    HostImage(std::shared_ptr<ObjectTracker> tracker, int32_t width, int32_t height, const ImageFormat& format);
    ~HostImage() override;
    RUV2HOST_UNKNOWN_OPERATIONS

    acf::Result Reserved3() override { return acf::kENotImplemented; }
    int32_t GetWidth() override { return fWidth; }
    int32_t GetHeight() override { return fHeight; }
    acf::Result Reserved6() override { return acf::kENotImplemented; }
    acf::Result Reserved7() override { return acf::kENotImplemented; }
    int32_t GetFieldLayout() override { return fFormat.fieldLayout; }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    // A new descriptor object, referenced for the caller.
    acf::Result GetLayoutDescriptor(acf::IAVXLayoutDescriptor** out) override;
    acf::Result Reserved11() override { return acf::kENotImplemented; }
    int32_t GetDominantField() override { return fFormat.dominantField; }
    // Plane 0: the colour plane's row bytes; plane 1 (layouts 7 and 8): the
    // alpha plane's.  Other planes answer 0.
    int32_t GetRowBytes(int32_t plane) override;
    void* GetBaseAddress(int32_t plane, int32_t reserved) override;

    const ImageFormat& Format() const { return fFormat; }
    int32_t Width() const { return fWidth; }
    int32_t Height() const { return fHeight; }
    uint8_t* Data() { return fPixels.empty() ? nullptr : fPixels.data(); }
    const uint8_t* Data() const { return fPixels.empty() ? nullptr : fPixels.data(); }
    size_t ByteSize() const { return fPixels.size(); }

    // The picture in from / out to 8-bit straight RGBA rows (width x height x
    // 4 bytes, top row first).  False when the picture's size differs or the
    // layout or component type is unknown.
    bool FromRGBA8(const std::vector<uint8_t>& rgba, int32_t width, int32_t height);
    bool ToRGBA8(std::vector<uint8_t>& rgba) const;
    // The same through rows in place; the rows must have the image's size.
    bool FromRGBA(const RgbaRows& rows);
    bool ToRGBA(const RgbaRows& rows) const;
    // One pixel of an 8-bit RGB layout as a BGRA word (alpha in the top byte).
    uint32_t PixelBGRA(int32_t x, int32_t y) const;
    void SetPixelBGRA(int32_t x, int32_t y, uint32_t bgra);

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    int32_t fWidth;
    int32_t fHeight;
    int32_t fRowBytes = 0;
    ImageFormat fFormat;
    std::vector<uint8_t> fPixels;
};

HostRef<HostImage> MakeHostImage(const std::shared_ptr<ObjectTracker>& tracker, int32_t width, int32_t height,
                                 const ImageFormat& format);

}  // namespace ruv2host
