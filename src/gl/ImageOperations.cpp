/*
 * Converts, scales and measures whole images, mostly by drawing them as textured rectangles into a
 * TiledBuffer over the destination. An entry usually passes through HandOver, which lets the body
 * run on the worker and records a failure for the calling thread; byte copies, zero fills and
 * MaxLuma stay on the calling thread. Center, Resize and FitInto share DrawScaled, which loads
 * just the part of the source that a tile needs. Blend, mask and colour changes are pushed inside
 * the tile loop, so one tile's settings do not leak into the next.
 */
#include "gl/ImageOperations.h"

#include <cmath>
#include <cstring>

#include "gl/GlThread.h"
#include "gl/ImageDraw.h"
#include "gl/ImageTexture.h"
#include "gl/PixelFormats.h"
#include "gl/Shapes.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

namespace {
// One flag per thread: HandOver catches the failure on the waiting thread and sets the flag there.
// A nested call on the worker clears the worker's flag and leaves the caller's alone.
thread_local bool tLastFailed = false;
}  // namespace

namespace detail {
void ClearLastFailure() { tLastFailed = false; }
void SetLastFailure() { tLastFailed = true; }
}  // namespace detail

bool LastImageOperationFailed() { return tLastFailed; }

// Maps the tile back to source texels, loads those and draws them at their scaled place. For a
// tile from x = 100 to 200 with rx = 2 and dx = 10, the texels run from floor(45) - 1 = 44 to
// ceil(95) + 1 = 96 and are drawn from 98 to 202, which covers the tile. A scale of zero or less
// draws nothing, which also keeps the divisions valid.
void DrawScaled(SubImageTexture& texture, const XIImage* image, const Region& tile, float rx, float ry, float dx,
                float dy, bool linear) {
    if (!IsValid(image) || !tile.valid || rx <= 0 || ry <= 0) return;
    // The source texels under the tile, one more on every side for the
    // filter, within the image.
    const double x0 = std::floor((double(tile.x) - dx) / rx) - 1, x1 = std::ceil((double(tile.XEnd()) - dx) / rx) + 1;
    const double y0 = std::floor((double(tile.y) - dy) / ry) - 1, y1 = std::ceil((double(tile.YEnd()) - dy) / ry) + 1;
    const Region bounds(0, 0, unsigned(image->GetWidth()), unsigned(image->GetHeight()));
    // Clamped while still double, because a negative start or size must not reach the unsigned
    // fields of Region. A tile that the image does not touch returns before any texture is loaded.
    const double cx0 = std::max(x0, 0.0), cy0 = std::max(y0, 0.0);
    const double cx1 = std::min(x1, double(image->GetWidth())), cy1 = std::min(y1, double(image->GetHeight()));
    if (cx0 >= cx1 || cy0 >= cy1) return;
    const Region source(int(cx0), int(cy0), unsigned(cx1 - cx0), unsigned(cy1 - cy0));
    Push<TextureBinding> binding;
    texture.SetRegion(source & bounds);
    texture.Apply();
    // glTexParameteri changes the bound texture, so the filter is set after Apply.
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, filter);
    sPlane.Draw(float(source.x) * rx + dx, float(source.y) * ry + dy, float(source.XEnd()) * rx + dx,
                float(source.YEnd()) * ry + dy, 0);
}

