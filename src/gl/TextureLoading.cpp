// Texture loading and the conversion draw (Texture's protected operations).
#include <cmath>

#include "gl/Conversion.h"
#include "gl/GlContext.h"
#include "gl/PixelFormats.h"
#include "gl/Texture.h"

namespace OGL_KIV7_AVX {

// Draws the region as a two-triangle strip whose texture coordinates run from 0 to 1, with (0, 0)
// at the region's (x, y) corner. Rectangle textures are addressed in texels, so a caller using one
// needs a texture transform in place first, as DrawConverted arranges with SetTransform.
void Texture::DrawTexturedRegion(const Region& region) {
    const float x = float(region.x), y = float(region.y), w = float(region.width), h = float(region.height);
    // The normal of the two edges (x, y)->(x + w, y) and (x, y)->(x, y + h),
    // taken in the strip's winding: (0, 0, -1) for a positive size.
    float nz = -(w * h);
    // A region without area would divide 0 by 0, so it takes -1 directly; a 4 x 3 region gives -12
    // / 12 = -1.
    float n = std::fabs(nz) > 0 ? nz / std::fabs(nz) : -1.0f;
    glBegin(GL_TRIANGLE_STRIP);
    glNormal3f(0, 0, n);
    glTexCoord2f(0, 0);
    glVertex3f(x, y, 0);
    glTexCoord2f(1, 0);
    glVertex3f(x + w, y, 0);
    glTexCoord2f(0, 1);
    glVertex3f(x, y + h, 0);
    glTexCoord2f(1, 1);
    glVertex3f(x + w, y + h, 0);
    glEnd();
}

void Texture::LoadTexture(const XIImage* image, const Region& source, const Region& destination) const {
    if (!fBuffer || !image) return;
    Region target = destination;
    // An invalid destination stands for the source's size at the origin.
    if (!target.valid) target = Region(0, 0, source.width, source.height);
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(image, format, type, scale);
    // The direct copy is kept for a bottom-up image of unchanged size with no load processing. A
    // 100 x 50 source for a 128 x 64 target, for example, goes through the conversion draw.
    bool convert = NeedToConvert(image, format, type) || !image->IsBottomUp() || target.width != source.width ||
                   target.height != source.height || fLoadProcessing != nullptr;
    if (convert) ConvertTexture(image, source, target, format, type, scale);
    else fBuffer->LoadImageNative(image, source, target);
}

void Texture::ConvertTexture(const XIImage* image, const Region& source, const Region& destination, unsigned format,
                             unsigned type, float scale) const {
    DrawConverted(image, source, destination, format, type, scale, false);
}

void Texture::MaskTexture(const XIImage* mask, const Region& source, const Region& destination, unsigned format,
                          unsigned type, float scale) const {
    DrawConverted(mask, source, destination, format, type, scale, true);
}

void Texture::MaskTexture(const XIImage* mask, const Region& source, const Region& destination) const {
    if (!fBuffer || !mask) return;
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(mask, format, type, scale);
    MaskTexture(mask, source, destination, format, type, scale);
}

// Uploads the source part to a temporary rectangle texture, then draws that through a conversion
// into this texture, which MakeCurrent makes the render target. Only a load runs fLoadProcessing;
// a mask scales the pixels already there.
void Texture::DrawConverted(const XIImage* image, const Region& source, const Region& destination, unsigned format,
                            unsigned type, float scale, bool mask) const {
    if (!image || !source.valid || !destination.valid) return;
    PushView view;
    PushRasterMode raster;
    DepthFunc(false, GL_ALWAYS).Apply();
    if (!MakeCurrent()) throw OpenGLError();
    const int dw = int(destination.width), dh = int(destination.height);
    RasterProjection(float(dw), float(dh));
    // Rows stored top-down are mirrored by mapping y to dh - y: in a target 100 high, y = 10 lands
    // at 90.
    if (!image->IsBottomUp()) {
        Matrix::Translate(0, float(dh), 0);
        Matrix::Scale(1, -1, 1);
    }

    // The image, as it is, at the origin of a pooled temporary texture.
    const unsigned tempFormat = mask ? format : GL_RGBA;
    Texture temporary;
    temporary.SetType(GL_TEXTURE_RECTANGLE, int(source.width), int(source.height), tempFormat, type, false);
    // The guard finalizes the temporary on each way out, including the exceptions thrown below.
    struct Release {
        Texture& t;
        ~Release() { t.Finalize(); }
    } release{temporary};
    temporary.BindTexture();
    if (!temporary.fBuffer) throw OpenGLError();

    // Both conversions are shared by all textures and never deleted, so each call sets its own
    // source, texture and scale. Keeping them apart means fLoadProcessing never reaches a mask.
    static Conversion* sLoad = new Conversion;
    static Conversion* sMask = new Conversion;
    Conversion& conversion = mask ? *sMask : *sLoad;
    const Region whole(0, 0, unsigned(image->GetWidth()), unsigned(image->GetHeight()));
    // Loader and conversion go in pairs: sFromARGB expects what LoadImageAsRgba uploads,
    // sFromNative the untouched layout.
    if (image->GetColorSpace() == int32_t(kCodeARGB)) {
        temporary.fBuffer->LoadImageAsRgba(image, source, format, type, whole);
        conversion.SetConversion(&Conversion::sFromARGB);
    } else {
        temporary.fBuffer->LoadImageNative(image, source, whole);
        conversion.SetConversion(&Conversion::sFromNative);
    }
    if (!mask) conversion.SetProcessing(fLoadProcessing);
    conversion.SetTexture(&temporary);
    // The conversion takes the inverse factor: a scale of 4 becomes 0.25, and 0 becomes 1 to avoid
    // the division.
    conversion.SetScale(scale != 0 ? 1.0f / scale : 1.0f);
    conversion.Apply();
    // Stretches the 0 to 1 coordinates to texels: for a 640 x 480 source, (1, 1) addresses (640,
    // 480).
    SetTransform(float(source.width), float(source.height), 0, 0);

    std::unique_ptr<PushBlendFunc> blend;
    // The result is the target times the mask's alpha: 0.8 under an alpha of 0.5 becomes 0.4. The
    // pointer keeps the blend in force until the function returns, past either draw below.
    if (mask) blend = std::make_unique<PushBlendFunc>(BlendFunc(GL_ZERO, GL_SRC_ALPHA));

    const bool sameSize = destination.width == source.width && destination.height == source.height;
    // Without fFit the image fills the destination even if that distorts it; with fFit it keeps
    // its proportions and is centred.
    if (!fFit || sameSize) {
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        DrawTexturedRegion(destination);
    } else {
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        if (!mask) {
            // A mask multiplies what is there: the target is not cleared.
            glPushAttrib(GL_COLOR_BUFFER_BIT);
            // The pushed attributes include the clear colour, so the pop gives the caller's value
            // back.
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glPopAttrib();
        }
        // The smaller ratio lets both sides fit. A 400 x 200 source in 100 x 100 gets k =
        // min(0.25, 0.5) = 0.25, so it is drawn 100 x 50 at (0, 25).
        float k = std::min(float(dw) / float(source.width), float(dh) / float(source.height));
        Region fitted(int((float(dw) - float(source.width) * k) * 0.5f),
                      int((float(dh) - float(source.height) * k) * 0.5f), unsigned(float(source.width) * k),
                      unsigned(float(source.height) * k));
        DrawTexturedRegion(fitted);
    }
}

}  // namespace OGL_KIV7_AVX
