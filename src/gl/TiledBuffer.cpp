/*
 * Renders a scene into a CPU image one tile at a time and provides repeating power-of-two
 * textures. Rewind queues the tiles; Next reads the finished one back, then prepares the same
 * render texture for the following one. Drawing helpers clip against fCurrent, the tile in
 * progress, and fFlipped carries the row order from the projection to later writes and reads. A
 * null fRender means that nothing can be rendered, either from the start or because the walk is
 * over. The textures at the end upload their image once, on the first Load, stretched to the
 * rounded size.
 */
#include "gl/TiledBuffer.h"

#include <algorithm>

#include "gl/GlContext.h"
#include "gl/GlThread.h"
#include "gl/ImageOperations.h"
#include "gl/PixelFormats.h"
#include "gl/Shapes.h"

namespace OGL_KIV7_AVX {

// Without a target or off the GL thread fRender stays null, and Next then only clears the target,
// if there is one.
TiledBuffer::TiledBuffer(XIImage* target) : fTarget(target) {
    if (!target || !Shared::IsThread()) return;
    fRender = std::make_unique<RenderedTexture>();
    fRender->SetReadProcessing(fPostProcessing);
    Rewind(std::min(target->GetWidth(), kTileWidth), std::min(target->GetHeight(), kTileHeight));
}

TiledBuffer::~TiledBuffer() {
    fRender.reset();
    // A destructor must not throw, so an error from Pop is swallowed.
    try {
        fState.Pop();
    } catch (...) {
    }
}

// The shader is also remembered, because AcquireRender must hand it to each fresh render texture.
// The buffer does not own it.
void TiledBuffer::SetPostProcessing(GLSL::Shader* shader) {
    fPostProcessing = shader;
    if (fRender) fRender->SetReadProcessing(shader);
}

bool TiledBuffer::Rewind(int tileWidth, int tileHeight) {
    const int w = Width(), h = Height();
    // Negative sizes are raised to 0 first, since they would turn into huge unsigned values.
    fArea = Region(0, 0, unsigned(std::max(w, 0)), unsigned(std::max(h, 0)));
    fTileSize = Region(0, 0, unsigned(std::max(tileWidth, 0)), unsigned(std::max(tileHeight, 0)));
    // Forgetting the current tile means that its pixels are not read back by the following Next.
    fCurrent = Region();
    fTiles.clear();
    if (fRender && fArea.valid && fTileSize.valid) {
        // Intersecting with fArea trims the last column and row. A 5000 x 1500 image with 2048 x
        // 1080 tiles gives widths 2048, 2048 and 904 and heights 1080 and 420, six tiles in all.
        for (int y = 0; y < h; y += tileHeight)
            for (int x = 0; x < w; x += tileWidth)
                fTiles.push_back(Region(x, y, unsigned(tileWidth), unsigned(tileHeight)) & fArea);
    }
    return !fTiles.empty();
}

// The last tile reaches the image only in the call that returns false, so callers must loop until
// then.
bool TiledBuffer::Next() {
    if (!fRender) {
        // A buffer that could not render leaves a transparent image; a
        // finished walk keeps the image it made.
        if (fTarget && !fStarted) Clear(fTarget, Color::Transparent);
        return false;
    }
    // Must come before the resize and clear below, which reuse the texture that holds these
    // pixels.
    if (fCurrent.valid && fTarget) Read(fTarget);
    if (fTiles.empty()) {
        Finalize();
        fCurrent = Region();
        // A walk that had no tiles never took the state, so there is nothing to put back.
        if (fStateTaken) {
            fState.Apply();
            fState.Pop();
            fStateTaken = false;
        }
        return false;
    }
    // An invalid fCurrent marks the start of a walk; Rewind and Deselect set it back to that.
    if (!fCurrent.valid) {
        fStarted = true;
        fState.Retrieve();
        fStateTaken = true;
    }
    fCurrent = fTiles.front();
    fTiles.pop_front();
    if (fCurrent.valid) {
        fRender->Resize(int(fCurrent.width), int(fCurrent.height), GL_RGBA, 0);
        if (!fRender->MakeCurrent()) throw OpenGLError();
        glRasterPos2i(0, 0);
        SetDefault();
        // Every tile starts transparent, whatever its pooled buffer held.
        ClearColorBuffer(Color::Transparent);
        Orthogonal(-10000, 10000, true);
    }
    return fCurrent.valid;
}

void TiledBuffer::Viewport() {
    if (!fCurrent.valid || !fRender) return;
    // The viewport starts at (0, 0) because the render texture holds just the tile; the tile's
    // place in the image is left to the projection. The qualified name is needed as this method
    // hides the type.
    OGL_KIV7_AVX::Viewport(0, 0, int(fCurrent.width), int(fCurrent.height)).Apply();
}

// Maps image pixels to the tile: in one that starts at x = 2048, pixel 2048 falls on the left
// edge. Leaves the model-view matrix current and reset to identity, so callers must apply their
// own transforms afterwards.
void TiledBuffer::Orthogonal(double nearPlane, double farPlane, bool yUp) {
    if (!fCurrent.valid || !fRender || !fTarget) return;
    Viewport();
    MatrixMode(GL_PROJECTION).Apply();
    Matrix::LoadIdentity();
    if (!yUp) {
        // Set before Ortho, so it acts on Ortho's result and mirrors within the tile. A later call
        // with yUp true does not clear fFlipped.
        Matrix::Scale(1, -1, -1);
        fFlipped = true;
    }
    Matrix::Ortho(float(fCurrent.x), float(fCurrent.XEnd()), float(fCurrent.y), float(fCurrent.YEnd()),
                  float(nearPlane), float(farPlane));
    MatrixMode(GL_MODELVIEW).Apply();
    Matrix::LoadIdentity();
}

// The frustum yields -1 to 1, which the scale turns into plus or minus half the target in pixels,
// and the tile's orthogonal window then cuts out its share.
void TiledBuffer::Perspective(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
    if (!fCurrent.valid || !fRender) return;
    const GLenum previous = MatrixMode::sCurrent;
    // Near 1 and far -1 give a depth factor of -2 / (-1 - 1) = 1, so the frustum's depth passes
    // unchanged.
    Orthogonal(1, -1, true);
    MatrixMode(GL_PROJECTION).Apply();
    Matrix::Scale(float(Width()) * 0.5f, float(Height()) * 0.5f, 1);
    Matrix::Frustum(left, right, bottom, top, nearPlane, farPlane);
    MatrixMode(previous).Apply();
}

void TiledBuffer::RS3dPerspective(float left, float right, float bottom, float top, float nearPlane,
                                  float farPlane) {
    if (!fCurrent.valid || !fRender) return;
    Orthogonal(1, -1, true);
    MatrixMode(GL_PROJECTION).Apply();
    Matrix::Scale(float(Width() / 2), float(Height() / 2), 1);
    // Shifts -1..1 to 0..2 before the scaling: in a target 4000 wide the centre becomes 1 * 2000 =
    // 2000, the middle of the image.
    Matrix::Translate(1, 1, 0);
    Matrix::Frustum(left, right, bottom, top, nearPlane, farPlane);
    MatrixMode(GL_MODELVIEW).Apply();
    fFlipped = true;
}

bool TiledBuffer::Select() {
    if (!fRender) return false;
    fRender->Select();
    if (fRender) {
        SetDefault();
        Orthogonal(-10000, 10000, true);
    }
    return false;
}

bool TiledBuffer::Deselect() {
    if (!fRender) return false;
    bool result = fRender->Deselect();
    // With no current tile, the following Next reads nothing back.
    fCurrent = Region();
    return result;
}

void TiledBuffer::Reset() {
    if (!fRender) return;
    SetDefault();
    Orthogonal(-10000, 10000, true);
}

void TiledBuffer::Write(const XIImage* image, int x, int y) {
    if (!IsValid(image)) return;
    SubImageTexture texture;
    texture.SetImage(image);
    Write(texture, x, y);
}

void TiledBuffer::Write(SubImageTexture& texture, int x, int y) {
    const int iw = texture.GetImageWidth(), ih = texture.GetImageHeight();
    const Region placed(x, y, unsigned(std::max(iw, 0)), unsigned(std::max(ih, 0)));
    // Only the overlap is drawn. An image 100 wide placed at x = 2000 shows 52 columns in a tile
    // starting at 2048, taken from its column 48 on.
    const Region visible = placed & fCurrent;
    if (!visible.valid) return;
    PushView view;
    Push<TextureBinding> binding;
    Orthogonal(-10000, 10000, true);
    Region source(visible.x - x, visible.y - y, visible.width, visible.height);
    // Counts the crop from the other end: y = 10 and height 30 in 100 rows become 60.
    // FlipTransform below then handles the order inside the crop.
    if (fFlipped) source.y = ih - source.y - int(source.height);
    texture.SetRegion(source);
    texture.Apply();
    if (fFlipped) Texture::FlipTransform();
    sPlane.Draw(float(visible.x), float(visible.y), float(visible.XEnd()), float(visible.YEnd()), 0);
}

void TiledBuffer::WriteFit(const XIImage* image) {
    if (!IsValid(image) || !fCurrent.valid || !fTarget) return;
    const int iw = image->GetWidth(), ih = image->GetHeight();
    // Finds the image part behind this tile: with 1000 columns for a target of 4000, tile columns
    // 2048 to 4000 come from 512 to 1000. The intersection keeps rounding from reaching past the
    // image.
    Region source = fCurrent.Scale(float(iw) / float(Width()), float(ih) / float(Height())) &
                    Region(0, 0, unsigned(iw), unsigned(ih));
    if (!source.valid) return;
    PushProjectionMatrix projection;
    PushModelMatrix model;
    Push<TextureBinding> binding;
    Orthogonal(-10000, 10000, true);
    if (fFlipped) source.y = ih - source.y - int(source.height);
    SubImageTexture texture;
    texture.SetImage(image);
    texture.SetRegion(source);
    texture.Binding().Apply();
    texture.Load();
    if (fFlipped) Texture::FlipTransform();
    sPlane.Draw(float(fCurrent.x), float(fCurrent.y), float(fCurrent.XEnd()), float(fCurrent.YEnd()), 0);
}

void TiledBuffer::CompositeUnder(const XIImage* over, const XIImage* under) {
    if (!IsValid(over) && !IsValid(under)) return;
    // Sets the tile's rendering aside and continues in an empty texture, so the images can go in
    // first and the old rendering on top.
    std::unique_ptr<RenderedTexture> rendered = AcquireRender();
    PushView view;
    PushRasterMode raster;
    PushColor colour(Color::White);
    DepthFunc(false, GL_ALWAYS).Apply();
    // The first image written replaces the empty content, its colour multiplied by its alpha; the
    // second is blended over it.
    BlendFunc(GL_SRC_ALPHA, GL_ZERO).Apply();
    if (under) {
        Write(under, 0, 0);
        BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA).Apply();
    }
    Write(over, 0, 0);
    if (rendered) {
        // The saved texture covers just the tile, so it is drawn in tile coordinates rather than
        // image ones.
        RasterProjection(float(fCurrent.width), float(fCurrent.height));
        // GL_ONE treats the saved colours as already multiplied by alpha, so they are not darkened
        // twice.
        BlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA).Apply();
        rendered->Apply();
        Texture::DrawTexturedRegion(Region(0, 0, fCurrent.width, fCurrent.height));
    }
}

