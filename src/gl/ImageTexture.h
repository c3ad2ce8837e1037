// Textures that show CPU images.  A SubImageTexture shows a region of an
// image (optionally multiplied by a mask's alpha) and uploads it lazily, on
// the first Apply after something changed; without a valid image it is
// filled with its default colour.  ImageTexture adds an image recorded for
// HasImage; AlphaTexture keeps only the alpha of its image.
//
// A region reaching past the image is cut to the image's bounds; the rest of
// the texture reads as transparent.  GL worker thread only.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/RenderedTexture.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API SubImageTexture : public RenderedTexture {
public:
    // No image; default colour transparent.
    SubImageTexture();
    // Default colour opaque white, then SetImage.
    explicit SubImageTexture(const XIImage* image);
    SubImageTexture(SubImageTexture& source);
    ~SubImageTexture() override;

    void SetImage(const XIImage* image);
    void SetRegion(const Region& region);
    void SetMask(const XIImage* mask);
    void SetDefaultColor(const Color& color) { fDefault = color; }
    const Color& GetDefaultColor() const { return fDefault; }
    const XIImage* GetImage() const { return fImage; }
    const Region& GetRegion() const { return fRegion; }
    int GetImageWidth() const { return fImage ? fImage->GetWidth() : 0; }
    int GetImageHeight() const { return fImage ? fImage->GetHeight() : 0; }

    void Apply() const override;
    void Load() const override;
    const char* Name() const override;

private:
    const XIImage* fImage = nullptr;
    const XIImage* fMask = nullptr;
    Color fDefault{0, 0, 0, 0};
    Region fRegion;
};

class KIV7_AVX_API ImageTexture : public SubImageTexture {
public:
    ImageTexture() = default;
    // Records the image for HasImage only: SetImage loads one.
    explicit ImageTexture(const XIImage* image) : fOwnImage(image) {}
    ImageTexture(ImageTexture& source) : SubImageTexture(source), fOwnImage(source.fOwnImage) {}
    ~ImageTexture() override;

    bool HasImage() const { return fOwnImage != nullptr; }
    void Apply() const override;
    void Load() const override;
    const char* Name() const override;

private:
    const XIImage* fOwnImage = nullptr;
};

class KIV7_AVX_API AlphaTexture : public ImageTexture {
public:
    AlphaTexture() = default;
    explicit AlphaTexture(const XIImage* image) { SetImage(image); }
    AlphaTexture(AlphaTexture& source)
        : ImageTexture(source), fAlphaImage(source.fAlphaImage), fAlphaRegion(source.fAlphaRegion) {}
    ~AlphaTexture() override;

    void SetImage(const XIImage* image);
    void SetRegion(const Region& region);
    void Apply() const override;
    // OpenGLError without an image or when no colour buffer can be made.
    void Load() const override;
    const char* Name() const override;

private:
    AlphaTexture& operator=(const XIImage*) { return *this; }

    const XIImage* fAlphaImage = nullptr;
    Region fAlphaRegion;
};

}  // namespace OGL_KIV7_AVX
