// Spheres, cylinders (and cones), disks and partial disks.  By default the
// shapes are tessellated here, kept on the card in buffer objects and redrawn
// from there while their parameters stay the same (one cache per shape kind,
// identified by a content key; spheres and disks are cached at unit size and
// scaled when drawn, so a new radius alone never rebuilds them).  With the
// process-wide switch off, spheres, cylinders and disks come from GLU.
// Tables hold at most 240 entries: slices (and sphere stacks) above 239 act
// as 239.  Invalid arguments draw nothing.
//
// Everything runs on the GL worker thread; the switch and the caches are
// process-wide and unguarded.
#pragma once
#include "common/KIV7_AVX.h"
#include "gl/Resource.h"
#include "gl/Vbo.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API Quadric : public Resource {
public:
    enum eNormalMode { eNormalSmooth = 0, eNormalFlat = 1, eNormalNone = 2 };
    enum eFillMode { eFillPoint = 0, eFillLine = 1, eFillSolid = 2 };

    Quadric() = default;
    ~Quadric() override = default;
    void Finalize() override {}
    const char* Name() const override;
    void Dump() const override {}

    // true: the cached geometry (the default); false: GLU.
    static void UseCachedQuadric(bool use);
    static bool UsingCachedQuadric();

    void DrawSphere(float radius, int slices, int stacks, bool texture, eNormalMode normals, eFillMode fill) const;
    void DrawCylinder(float baseRadius, float topRadius, float height, int slices, int stacks, bool texture,
                      eNormalMode normals, eFillMode fill) const;
    // An annulus (inner > 0) always comes from GLU.
    void DrawDisk(float innerRadius, float outerRadius, int slices, int loops, bool texture, eNormalMode normals,
                  eFillMode fill) const;
    // Angles in degrees from +y towards +x; always the cached way.
    void PartialDisk(float innerRadius, float outerRadius, int slices, int loops, float startAngle, float sweepAngle,
                     bool texture, eNormalMode normals, eFillMode fill) const;

    // The three caches (for tests and diagnostics): null until a shape of the
    // kind was first drawn the cached way.
    static OglVboObjectArray* SphereCache();
    static OglVboObjectArray* CylinderCache();
    static OglVboObjectArray* DiskCache();
    // How many times each cache was (re)built.
    static int BuildCount(int kind);
};

}  // namespace OGL_KIV7_AVX