void TiledBuffer::Read(XIImage* image) {
    if (fRender && image) fRender->Read(image, fCurrent, fFlipped);
}

// Returns null if there was no render texture; otherwise ownership passes to the caller. The
// replacement has the tile's size, the same post-processing and a cleared buffer.
std::unique_ptr<RenderedTexture> TiledBuffer::AcquireRender() {
    std::unique_ptr<RenderedTexture> old = std::move(fRender);
    if (old) {
        old->FinalizeContext();
        old->SetLogicalSize(int(fCurrent.width), int(fCurrent.height));
    }
    fRender = std::make_unique<RenderedTexture>();
    fRender->Resize(int(fCurrent.width), int(fCurrent.height), GL_RGBA, 0);
    if (!fRender->MakeCurrent()) throw OpenGLError();
    fRender->SetReadProcessing(fPostProcessing);
    ClearColorBuffer(Color::Transparent);
    return old;
}

void TiledBuffer::Finalize() { fRender.reset(); }

// ---------------------------------------------------------------- tiled textures
TiledTexture::~TiledTexture() = default;

// Doubles p until it reaches n, then picks the nearer of p and p / 2. For 100 that is 128 (28 away
// against 36); 96 is a tie and gives 64; anything up to 24 gives 16.
int TiledTexture::PowerOfTwo(int n) {
    int p = 32;
    while (p < n) p *= 2;
    return p - n < n - p / 2 ? p : p / 2;
}

