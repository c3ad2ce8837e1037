#include "hostemu/Images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "acf/ACFIds.h"

namespace ruv2host {

namespace {

// Interface id of the layout descriptor as the emulator answers it; the
// plug-in only ever receives it from the image's operation 10.
constexpr acf::UID kIID_LayoutDescriptor = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x56, 0x4C, 0x44, 0x01}};

struct Matrix {
    double kr, kb;
};
Matrix MatrixOf(int32_t model) { return model == kModel709 ? Matrix{0.2126, 0.0722} : Matrix{0.299, 0.114}; }

double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

// One component at an offset (in components) of a row: unsigned values 0..1
// (luma, RGB, alpha) or signed chroma -0.5..0.5.
void Store(uint8_t* row, int32_t index, int32_t component, double value, bool chroma) {
    switch (component) {
    case kComponent8: {
        const double v = chroma ? value + 0.5 : value;
        row[index] = uint8_t(std::lround(Clamp01(v) * 255.0));
        break;
    }
    case kComponent16: {
        if (chroma) {
            const double v = std::clamp(value, -0.5, 0.5) * 0x4000;
            const int16_t s = int16_t(std::lround(v));
            std::memcpy(row + size_t(index) * 2, &s, 2);
        } else {
            const uint16_t s = uint16_t(std::lround(Clamp01(value) * 0x4000));
            std::memcpy(row + size_t(index) * 2, &s, 2);
        }
        break;
    }
    case kComponentFloat: {
        const float f = float(value);
        std::memcpy(row + size_t(index) * 4, &f, 4);
        break;
    }
    default: break;
    }
}

double Load(const uint8_t* row, int32_t index, int32_t component, bool chroma) {
    switch (component) {
    case kComponent8: return row[index] / 255.0 - (chroma ? 0.5 : 0.0);
    case kComponent16: {
        if (chroma) {
            int16_t s;
            std::memcpy(&s, row + size_t(index) * 2, 2);
            return double(s) / 0x4000;
        }
        uint16_t s;
        std::memcpy(&s, row + size_t(index) * 2, 2);
        return double(s) / 0x4000;
    }
    case kComponentFloat: {
        float f;
        std::memcpy(&f, row + size_t(index) * 4, 4);
        return double(f);
    }
    default: return 0.0;
    }
}

// Positions of B, G, R, A in a 4-component layout.
void ChannelOrder(int32_t layout, int32_t order[4]) {
    switch (layout) {
    case kLayoutRGBA: order[0] = 2, order[1] = 1, order[2] = 0, order[3] = 3; break;
    case kLayoutARGB: order[0] = 3, order[1] = 2, order[2] = 1, order[3] = 0; break;
    default: order[0] = 0, order[1] = 1, order[2] = 2, order[3] = 3; break;
    }
}

bool IsUYVYOrder(int32_t layout) { return layout == kLayoutUYVY || layout == kLayoutUYVYAlpha; }

}  // namespace

int32_t LayoutComponents(int32_t layout) {
    switch (layout) {
    case kLayoutYUYV:
    case kLayoutUYVY:
    case kLayoutUYVYAlpha:
    case kLayoutYUYVAlpha: return 2;
    case kLayoutBGRA:
    case kLayoutRGBA:
    case kLayoutARGB: return 4;
    default: return 0;
    }
}

int32_t ComponentBits(int32_t component) {
    switch (component) {
    case kComponent8: return 8;
    case kComponent16: return 16;
    case kComponentFloat: return 32;
    default: return 0;
    }
}

bool LayoutHasAlphaPlane(int32_t layout) { return layout == kLayoutUYVYAlpha || layout == kLayoutYUYVAlpha; }
bool IsYCbCrLayout(int32_t layout) { return LayoutComponents(layout) == 2; }

int32_t LayoutFromName(const std::string& name) {
    if (name == "bgra") return kLayoutBGRA;
    if (name == "rgba") return kLayoutRGBA;
    if (name == "argb") return kLayoutARGB;
    if (name == "uyvy") return kLayoutUYVY;
    if (name == "yuyv") return kLayoutYUYV;
    if (name == "uyvya") return kLayoutUYVYAlpha;
    if (name == "yuyva") return kLayoutYUYVAlpha;
    return 0;
}

// ---------------------------------------------------------------- descriptor

LayoutDescriptorObject::LayoutDescriptorObject(std::shared_ptr<ObjectTracker> tracker, const ImageFormat& format)
    : RefCounted(std::move(tracker), "layout descriptor"), fFormat(format) {}

