/*
 * Draws a source image as a transformed quad into a destination, tile by tile. The source is
 * uploaded with its mask and filtered once, then each tile gets the back image, the apply mode's
 * textures and the quad, with the GL state saved and put back around the drawing. The filtered
 * pixels live only in the front texture, so its image, region and mask must not be set again once
 * filtering is done: that would cause a fresh upload.
 */
#include "gl/ImageTransform.h"

#include <algorithm>

#include "gl/Convolution.h"
#include "gl/GlContext.h"
#include "gl/GlSnapshot.h"
#include "gl/ImageDraw.h"
#include "gl/ImageTexture.h"
#include "gl/PixelFormats.h"
#include "gl/TiledBuffer.h"

namespace OGL_KIV7_AVX {

namespace {
void Resample(RenderedTexture& front, const p3f& scale, TransformInterpolationFilterType interpolation,
              TransformDecimationFilterType decimation) {
    // One axis below 1 is enough to choose decimation for both, and the interpolation filter is
    // then ignored. A scale of (0.5, 2) gives kernel sizes sx = 2 and sy = 0.5.
    if (scale.x < 1 || scale.y < 1) {
        const float sx = 1 / scale.x, sy = 1 / scale.y;
        switch (decimation) {
        case eDecimateBox: ConvolveTexture(front, BoxKernel(sx), BoxKernel(sy)); break;
        case eDecimateTriangle: ConvolveTexture(front, TriangleKernel(sx), TriangleKernel(sy)); break;
        case eDecimateBinomial: ConvolveTexture(front, PascalKernel(sx), PascalKernel(sy)); break;
        case eDecimateLanczos2: Lanczos2InterpolateTexture(front); break;
        case eDecimateLanczos3: Lanczos3InterpolateTexture(front); break;
        default: break;
        }
        return;
    }
    switch (interpolation) {
    case eInterpolateCatmullRom: CatmulInterpolateTexture(front); break;
    case eInterpolateMitchell: MitchellInterpolateTexture(front); break;
    case eInterpolateBSpline: BSplineInterpolateTexture(front); break;
    case eInterpolateLanczos2: Lanczos2InterpolateTexture(front); break;
    case eInterpolateLanczos3: Lanczos3InterpolateTexture(front); break;
    // Nearest and linear need no pass here; they are left to the texture sampling when the quad is
    // drawn.
    default: break;
    }
}
}  // namespace

void Transform(const XIImage* source, const XIImage* back, const XIImage* mask, XIImage* destination,
               PixelApplyMode mode, p3f position, p3f scale, p3f rotation, RotationOrder order,
               TransformInterpolationFilterType interpolation, TransformDecimationFilterType decimation) {
    if (HandOver(Transform, source, back, mask, destination, mode, position, scale, rotation, order, interpolation,
                 decimation))
        return;
    if (!IsValid(source) || !IsValid(destination)) return;
    const int w = source->GetWidth(), h = source->GetHeight();
    SubImageTexture front, backTexture;
    front.SetImage(source);
    front.SetMask(mask);
    if (IsValid(back)) backTexture.SetImage(back);
    // Resampled once, in place, before the tiles.
    {
        Push<TextureBinding> binding;
        // Uploads now, mask included, so the filter works on pixels already multiplied by the
        // mask. Later Apply calls find the texture loaded and leave the filtered pixels alone.
        front.Apply();
    }
    Resample(front, scale, interpolation, decimation);
    const ApplyMode* applyMode = ApplyMode::GetApplyMode(mode);
    TiledBuffer buffer(destination);
    while (buffer.Next()) {
        const Region tile = buffer.GetCurrentTile();
        // The back image under the whole tile; the placed source over it.
        if (IsValid(back)) {
            PushBlendFunc blend(BlendFunc::Replace);
            buffer.Write(back, 0, 0);
        }
        // A new tile region makes the back texture upload that part on its next Apply. Without a
        // valid back image the region stays empty.
        backTexture.SetRegion(tile);
        State state;
        // The transforms below multiply onto the current matrix, so the state is put back after
        // each tile to keep them from piling up.
        state.Retrieve();
        if (applyMode) {
            applyMode->Apply(front, backTexture, 1.0f);
        } else {
            TextureUnit(0, front).Apply();
        }
        // Has to follow Apply, which ends by setting the texture's own sampling.
        if (interpolation == eInterpolateNearest) TextureUnit(0, front).ApplyNearest();
        // The last call acts on the vertices first: centre, scale, rotate, move. For a 200 x 100
        // source at scale 2 and position (300, 200) without rotation, corner (0, 0) goes to (-100,
        // -50), then (-200, -100), then (100, 100).
        Matrix::Translate(position);
        Matrix::Rotate(rotation, order);
        Matrix::Scale(scale);
        Matrix::Translate(-float(w) / 2, -float(h) / 2, -0.0f);
        // The back image is read where each corner lands in the destination
        // (the tile's projection is orthographic in x and y).
        const Matrix& model = Matrix::sCurrentModelView;
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        auto multi = Need(_glMultiTexCoord2f);
        glBegin(GL_QUADS);
        glNormal3f(0, 0, 1);
        for (const auto& c : corners) {
            const p4f placed = model * p4f(c[0] * float(w), c[1] * float(h), 0, 1);
            multi(GL_TEXTURE0, c[0], c[1]);
            // Relative to the tile, as the back texture holds only the tile's part: a corner at x
            // 100 gives 100 / 512 for a 512-wide tile at x 0, and (100 - 512) / 512 for the next
            // one. Values outside 0..1 are normal for corners beyond the tile.
            multi(GL_TEXTURE1, (placed.x - float(tile.x)) / float(tile.width),
                  (placed.y - float(tile.y)) / float(tile.height));
            glVertex2f(c[0] * float(w), c[1] * float(h));
        }
        glEnd();
        state.Apply();
    }
}

void Test(const XIImage* source, XIImage* destination) {
    if (HandOver(Test, source, destination)) return;
    if (!IsValid(source) || !IsValid(destination)) return;
    SubImageTexture texture;
    texture.SetImage(source);
    // No filter or transform is involved, so a difference in the copied pixels points at upload,
    // drawing or read-back.
    TiledBuffer buffer(destination);
    while (buffer.Next()) buffer.Write(texture, 0, 0);
}

}  // namespace OGL_KIV7_AVX