// The type argument is ignored in favour of GetBestType.
void TiledTexture::Resize(int width, int height, unsigned format, unsigned) {
    SetType(GL_TEXTURE_2D, PowerOfTwo(width), PowerOfTwo(height), format, GetBestType(), true);
}

void TiledTexture::Apply() const {
    Binding().Apply();
    Load();
    // Must follow Load, as the smaller levels are computed from the base image.
    if (fMipMapped) Need(_glGenerateMipmapEXT)(GL_TEXTURE_2D);
}

void TiledTexture::ApplyMipMap() const {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
}

void TiledTexture::ApplyWrap() const {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

void TiledTexture::ApplyInterpolation() const {
    // The mip-map filter is used only with mip-maps on, since a texture lacking those levels would
    // be incomplete.
    if (fMipMapped) {
        ApplyMipMap();
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

TiledImageTexture::~TiledImageTexture() = default;

// Only the pointer is kept, so the image must stay alive until Load has read it. Pixels changed
// after that show up only after another SetImage.
void TiledImageTexture::SetImage(const XIImage* image) {
    Finalize();
    fImage = image;
    fLoaded = false;
    if (!IsValid(image)) return;
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(image, format, type, scale);
    Resize(image->GetWidth(), image->GetHeight(), format);
}

void TiledImageTexture::Load() const {
    if (!fImage) throw Error("Data Error");
    BindTexture();
    if (!fLoaded) {
        // Stretches the whole image to the rounded size: 100 x 60 fills 128 x 64.
        LoadTexture(fImage, Region(0, 0, unsigned(fImage->GetWidth()), unsigned(fImage->GetHeight())),
                    Region(0, 0, unsigned(GetWidth()), unsigned(GetHeight())));
        fLoaded = true;
        // The upload may have gone through DrawConverted, which binds its temporary texture, so
        // this one is bound again before its parameters are set.
        BindTexture();
    }
    ClearTransform();
    if (IsMipMapped()) ApplyMipMap();
    else ApplyInterpolation();
    ApplyWrap();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

}  // namespace OGL_KIV7_AVX
