// Particle shapes that turn in three dimensions: flat triangles and squares,
// shaded solids (cube, tetrahedron, a flat seven-bar emblem) and textured
// triangles and squares that carry a piece of the source picture.  A shape is
// scaled by its size s, turned by a 3 x 3 matrix M (a point as a row vector
// times M), moved to its screen centre and projected orthographically; the
// fills are the anti-aliased edge fills of the particle shapes.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/Rect.h"
#include "helpers/ParticleGeometry.h"

KIV_BEGIN_DEPTH

class AreaResample;
class XGWorld;

// The colour shaded by how much a face faces the viewer: k = n'z^2 fades it
// to white by (k - 0.5) 384 above a half, to black by (0.5 - k) 384 below.
Pixel FacingShade(const Pixel& colour, double turnedNormalZ);

void Fill3DPolygon(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                   const XGWorld& target, const Rect& clip, bool over, bool variant);
void Fill3DSquare(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                  const XGWorld& target, const Rect& clip, bool over);
// The faces that face the viewer (n'z >= 0), each shaded by FacingShade.
void FillCube(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour, const XGWorld& target,
              const Rect& clip);
void FillTetrahedron(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                     const XGWorld& target, const Rect& clip);
// Seven flat bars in the plane z = 0, seen from both sides.
void FillEmblem(double s, double cx, double cy, const RotationMatrix& m, const Pixel& colour,
                const XGWorld& target, const Rect& clip);

// What the textured fills read from the source picture.
struct TextureSource {
    const XGWorld* source = nullptr;
    int32_t width = 0, height = 0;  // of both the source and the target
    bool highQuality = false;       // box-averaged texels through resampler
    const AreaResample* resampler = nullptr;
};

// Face 0 or 1 of the two-face triangle of the variant, showing the source
// around (sourceX, sourceY), s / span target pixels per source pixel, lit by
// |light . n'|; nothing for a zero span or a face seen edge-on.
void FillTexturedPolygon(bool over, int32_t face, const double light[3], float s, float cx, float cy, float cz,
                         const RotationMatrix& m, float span, float sourceX, float sourceY, float opacity,
                         const TextureSource& texture, const XGWorld& target, const Rect& clip, bool variant);
void FillTexturedSquare(bool over, const double light[3], float s, float cx, float cy, float cz,
                        const RotationMatrix& m, float span, float sourceX, float sourceY, float opacity,
                        const TextureSource& texture, const XGWorld& target, const Rect& clip);
// The textured fills themselves: points on screen (x, y; z unused), the
// centre, the matrix, t target pixels per source pixel, the source centre.
void FillTexturedTriangle(bool over, const Point3D& centre, Point3D a, Point3D b, Point3D c,
                          const RotationMatrix& m, float t, double sourceX, double sourceY, float light,
                          float opacity, const TextureSource& texture, const XGWorld& target, const Rect& clip);
void FillTexturedQuad(bool over, const Point3D& centre, Point3D a, Point3D b, Point3D c, Point3D d,
                      const RotationMatrix& m, float t, double sourceX, double sourceY, float light, float opacity,
                      const TextureSource& texture, const XGWorld& target, const Rect& clip);

KIV_END_DEPTH
