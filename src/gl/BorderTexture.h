// A texture holding one image inside a transparent frame one texel wide, so
// that linear filtering at the image's edges fades to transparent; and
// helpers over raw GL texture names and image textures.  GL worker thread
// only.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/ImageTexture.h"
#include "gl/Texture.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API BorderTexture : public Texture {
public:
    explicit BorderTexture(const XIImage* image = nullptr) { SetImage(image); }
    BorderTexture(const BorderTexture& other) : Texture(other), fImage(other.fImage) {}
    BorderTexture& operator=(const BorderTexture& other) {
        Texture::operator=(other);
        fImage = other.fImage;
        return *this;
    }
    ~BorderTexture() override;

    // The buffer goes back; a valid image sets the size (the image's plus 2
    // each way), format and key.
    void SetImage(const XIImage* image);
    const XIImage* GetImage() const { return fImage; }
    void Apply() const override;
    // OpenGLError without an image.
    void Load() const override;
    const char* Name() const override;

private:
    const XIImage* fImage = nullptr;
};

// Binds a rectangle texture on a unit (the unit becomes active; the client
// unit and the unit record are not changed), with linear or nearest filters.
KIV7_AVX_API void BindTexture(int texture, int unit, bool linear);
// Switches the unit's rectangle target off and makes unit 0 active.
KIV7_AVX_API void UnbindTexture(int unit);
// Draws a width x height part of a rectangle texture, from (x, y), into the
// same-sized viewport at (x, y); flip turns it upside down.  Everything it
// changes is put back.
KIV7_AVX_API void BlitTexture(int texture, int unit, int width, int height, bool flip, bool linear, int x, int y);
// Draws the texture (applied, nearest filters) over the region of the
// current target.
KIV7_AVX_API void WriteTexture(SubImageTexture& texture, const Region& region);

}  // namespace OGL_KIV7_AVX
