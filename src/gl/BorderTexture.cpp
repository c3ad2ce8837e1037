/*
 * Uploads an image into a rectangle texture with a one-texel transparent frame, and draws raw or
 * image textures into the current target. SetImage only fixes size and format; the pixels are read
 * at the first Load, so the image has to live until then.
 */
#include "gl/BorderTexture.h"

#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/PixelFormats.h"
#include "gl/Shapes.h"

namespace OGL_KIV7_AVX {

BorderTexture::~BorderTexture() = default;

const char* BorderTexture::Name() const { return RuntimeName(typeid(*this)); }

void BorderTexture::SetImage(const XIImage* image) {
    Finalize();
    fImage = image;
    fLoaded = false;
    // A 1920 x 1080 image gets a 1922 x 1082 texture; an invalid one leaves the texture without a
    // new size or format.
    if (!IsValid(image)) return;
    unsigned format = 0, type = 0;
    float scale = 1;
    GetColorSpaceFormat(image, format, type, scale);
    SetType(GL_TEXTURE_RECTANGLE, image->GetWidth() + 2, image->GetHeight() + 2, format, GetBestType(), false);
}

void BorderTexture::Apply() const {
    Binding().Apply();
    Load();
}

void BorderTexture::Load() const {
    if (!fImage) throw OpenGLError();
    BindTexture();
    if (!fLoaded) {
        // The clear makes the frame transparent and the upload at (1, 1) leaves it untouched.
        // fLoaded is set last, so an upload that throws is tried again.
        ClearTexture(Color::Transparent);
        LoadTexture(fImage, Region(0, 0, unsigned(fImage->GetWidth()), unsigned(fImage->GetHeight())),
                    Region(1, 1, unsigned(fImage->GetWidth()), unsigned(fImage->GetHeight())));
        fLoaded = true;
        BindTexture();
    }
    SetTransform(float(GetWidth()), float(GetHeight()), 1, 1);
    const GLenum target = GL_TEXTURE_RECTANGLE;
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Coordinates beyond the edge repeat the outermost texel, which belongs to the transparent
    // frame.
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void BindTexture(int texture, int unit, bool linear) {
    Need(_glActiveTexture)(GLenum(GL_TEXTURE0 + unit));
    glEnable(GL_TEXTURE_RECTANGLE);
    glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(texture));
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, filter);
}

void UnbindTexture(int unit) {
    auto active = Need(_glActiveTexture);
    active(GLenum(GL_TEXTURE0 + unit));
    glDisable(GL_TEXTURE_RECTANGLE);
    active(GL_TEXTURE0);
}

void BlitTexture(int texture, int unit, int width, int height, bool flip, bool linear, int x, int y) {
    Push<MatrixMode> mode;
    // The texture matrix belongs to the active unit, so the unit is chosen before that matrix is
    // pushed.
    BindTexture(texture, unit, linear);
    // The shadows of the three matrices and the viewport are put back with
    // them.
    PushModelMatrix model;
    PushProjectionMatrix projection;
    PushTextureMatrix textureMatrix;
    Push<Viewport> viewport;
    Matrix::LoadIdentity();
    // Maps 0..1 to texels. Flipped with y 10 and height 100, t = 0 reads row 110 and t = 1 row 10.
    if (flip) {
        Matrix::Translate(float(x), float(y + height), 0);
        Matrix::Scale(float(width), -float(height), 1);
    } else {
        Matrix::Translate(float(x), float(y), 0);
        Matrix::Scale(float(width), float(height), 1);
    }
    Viewport(x, y, width, height).Apply();
    MatrixMode(GL_PROJECTION).Apply();
    Matrix::LoadIdentity();
    Matrix::Ortho(0, float(width), 0, float(height), 0, 10);
    MatrixMode(GL_MODELVIEW).Apply();
    Matrix::LoadIdentity();
    Matrix::Scale(float(width), float(height), 1);
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_DEPTH_TEST);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners) {
        glNormal3f(0, 0, 1);
        glTexCoord2f(c[0], c[1]);
        // Depth -1 lies inside the 0..10 range of the projection.
        glVertex3f(c[0], c[1], -1);
    }
    glEnd();
    glPopAttrib();
    // Popped while the unit is still active; UnbindTexture switches to unit 0.
    textureMatrix.Pop();
    projection.Pop();
    model.Pop();
    viewport.Pop();
    UnbindTexture(unit);
}

void WriteTexture(SubImageTexture& texture, const Region& region) {
    Push<TextureBinding> binding;
    texture.Apply();
    texture.ApplyNearest();
    // The casts keep the sums signed: x -8 and width 4 give -4.
    sPlane.Draw(float(region.x), float(region.y), float(region.x + int(region.width)),
                float(region.y + int(region.height)), 0);
}

}  // namespace OGL_KIV7_AVX