void Clear(XIImage* image, const Color& color) {
    // Cleared here as well, because the early returns below do not reach HandOver.
    detail::ClearLastFailure();
    if (!IsValid(image)) return;
    if (color == Color::Transparent) {
        // Row bytes times height covers any row padding too, and needs neither GL nor the worker.
        const std::size_t bytes = std::size_t(image->GetRowBytes()) * std::size_t(image->GetHeight());
        if (bytes) std::memset(image->GetBaseAddress(), 0, bytes);
        return;
    }
    Color copy = color;
    // The cast names the exact signature, so that the template argument can be deduced even for an
    // overloaded name.
    if (HandOver(static_cast<void (*)(XIImage*, const Color&)>(Clear), image, copy)) return;
    TiledBuffer buffer(image);
    while (buffer.Next()) {
        Push<ClearColor> clear(ClearColor(copy, 1.0f));
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

void Invert(const Buffer<LumaPixelType<float, 1>>* source, Buffer<LumaPixelType<float, 1>>* destination) {
    if (HandOver(Invert, source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    const int w = std::min(source->GetWidth(), destination->GetWidth());
    const int h = std::min(source->GetHeight(), destination->GetHeight());
    const auto* in = static_cast<const unsigned char*>(source->GetBaseAddress());
    auto* out = static_cast<unsigned char*>(destination->GetBaseAddress());
    for (int y = 0; y < h; ++y) {
        // Each image steps by its own row bytes, so the strides may differ. Source and destination
        // may be the same buffer, since each value is read before its place is written. Nothing is
        // clamped: 1.5 becomes -0.5.
        const float* s = reinterpret_cast<const float*>(in + std::ptrdiff_t(y) * source->GetRowBytes());
        float* d = reinterpret_cast<float*>(out + std::ptrdiff_t(y) * destination->GetRowBytes());
        for (int x = 0; x < w; ++x) d[x] = 1.0f - s[x];
    }
}

void Premultiply(const XIImage* source, XIImage* destination) {
    if (HandOver(static_cast<void (*)(const XIImage*, XIImage*)>(Premultiply), source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    SubImageTexture texture;
    texture.SetImage(source);
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        const Region tile = buffer.GetCurrentTile();
        // Pushed per tile because the second draw masks alpha off, while the first draw of the
        // next tile has to write it.
        Push<ColorMask> mask;
        PushBlendFunc blend;
        PushColor colour;
        Push<TextureBinding> binding;
        texture.SetRegion(tile);
        texture.Apply();
        texture.ApplyNearest();
        Color::White.Apply();
        BlendFunc::Replace.Apply();
        sPlane.Draw(tile);
        ColorMask::NoAlpha.Apply();
        // The second draw adds nothing of its own and scales the stored rgb by the source alpha:
        // 0.8 at alpha 0.5 becomes 0.4. Alpha is masked off, or it would be multiplied by itself
        // and end at 0.25.
        BlendFunc(GL_ZERO, GL_SRC_ALPHA).Apply();
        sPlane.Draw(tile);
    }
}

void Copy(const XIImage* source, XIImage* destination) {
    detail::ClearLastFailure();
    // The byte count comes from the destination alone, so the copy relies on IsMatchingFormat to
    // answer true only for images of the same layout and size.
    if (IsMatchingFormat(source, destination)) {
        std::memcpy(destination->GetBaseAddress(), source->GetBaseAddress(),
                    std::size_t(destination->GetRowBytes()) * std::size_t(destination->GetHeight()));
        return;
    }
    if (HandOver(Copy, source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        PushBlendFunc blend(BlendFunc::Replace);
        buffer.Write(source, 0, 0);
    }
}

void Center(const XIImage* source, XIImage* destination) {
    if (HandOver(Center, source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    // A source 60 wide in a destination 100 wide starts at x = 40. A larger source gets a negative
    // offset and loses its first columns. The offsets are whole pixels, so nearest filtering keeps
    // the texels exact.
    const int dx = destination->GetWidth() - source->GetWidth();
    const int dy = destination->GetHeight() - source->GetHeight();
    SubImageTexture texture;
    texture.SetImage(source);
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        PushBlendFunc blend(BlendFunc::Replace);
        DrawScaled(texture, source, buffer.GetCurrentTile(), 1, 1, float(dx), float(dy), false);
    }
}

void CopyAlpha(const XIImage* source, XIImage* destination) {
    if (HandOver(CopyAlpha, source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    AlphaTexture alpha;
    alpha.SetImage(source);
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        const Region tile = buffer.GetCurrentTile();
        // The tile starts with the destination's own pixels, because the draw below writes alpha
        // only and the colour has to be there already.
        buffer.Write(destination, 0, 0);
        Push<TextureBinding> binding;
        Push<ColorMask> mask;
        PushBlendFunc blend(BlendFunc::Replace);
        alpha.SetRegion(tile);
        alpha.Apply();
        alpha.ApplyNearest();
        ColorMask::AlphaOnly.Apply();
        sPlane.Draw(tile);
    }
}

void Resize(const XIImage* source, XIImage* destination) {
    detail::ClearLastFailure();
    if (IsMatchingFormat(source, destination)) {
        std::memcpy(destination->GetBaseAddress(), source->GetBaseAddress(),
                    std::size_t(destination->GetRowBytes()) * std::size_t(destination->GetHeight()));
        return;
    }
    if (HandOver(static_cast<void (*)(const XIImage*, XIImage*)>(Resize), source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    // Divides by the source size, so it must stay after the IsValid checks.
    const float rx = float(destination->GetWidth()) / float(source->GetWidth());
    const float ry = float(destination->GetHeight()) / float(source->GetHeight());
    SubImageTexture texture;
    texture.SetImage(source);
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        PushBlendFunc blend(BlendFunc::Replace);
        DrawScaled(texture, source, buffer.GetCurrentTile(), rx, ry, 0, 0, true);
    }
}

void FitInto(const XIImage* source, XIImage* destination) {
    if (HandOver(FitInto, source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    const float dw = float(destination->GetWidth()), dh = float(destination->GetHeight());
    // The smaller ratio makes both sides fit: 400 x 200 into 100 x 100 gives 0.25, a 100 x 50
    // picture and an offset of 25 rows above it.
    const float s = std::min(dw / float(source->GetWidth()), dh / float(source->GetHeight()));
    const int tw = int(s * float(source->GetWidth())), th = int(s * float(source->GetHeight()));
    Buffer<RGBAPixelType<float, 1>> fitted;
    // Already on the worker here, so Resize does its work directly instead of queuing.
    if (tw > 0 && th > 0 && fitted.Resize(tw, th)) Resize(source, &fitted);
    // An odd remainder gives a half-pixel offset, such as 37.5 for 25 rows in 100, which is why
    // the draw below filters linearly.
    const float dx = (dw - float(tw)) * 0.5f, dy = (dh - float(th)) * 0.5f;
    SubImageTexture texture;
    texture.SetImage(&fitted);
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        PushBlendFunc blend(BlendFunc::Replace);
        DrawScaled(texture, &fitted, buffer.GetCurrentTile(), 1, 1, dx, dy, true);
    }
}

// ---------------------------------------------------------------- read-backs
float MaxLuma(const Buffer<RGBAPixelType<float, 1>>* buffer) {
    // Starting at 0 makes a null or empty buffer answer 0 and hides negative lumas. A NaN luma is
    // passed over, since std::max keeps its first argument when the comparison fails.
    float best = 0.0f;
    if (!buffer || buffer->GetHeight() <= 0 || !buffer->GetBaseAddress()) return best;
    const auto* base = static_cast<const unsigned char*>(buffer->GetBaseAddress());
    for (int y = 0; y < buffer->GetHeight(); ++y) {
        const float* p = reinterpret_cast<const float*>(base + std::ptrdiff_t(y) * buffer->GetRowBytes());
        for (int x = 0; x < buffer->GetWidth(); ++x, p += 4) best = std::max(best, 0.30f * p[0] + 0.59f * p[1] + 0.11f * p[2]);
    }
    return best;
}

void GetAlpha(const XIImage* image, Buffer<AlphaPixelType<float, 1>>* alpha) {
    if (HandOver(GetAlpha, image, alpha)) return;
    TiledBuffer buffer(alpha);
    while (buffer.Next()) {
        PushBlendFunc blend(BlendFunc::Replace);
        buffer.WriteFit(image);
    }
}

void GetLuma(const XIImage* image, Buffer<LumaPixelType<float, 1>>* luma) {
    if (HandOver(GetLuma, image, luma)) return;
    TiledBuffer buffer(luma);
    while (buffer.Next()) {
        // The rgb is multiplied by the source alpha while alpha is stored as it is; both zero
        // factors discard what the tile held before.
        PushBlendFunc blend(BlendFunc(GL_SRC_ALPHA, GL_ZERO, GL_ONE, GL_ZERO));
        PushColor colour(Color::LumaScale);
        buffer.WriteFit(image);
    }
}

void CopyTexture(const Texture& texture, XIImage* image) {
    detail::ClearLastFailure();
    if (!IsValid(image)) return;
    if (!Shared::IsThread()) {
        // The local copy lives until HandOver returns, which keeps the texture available while the
        // worker draws it.
        Texture copy(texture);  // shares the pooled buffer
        HandOver(CopyTexture, copy, image);
        return;
    }
    TiledBuffer buffer(image);
    while (buffer.Next()) {
        PushBlendFunc blend(BlendFunc::Replace);
        // The depth test must not reject the rectangle, whatever the depth buffer holds.
        Push<DepthFunc> depth(DepthFunc::Always);
        Push<TextureBinding> binding;
        texture.Apply();
        // The rectangle spans the whole image for every tile, so each tile receives its own part
        // of the same stretched picture.
        sPlane.Draw(0, 0, float(image->GetWidth()), float(image->GetHeight()), 0);
    }
}

}  // namespace OGL_KIV7_AVX
