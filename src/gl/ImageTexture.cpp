/*
 * Uploads regions of CPU images into rectangle textures, and only when something has changed. The
 * setters record the image, region or mask, size the texture and clear fLoaded; Apply sets up the
 * binding and calls Load, which does the pending upload and then sets the texture transform and
 * sampling on every call. SetImage resets the region to the whole image, so a narrower region has
 * to be set after it. AlphaTexture keeps an image and region of its own beside those of its base.
 * Images and masks are held as plain pointers, so they must still exist when Load runs.
 */
#include "gl/ImageTexture.h"

#include "gl/PixelFormats.h"

namespace OGL_KIV7_AVX {

namespace {
// The region's rows as stored in the image: mirrored for a top-down image.
Region StoredRegion(const XIImage* image, const Region& region) {
    Region source = region;
    // Regions count y from the bottom row. In a top-down image of 100 rows, a region at y 10 with
    // 30 rows is stored from row 100 - 10 - 30 = 60.
    if (!image->IsBottomUp() && source.valid) source.y = image->GetHeight() - region.y - int(region.height);
    return source;
}

}  // namespace

SubImageTexture::SubImageTexture() = default;

SubImageTexture::SubImageTexture(const XIImage* image) : fDefault(1, 1, 1, 1) { SetImage(image); }

SubImageTexture::SubImageTexture(SubImageTexture& source)
    : RenderedTexture(source), fImage(source.fImage), fMask(source.fMask), fDefault(source.fDefault),
      fRegion(source.fRegion) {
    // The copy uploads for itself on its first Load, whatever the source had already uploaded.
    fLoaded = false;
    if (IsValid(fImage) && fRegion.valid) {
        unsigned format = 0, type = 0;
        float scale = 1;
        GetColorSpaceFormat(fImage, format, type, scale);
        SetType(GL_TEXTURE_RECTANGLE, int(fRegion.width), int(fRegion.height), format, GetBestType(), false);
    }
}

SubImageTexture::~SubImageTexture() = default;

const char* SubImageTexture::Name() const { return RuntimeName(typeid(*this)); }

void SubImageTexture::SetImage(const XIImage* image) {
    fImage = image;
    // Cleared here because SetRegion leaves fLoaded alone when the region is unchanged: replacing
    // one 640 x 480 image with another would otherwise keep showing the old pixels.
    fLoaded = false;
    Region region;
    if (IsValid(image)) region = Region(0, 0, unsigned(image->GetWidth()), unsigned(image->GetHeight()));
    SetRegion(region);
}

void SubImageTexture::SetRegion(const Region& region) {
    // Without a valid image the region becomes empty and the texture keeps the type and size it
    // had.
    if (!IsValid(fImage)) {
        fLoaded = false;
        fRegion = Region();
        return;
    }
    // Setting the same region again keeps the uploaded pixels, so a caller may repeat it cheaply.
    if (region != fRegion) {
        fRegion = region;
        fLoaded = false;
    }
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(fImage, format, type, scale);
    SetType(GL_TEXTURE_RECTANGLE, int(region.width), int(region.height), format, GetBestType(), false);
}

void SubImageTexture::SetMask(const XIImage* mask) {
    fMask = mask;
    fLoaded = false;
}

void SubImageTexture::Apply() const {
    Binding().Apply();
    Load();
}

void SubImageTexture::Load() const {
    const int a = int(fRegion.width), b = int(fRegion.height);
    BindTexture();
    if (!fLoaded) {
        if (IsValid(fImage)) {
            // The part of the region inside the image; the rest of the
            // texture is transparent.
            const Region bounds(0, 0, unsigned(fImage->GetWidth()), unsigned(fImage->GetHeight()));
            const Region inside = fRegion & bounds;
            // Cleared first, over the whole texture, because the upload below writes only the part
            // inside the image.
            if (inside != fRegion) ClearTexture(Color::Transparent);
            if (inside.valid) {
                const Region destination(inside.x - fRegion.x, inside.y - fRegion.y, inside.width, inside.height);
                LoadTexture(fImage, StoredRegion(fImage, inside), destination);
            }
        } else {
            ClearTexture(fDefault);
        }
        // The mask is multiplied into the pixels just written, so this has to follow the image
        // upload. It happens once per upload: a second pass over the same pixels would multiply
        // the alpha twice.
        if (fMask && IsValid(fMask) && Buffer()) {
            const Region bounds(0, 0, unsigned(fMask->GetWidth()), unsigned(fMask->GetHeight()));
            const Region region = fRegion.valid ? fRegion : Region(0, 0, unsigned(a), unsigned(b));
            const Region inside = region & bounds;
            // Outside the mask nothing shows.
            if (inside != region) {
                Push<FrameBufferState> frameBuffer;
                Texture::MakeCurrent();
                PushBlendFunc blend(BlendFunc::Replace);
                // Saves the scissor and clear colour changed below; glPopAttrib puts both back.
                glPushAttrib(GL_SCISSOR_BIT | GL_COLOR_BUFFER_BIT);
                glClearColor(0, 0, 0, 0);
                glEnable(GL_SCISSOR_TEST);
                // Scissor the four sides around the part inside.
                const int ix = inside.valid ? inside.x - region.x : 0, iy = inside.valid ? inside.y - region.y : 0;
                const int iw = inside.valid ? int(inside.width) : 0, ih = inside.valid ? int(inside.height) : 0;
                // Bottom, top, left and right strips; empty ones are skipped. For a 100 x 80
                // region whose lower left 60 x 50 is covered by the mask, the top strip is {0, 50,
                // 100, 30} and the right one {60, 0, 40, 50}. With no overlap at all, ix, iy, iw
                // and ih are 0 and the top strip covers the whole texture.
                const int boxes[4][4] = {{0, 0, a, iy}, {0, iy + ih, a, b - iy - ih}, {0, iy, ix, ih},
                                         {ix + iw, iy, a - ix - iw, ih}};
                for (const auto& box : boxes) {
                    if (box[2] <= 0 || box[3] <= 0) continue;
                    glScissor(box[0], box[1], box[2], box[3]);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
                glPopAttrib();
            }
            if (inside.valid) {
                const Region destination(inside.x - region.x, inside.y - region.y, inside.width, inside.height);
                unsigned format = 0, type = 0;
                float scale = 1;
                GetColorSpaceFormat(fMask, format, type, scale);
                MaskTexture(fMask, StoredRegion(fMask, inside), destination, format, type, scale);
            }
        }
        fLoaded = true;
        // Bound again, so that the sampling below and the caller's drawing use this texture
        // whatever the upload steps bound.
        BindTexture();
    }
    // Rectangle textures are addressed in texels; the size given here lets callers pass
    // coordinates from 0 to 1.
    SetTransform(float(a), float(b), 0, 0);
    ApplySampling(Key().target);
}

ImageTexture::~ImageTexture() = default;

const char* ImageTexture::Name() const { return RuntimeName(typeid(*this)); }

void ImageTexture::Apply() const {
    Binding().Apply();
    Load();
}

void ImageTexture::Load() const {
    SubImageTexture::Load();
    ApplySampling(Key().target);
}

AlphaTexture::~AlphaTexture() = default;

const char* AlphaTexture::Name() const { return RuntimeName(typeid(*this)); }

void AlphaTexture::SetImage(const XIImage* image) {
    fAlphaImage = image;
    // Needed for a new image of the same size, where SetRegion returns early.
    fLoaded = false;
    Region region;
    if (IsValid(image)) region = Region(0, 0, unsigned(image->GetWidth()), unsigned(image->GetHeight()));
    SetRegion(region);
}

void AlphaTexture::SetRegion(const Region& region) {
    SetType(GL_TEXTURE_RECTANGLE, int(region.width), int(region.height), GL_ALPHA, GetBestType(), false);
    if (IsValid(fAlphaImage)) {
        // The pixels already uploaded still match, so fLoaded stays as it is.
        if (region == fAlphaRegion) return;
        fAlphaRegion = region;
    } else {
        fAlphaRegion = Region();
    }
    fLoaded = false;
}

void AlphaTexture::Apply() const {
    Binding().Apply();
    Load();
}

void AlphaTexture::Load() const {
    if (!fAlphaImage) throw OpenGLError();
    const int a = int(fAlphaRegion.width), b = int(fAlphaRegion.height);
    BindTexture();
    if (!Buffer()) throw OpenGLError();
    if (!fLoaded) {
        const Region bounds(0, 0, unsigned(fAlphaImage->GetWidth()), unsigned(fAlphaImage->GetHeight()));
        const Region inside = fAlphaRegion & bounds;
        if (inside != fAlphaRegion) ClearTexture(Color::Transparent);
        if (inside.valid) {
            Region source = inside;
            // Rows of a top-down image go up as they are stored; the texture
            // matrix turns them over below.
            if (!fAlphaImage->IsBottomUp()) source.y = fAlphaImage->GetHeight() - inside.y - int(inside.height);
            int dy = inside.y - fAlphaRegion.y;
            // The upload is upside down for a top-down image, so the gap below the image becomes
            // the gap above it. With a 100-row region at y -20 over a 70-row image, dy goes from
            // 20 to 100 - 20 - 70 = 10, and turning the texture over brings rows 10..79 to 20..89.
            if (!fAlphaImage->IsBottomUp()) dy = b - dy - int(inside.height);
            BindTexture();
            Buffer()->LoadImageNative(fAlphaImage, source, Region(inside.x - fAlphaRegion.x, dy, inside.width,
                                                                  inside.height));
        }
        fLoaded = true;
    }
    SetTransform(float(a), float(b), 0, 0);
    // Repeated on every Load, since SetTransform has just set the transform anew.
    if (!fAlphaImage->IsBottomUp()) FlipTransform();
    ApplySampling(Key().target);
}

}  // namespace OGL_KIV7_AVX