acf::Result LayoutDescriptorObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_LayoutDescriptor)
        return Answer(static_cast<acf::IAVXLayoutDescriptor*>(this), out);
    return NoInterface(out);
}

// ---------------------------------------------------------------- image

HostImage::HostImage(std::shared_ptr<ObjectTracker> tracker, int32_t width, int32_t height, const ImageFormat& format)
    : RefCounted(std::move(tracker), "host image"), fWidth(std::max(width, 0)), fHeight(std::max(height, 0)),
      fFormat(format) {
    const int32_t bytesPerPixel = LayoutComponents(format.layout) * ComponentBits(format.component) / 8;
    // Rows of 4:2:2 layouts hold whole pixel pairs.
    const int32_t pixels = IsYCbCrLayout(format.layout) ? (fWidth + 1) & ~1 : fWidth;
    fRowBytes = pixels * bytesPerPixel;
    size_t bytes = size_t(fRowBytes) * size_t(fHeight);
    if (LayoutHasAlphaPlane(format.layout)) bytes += size_t(fRowBytes / 2) * size_t(fHeight);
    fPixels.assign(bytes, 0);
    SetLabel(std::to_string(fWidth) + "x" + std::to_string(fHeight));
}

HostImage::~HostImage() = default;

acf::Result HostImage::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_IAVXHostImage)
        return Answer(static_cast<acf::IAVXHostImage*>(this), out);
    return NoInterface(out);
}

acf::Result HostImage::GetLayoutDescriptor(acf::IAVXLayoutDescriptor** out) {
    if (!out) return acf::kEInvalidArg;
    auto* d = new LayoutDescriptorObject(TrackerPtr(), fFormat);
    d->AddRefCount();
    *out = d;
    return acf::kOk;
}

int32_t HostImage::GetRowBytes(int32_t plane) {
    if (plane == 0) return fRowBytes;
    if (plane == 1 && LayoutHasAlphaPlane(fFormat.layout)) return fRowBytes / 2;
    return 0;
}

void* HostImage::GetBaseAddress(int32_t plane, int32_t) {
    if (fPixels.empty()) return nullptr;
    if (plane == 0) return fPixels.data();
    if (plane == 1 && LayoutHasAlphaPlane(fFormat.layout)) return fPixels.data() + size_t(fRowBytes) * fHeight;
    return nullptr;
}

uint32_t HostImage::PixelBGRA(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || LayoutComponents(fFormat.layout) != 4 ||
        fFormat.component != kComponent8)
        return 0;
    int32_t order[4];
    ChannelOrder(fFormat.layout, order);
    const uint8_t* p = fPixels.data() + size_t(y) * fRowBytes + size_t(x) * 4;
    return uint32_t(p[order[0]]) | uint32_t(p[order[1]]) << 8 | uint32_t(p[order[2]]) << 16 |
           uint32_t(p[order[3]]) << 24;
}

void HostImage::SetPixelBGRA(int32_t x, int32_t y, uint32_t bgra) {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || LayoutComponents(fFormat.layout) != 4 ||
        fFormat.component != kComponent8)
        return;
    int32_t order[4];
    ChannelOrder(fFormat.layout, order);
    uint8_t* p = fPixels.data() + size_t(y) * fRowBytes + size_t(x) * 4;
    for (int c = 0; c < 4; ++c) p[order[c]] = uint8_t(bgra >> (8 * c));
}

