// Simple geometry the toolkit draws in immediate mode: a rectangular quad with
// texture coordinates (SimplePlane, DrawRegion, DrawQuad), a textured mesh
// over a parallelogram (Grid, DrawPlane), stippled highlight lines, bounds of
// what is drawn measured in feedback mode (Feedback), the GLU polygon
// tesselator, and distance-attenuated point sprites.
//
// Everything issues GL calls on the GL worker thread.  The feedback buffer,
// the shared grids and the plane's grid are shared without locks.
#pragma once
#include <GL/gl.h>
#include <GL/glu.h>

#include <memory>

#include "common/KIV7_AVX.h"
#include "gl/GlState.h"
#include "gl/Region.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API SimplePlane {
public:
    // One GL_QUADS quad, normal (0, 0, 1): (x1, y1), (x0, y1), (x0, y0),
    // (x1, y0) with texture coordinates inset from the corners.
    void Draw(float x0, float y0, float x1, float y1, float inset) const;
    void Draw() const { Draw(-1, -1, 1, 1, 0.01f); }
    void Draw(float w, float h) const { Draw(0, 0, w, h, 0); }
    void Draw(const Region& r) const {
        Draw(float(r.x), float(r.y), float(r.x + int(r.width)), float(r.y + int(r.height)), 0);
    }
};
KIV7_AVX_API extern const SimplePlane sPlane;

// A columns x rows mesh over the unit square, drawn over [-1, 1]^2 as rows
// triangle strips; vertices are built on the first draw.
class KIV7_AVX_API Grid {
public:
    Grid(int columns, int rows) : fColumns(columns), fRows(rows) {}
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    // A new size frees the vertices (rebuilt on the next draw).
    void Resize(int columns, int rows);
    void Draw() { DrawArrays(false); }
    // As Draw, with the vertices as texture coordinates too.
    void DrawTexture() { DrawArrays(true); }

    int Columns() const { return fColumns; }
    int Rows() const { return fRows; }
    // Vertex k (0: upper, 1: lower) of pair j of strip i (built on demand);
    // null when there are no vertices.
    const p2f* Vertex(int j, int i, int k);
    int Index(int j, int i, int k) const { return 2 * (j + i * fColumns) + k; }

private:
    void Initialize();
    void DrawArrays(bool texture);

    int fColumns, fRows;
    std::unique_ptr<p2f[]> fVertices;
};
KIV7_AVX_API Grid& SharedGrid();     // 121 x 121
KIV7_AVX_API Grid& SharedBigGrid();  // 241 x 241

// White stippled lines for the scope of the object.
class KIV7_AVX_API Highlight {
public:
    Highlight();
    ~Highlight();
    Highlight(const Highlight&) = delete;
    Highlight& operator=(const Highlight&) = default;

private:
    Color fSaved;
    bool fColorSaved = false;
    GLint fStippleEnabled = 0;
};

// Collects the bounds of what is drawn while it is in feedback mode; the first
// question (or destruction) returns to render mode.  One at a time: all share
// one buffer of 524,288 floats.
class KIV7_AVX_API Feedback {
public:
    struct Vertex2D {
        float x, y;
    };
    struct Vertex3D {
        float x, y, z;
    };
    static constexpr int kBufferSize = 0x80000;

    explicit Feedback(unsigned type = GL_2D);
    ~Feedback();
    Feedback(const Feedback&) = default;
    Feedback& operator=(const Feedback&) = default;

    Region3d GetRegion();
    p3f GetMinimum();
    p3f GetMaximum();
    static bool IsFeedbackMode();

    // The walk over n floats of a feedback buffer: stops at an unknown token
    // and never reads past n (also for a vertex or count cut short).
    static Region3d Parse(const float* buffer, int n, unsigned type, Region3d box);

private:
    void GetMinMax();

    unsigned fType;
    unsigned fMode;
    Region3d fBox;
};

class KIV7_AVX_API Tesselator {
public:
    Tesselator();
    ~Tesselator();
    Tesselator(const Tesselator&) = delete;
    Tesselator& operator=(const Tesselator&) = delete;

    void AddTessCallback(int which, void (*callback)());
    void SetTessProperty(int which, float value);
    void TessBeginPolygon(void* data);
    void TessEndPolygon();
    void TessBeginContour();
    void TessEndContour();
    void TessVertex(double* coords, void* data);

private:
    GLUtesselator* fTess;
};

// One triangle strip over the corners a, b, c, d (texture coordinates (0, 0),
// (1, 0), (1, 1), (0, 1)), sent a, b, d, c.
KIV7_AVX_API void DrawQuad(const p3f& a, const p3f& b, const p3f& c, const p3f& d);
// The quad cut into rows - 1 strips of columns pairs.
KIV7_AVX_API void DrawQuad(const p3f& a, const p3f& b, const p3f& c, const p3f& d, int columns, int rows, bool flip);
KIV7_AVX_API void DrawQuad(const p3f& a, const p2f& ta, const p3f& b, const p2f& tb, const p3f& c, const p2f& tc,
                           const p3f& d, const p2f& td, int columns, int rows);
// A textured grid over the parallelogram a, b, c, d.
KIV7_AVX_API void DrawPlane(const p3f& a, const p3f& b, const p3f& c, const p3f& d, int columns, int rows);
// One strip of ten integer vertices over the rectangle, in four bands.
KIV7_AVX_API void DrawRegion(const Region& r);
// Point sprites that shrink with distance; Unsupported without the
// point-parameter entry points.
KIV7_AVX_API bool EnableDistPointScaling(float distance);
KIV7_AVX_API bool RescaleDistPoint(float distance);

}  // namespace OGL_KIV7_AVX