bool HostImage::FromRGBA8(const std::vector<uint8_t>& rgba, int32_t width, int32_t height) {
    if (width != fWidth || height != fHeight || rgba.size() < size_t(width) * size_t(height) * 4) return false;
    const int32_t comps = LayoutComponents(fFormat.layout);
    if (comps == 0 || ComponentBits(fFormat.component) == 0 || fPixels.empty()) return fPixels.empty() && comps;
    const int32_t type = fFormat.component;
    for (int32_t y = 0; y < fHeight; ++y) {
        const uint8_t* in = rgba.data() + size_t(y) * size_t(width) * 4;
        uint8_t* row = fPixels.data() + size_t(y) * fRowBytes;
        if (comps == 4) {
            int32_t order[4];
            ChannelOrder(fFormat.layout, order);
            for (int32_t x = 0; x < fWidth; ++x) {
                const uint8_t* px = in + size_t(x) * 4;
                const double bgra[4] = {px[2] / 255.0, px[1] / 255.0, px[0] / 255.0, px[3] / 255.0};
                for (int c = 0; c < 4; ++c) Store(row, x * 4 + order[c], type, bgra[c], false);
            }
            continue;
        }
        const Matrix m = MatrixOf(fFormat.model);
        const bool uyvy = IsUYVYOrder(fFormat.layout);
        uint8_t* alphaRow = LayoutHasAlphaPlane(fFormat.layout)
                                ? fPixels.data() + size_t(fRowBytes) * fHeight + size_t(y) * (fRowBytes / 2)
                                : nullptr;
        for (int32_t x = 0; x < fWidth; x += 2) {
            double luma[2], cb = 0.0, cr = 0.0;
            const int32_t count = x + 1 < fWidth ? 2 : 1;
            for (int32_t i = 0; i < 2; ++i) {
                const uint8_t* px = in + size_t(std::min(x + i, fWidth - 1)) * 4;
                const double r = px[0] / 255.0, g = px[1] / 255.0, b = px[2] / 255.0;
                const double yv = m.kr * r + (1.0 - m.kr - m.kb) * g + m.kb * b;
                luma[i] = yv;
                if (i < count) {
                    cb += (b - yv) / (2.0 * (1.0 - m.kb));
                    cr += (r - yv) / (2.0 * (1.0 - m.kr));
                }
                if (alphaRow && x + i < fWidth) Store(alphaRow, x + i, type, px[3] / 255.0, false);
            }
            cb /= count;
            cr /= count;
            const int32_t base = x * 2;
            if (uyvy) {
                Store(row, base, type, cb, true);
                Store(row, base + 1, type, luma[0], false);
                Store(row, base + 2, type, cr, true);
                Store(row, base + 3, type, luma[1], false);
            } else {
                Store(row, base, type, luma[0], false);
                Store(row, base + 1, type, cb, true);
                Store(row, base + 2, type, luma[1], false);
                Store(row, base + 3, type, cr, true);
            }
        }
    }
    return true;
}

bool HostImage::ToRGBA8(std::vector<uint8_t>& rgba) const {
    const int32_t comps = LayoutComponents(fFormat.layout);
    if (comps == 0 || ComponentBits(fFormat.component) == 0) return false;
    rgba.assign(size_t(fWidth) * size_t(fHeight) * 4, 0);
    if (fPixels.empty()) return true;
    const int32_t type = fFormat.component;
    auto byte = [](double v) { return uint8_t(std::lround(Clamp01(v) * 255.0)); };
    for (int32_t y = 0; y < fHeight; ++y) {
        uint8_t* out = rgba.data() + size_t(y) * size_t(fWidth) * 4;
        const uint8_t* row = fPixels.data() + size_t(y) * fRowBytes;
        if (comps == 4) {
            int32_t order[4];
            ChannelOrder(fFormat.layout, order);
            for (int32_t x = 0; x < fWidth; ++x) {
                uint8_t* px = out + size_t(x) * 4;
                px[2] = byte(Load(row, x * 4 + order[0], type, false));
                px[1] = byte(Load(row, x * 4 + order[1], type, false));
                px[0] = byte(Load(row, x * 4 + order[2], type, false));
                px[3] = byte(Load(row, x * 4 + order[3], type, false));
            }
            continue;
        }
        const Matrix m = MatrixOf(fFormat.model);
        const bool uyvy = IsUYVYOrder(fFormat.layout);
        const uint8_t* alphaRow = LayoutHasAlphaPlane(fFormat.layout)
                                      ? fPixels.data() + size_t(fRowBytes) * fHeight + size_t(y) * (fRowBytes / 2)
                                      : nullptr;
        for (int32_t x = 0; x < fWidth; ++x) {
            const int32_t base = (x & ~1) * 2;
            const double yv = Load(row, base + (uyvy ? 1 : 0) + (x & 1) * 2, type, false);
            const double cb = Load(row, base + (uyvy ? 0 : 1), type, true);
            const double cr = Load(row, base + (uyvy ? 2 : 3), type, true);
            const double r = yv + 2.0 * (1.0 - m.kr) * cr;
            const double b = yv + 2.0 * (1.0 - m.kb) * cb;
            const double g = (yv - m.kr * r - m.kb * b) / (1.0 - m.kr - m.kb);
            uint8_t* px = out + size_t(x) * 4;
            px[0] = byte(r);
            px[1] = byte(g);
            px[2] = byte(b);
            px[3] = alphaRow ? byte(Load(alphaRow, x, type, false)) : 255;
        }
    }
    return true;
}

HostRef<HostImage> MakeHostImage(const std::shared_ptr<ObjectTracker>& tracker, int32_t width, int32_t height,
                                 const ImageFormat& format) {
    return MakeHostObject<HostImage>(tracker, width, height, format);
}

}  // namespace ruv2host
