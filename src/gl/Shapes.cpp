/*
 * Draws flat shapes through fixed-function OpenGL and measures drawn geometry through feedback
 * mode. Grid builds its points on first use and draws them as triangle strips; DrawPlane reuses
 * one such grid under a matrix, while the DrawQuad functions send their vertices directly.
 * Highlight and Feedback change GL state when constructed and put it back when destroyed, so their
 * lifetime must enclose the drawing they apply to. The drawing code needs a current GL context.
 */
#include "gl/Shapes.h"

#include <algorithm>
#include <new>

#include "gl/GlContext.h"

namespace OGL_KIV7_AVX {

const SimplePlane sPlane;

void SimplePlane::Draw(float x0, float y0, float x1, float y1, float inset) const {
    // The inset moves only the texture coordinates: 0.1 makes them run from 0.1 to 0.9 while the
    // corners stay in place.
    const float lo = inset, hi = 1.0f - inset;
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    glTexCoord2f(hi, hi);
    glVertex2f(x1, y1);
    glTexCoord2f(lo, hi);
    glVertex2f(x0, y1);
    glTexCoord2f(lo, lo);
    glVertex2f(x0, y0);
    glTexCoord2f(hi, lo);
    glVertex2f(x1, y0);
    glEnd();
}

// ---------------------------------------------------------------- grids
void Grid::Resize(int columns, int rows) {
    // An unchanged size keeps the points already built; a new size drops them, and the next use
    // builds them again.
    if (columns == fColumns && rows == fRows) return;
    fVertices.reset();
    fColumns = columns;
    fRows = rows;
}

void Grid::Initialize() {
    // At least two columns and rows are needed, because the steps below divide by the count less
    // one.
    if (fVertices || fColumns < 2 || fRows < 2) return;
    std::size_t count = std::size_t(2) * std::size_t(fColumns) * std::size_t(fRows);
    fVertices.reset(new (std::nothrow) p2f[count]);
    // On failed allocation the grid stays empty: Vertex answers null and DrawArrays draws nothing.
    if (!fVertices) return;
    const float step = 1.0f / float(fColumns - 1);
    for (int i = 0; i < fRows; ++i) {
        const float y0 = float(i) / float(fRows - 1);
        const float y1 = float(i + 1) / float(fRows - 1);
        float x = 0;
        for (int j = 0; j < fColumns; ++j) {
            // The last row has no row above it, so the clamp folds its strip flat. With 3 rows, y0
            // is 0, 0.5, 1 and y1 is 0.5, 1, 1 (1.5 before the clamp).
            fVertices[Index(j, i, 0)] = p2f(std::min(x, 1.0f), std::min(y1, 1.0f));
            fVertices[Index(j, i, 1)] = p2f(x, y0);
            x += step;
        }
    }
}

const p2f* Grid::Vertex(int j, int i, int k) {
    Initialize();
    return fVertices ? &fVertices[Index(j, i, k)] : nullptr;
}

void Grid::DrawArrays(bool texture) {
    Initialize();
    if (!fVertices) return;
    glNormal3f(0, 0, 1);
    PushModelMatrix model;
    // Takes the unit square to -1..1 in both directions: 0.5 becomes 0.5 * 2 - 1 = 0. The stored
    // points can thus serve unscaled as texture coordinates too.
    Matrix::Translate(-1, -1, 0);
    Matrix::Scale(2, 2, 1);
    PushColor color;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    // An array left enabled by other code would otherwise be read by glDrawArrays from whatever
    // pointer it last had.
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    if (texture) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    else glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    for (int i = 0; i < fRows; ++i) {
        // One strip per row. This needs Index to place the two points of a column side by side and
        // the columns one after another, each point being 8 bytes (two floats).
        const p2f* strip = &fVertices[Index(0, i, 0)];
        glVertexPointer(2, GL_FLOAT, 8, strip);
        if (texture) glTexCoordPointer(2, GL_FLOAT, 8, strip);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * fColumns);
    }
    glPopClientAttrib();
}

// Made on the first call and kept until the process ends. Callers share the one object, so a
// Resize changes it for all of them. 121 points a side make 120 cells a side.
Grid& SharedGrid() {
    static Grid* sGrid = new Grid(121, 121);
    return *sGrid;
}
Grid& SharedBigGrid() {
    static Grid* sBigGrid = new Grid(241, 241);
    return *sBigGrid;
}

// ---------------------------------------------------------------- highlight
Highlight::Highlight() {
    // The colour is saved before Bright is applied, so that the destructor can bring it back.
    fSaved = Color::sCurrentColor;
    fColorSaved = true;
    Color::Bright.Apply();
    glGetIntegerv(GL_LINE_STIPPLE, &fStippleEnabled);
    // Each bit of the alternating pattern is repeated 5 times, giving dashes of 5 pixels with gaps
    // of 5.
    glLineStipple(5, 0x5555);
    glEnable(GL_LINE_STIPPLE);
}

Highlight::~Highlight() {
    if (fStippleEnabled) glEnable(GL_LINE_STIPPLE);
    else glDisable(GL_LINE_STIPPLE);
    if (fColorSaved) fSaved.Apply();
}

// ---------------------------------------------------------------- feedback
namespace {
// One buffer serves all Feedback objects, so a new pass overwrites the values of the one before.
float* FeedbackBuffer() {
    static float* sBuffer = new float[Feedback::kBufferSize];
    return sBuffer;
}
}  // namespace

Feedback::Feedback(unsigned type) : fType(type), fMode(GL_FEEDBACK) {
    // GL requires the buffer to be set before feedback mode is entered. From then on, drawing
    // fills the buffer and leaves the screen alone.
    glFeedbackBuffer(kBufferSize, type, FeedbackBuffer());
    glRenderMode(GL_FEEDBACK);
}

Feedback::~Feedback() {
    // Returns to normal rendering if the result was never asked for; GetMinMax has done so
    // otherwise.
    if (fMode == GL_FEEDBACK) glRenderMode(GL_RENDER);
}

bool Feedback::IsFeedbackMode() {
    GLint mode = 0;
    glGetIntegerv(GL_RENDER_MODE, &mode);
    return mode == GL_FEEDBACK;
}

Region3d Feedback::Parse(const float* buffer, int n, unsigned type, Region3d box) {
    // Only these two layouts are read. With another type the box comes back unchanged.
    int size = type == GL_2D ? 2 : type == GL_3D ? 3 : 0;
    if (size == 0) return box;
    int i = 0;
    auto vertices = [&](int count) {
        for (int v = 0; v < count; ++v) {
            // A vertex cut off by the end of the data stops the reading, and the box keeps the
            // points gathered so far. In GL_3D, a point token followed by 1, 2, 3 makes n = 4: the
            // vertex starts at i = 1 and ends exactly at 4.
            if (i + size > n) return false;
            p3f p(buffer[i], buffer[i + 1], size == 3 ? buffer[i + 2] : 0.0f);
            box |= p;
            i += size;
        }
        return true;
    };
    while (i < n) {
        int token = int(buffer[i++]);
        bool ok = true;
        switch (token) {
            // A pass-through token carries one value, which is no coordinate.
            case GL_PASS_THROUGH_TOKEN: ++i; break;
            case GL_LINE_TOKEN:
            case GL_LINE_RESET_TOKEN: ok = vertices(2); break;
            case GL_POLYGON_TOKEN: {
                if (i >= n) return box;
                // A polygon states its vertex count ahead of the vertices.
                int count = int(buffer[i++]);
                ok = count >= 0 && vertices(count);
                break;
            }
            case GL_POINT_TOKEN:
            case GL_BITMAP_TOKEN:
            case GL_DRAW_PIXEL_TOKEN:
            case GL_COPY_PIXEL_TOKEN: ok = vertices(1); break;
            default: return box;  // an unknown token: the rest cannot be read
        }
        if (!ok) return box;
    }
    return box;
}

void Feedback::GetMinMax() {
    if (fMode != GL_FEEDBACK) return;
    // Leaving feedback mode yields the number of values written, or a negative number if the
    // buffer overflowed; the box then stays as it was.
    GLint n = glRenderMode(GL_RENDER);
    // Makes later calls return early, so the getters can be called repeatedly. The first of them
    // ends the pass, so all drawing to be measured must come before it.
    fMode = GL_RENDER;
    if (n <= 0) return;
    fBox = Parse(FeedbackBuffer(), std::min(int(n), kBufferSize), fType, fBox);
}

Region3d Feedback::GetRegion() {
    GetMinMax();
    return fBox;
}
p3f Feedback::GetMinimum() {
    GetMinMax();
    return fBox.GetMinimum();
}
p3f Feedback::GetMaximum() {
    GetMinMax();
    return fBox.GetMaximum();
}

// ---------------------------------------------------------------- tesselator
Tesselator::Tesselator() : fTess(gluNewTess()) {}
Tesselator::~Tesselator() {
    if (fTess) gluDeleteTess(fTess);
}
void Tesselator::AddTessCallback(int which, void (*callback)()) {
    // GLU takes every callback as one untyped function pointer, so the function passed must really
    // have the parameters and calling convention that GLU uses for this kind of callback.
    gluTessCallback(fTess, GLenum(which), reinterpret_cast<_GLUfuncptr>(callback));
}
void Tesselator::SetTessProperty(int which, float value) { gluTessProperty(fTess, GLenum(which), double(value)); }
// The calls nest: polygon, then contour, then its vertices, with each contour ended before the
// polygon is.
void Tesselator::TessBeginPolygon(void* data) { gluTessBeginPolygon(fTess, data); }
void Tesselator::TessEndPolygon() { gluTessEndPolygon(fTess); }
void Tesselator::TessBeginContour() { gluTessBeginContour(fTess); }
void Tesselator::TessEndContour() { gluTessEndContour(fTess); }
// GLU hands the data pointer on to the callbacks, which may happen as late as TessEndPolygon, so
// what it points to must live until then.
void Tesselator::TessVertex(double* coords, void* data) { gluTessVertex(fTess, coords, data); }

// ---------------------------------------------------------------- quads
void DrawQuad(const p3f& a, const p3f& b, const p3f& c, const p3f& d) {
    // The cross product of the diagonals. For the unit square a (0, 0), b (1, 0), c (1, 1), d (0,
    // 1) it gives (0, 0, -1).
    p3f n = (d - b).cross(c - a).normalize();
    glBegin(GL_TRIANGLE_STRIP);
    glNormal3fv(n);
    glTexCoord2f(0, 0);
    glVertex3fv(a);
    glTexCoord2f(1, 0);
    glVertex3fv(b);
    glTexCoord2f(0, 1);
    // d comes before c because a strip zigzags between the two sides.
    glVertex3fv(d);
    glTexCoord2f(1, 1);
    glVertex3fv(c);
    glEnd();
}

namespace {

// The strips of a subdivided quad: texture coordinates from the corner
// coordinates, points from the corners, both by accumulated additions.
void SubdividedStrips(const p3f& a, const p3f& b, const p3f& c, const p3f& d, const p2f& ta, const p2f& tb,
                      const p2f& tc, const p2f& td, int columns, int rows, const p3f* normalPerStrip) {
    if (columns < 2 || rows < 2) return;
    // 3 columns and 3 rows give steps of 0.5 and two strips of six vertices each.
    const float su = 1.0f / float(columns - 1), sv = 1.0f / float(rows - 1);
    auto left = [&](float v) { return a + (d - a) * v; };
    auto right = [&](float v) { return b + (c - b) * v; };
    const p3f tA(ta), tB(tb), tC(tc), tD(td);
    auto tleft = [&](float v) { return tA + (tD - tA) * v; };
    auto tright = [&](float v) { return tB + (tC - tB) * v; };
    for (int k = 0; k < rows - 1; ++k) {
        // The upper edge of one strip and the lower edge of the next come from the same
        // expressions, so their points agree and no cracks open between strips.
        const float vA = float(k) * sv, vB = float(k + 1) * sv;
        p3f pA = left(vA), pB = left(vB);
        const p3f dA = (right(vA) - pA) * su, dB = (right(vB) - pB) * su;
        p3f uA = tleft(vA), uB = tleft(vB);
        const p3f duA = (tright(vA) - uA) * su, duB = (tright(vB) - uB) * su;
        glBegin(GL_TRIANGLE_STRIP);
        if (normalPerStrip) glNormal3fv(*normalPerStrip);
        for (int j = 0; j < columns; ++j) {
            glTexCoord2f(uA.x, uA.y);
            glVertex3fv(pA);
            glTexCoord2f(uB.x, uB.y);
            glVertex3fv(pB);
            pA += dA;
            pB += dB;
            uA += duA;
            uB += duB;
        }
        glEnd();
    }
}

}  // namespace

void DrawQuad(const p3f& a, const p3f& b, const p3f& c, const p3f& d, int columns, int rows, bool flip) {
    // With flip the factors are swapped, which turns the normal round: (0, 0, 1) for the unit
    // square.
    p3f n = flip ? (c - a).cross(d - b).normalize() : (d - b).cross(c - a).normalize();
    // Texture coordinates (s, v): the corners' own coordinates are the unit
    // square a (0, 0), b (1, 0), c (1, 1), d (0, 1).
    SubdividedStrips(a, b, c, d, p2f(0, 0), p2f(1, 0), p2f(1, 1), p2f(0, 1), columns, rows, &n);
}

void DrawQuad(const p3f& a, const p2f& ta, const p3f& b, const p2f& tb, const p3f& c, const p2f& tc, const p3f& d,
              const p2f& td, int columns, int rows) {
    p3f n = (c - a).cross(d - b).normalize();
    // Set once for all strips, hence the null normal passed below.
    glNormal3fv(n);
    SubdividedStrips(a, b, c, d, ta, tb, tc, td, columns, rows, nullptr);
}

void DrawPlane(const p3f& a, const p3f& b, const p3f& c, const p3f& d, int columns, int rows) {
    static Grid* sGrid = new Grid(20, 20);
    // The points are rebuilt only when the counts differ from those of the previous call.
    sGrid->Resize(columns, rows);
    PushModelMatrix model;
    // Moves the -1..1 square onto the plane by its centre and half edges. With a (0, 0, 0), b (2,
    // 0, 0), c (2, 2, 0), d (0, 2, 0) the centre is (1, 1, 0), and the grid corner (-1, -1) lands
    // on a. Since c enters only through the centre, the corners must form a parallelogram.
    Matrix::Translate((a + c) * 0.5f);
    const p3f x = (b - a) * 0.5f, y = (d - a) * 0.5f, z = x.cross(y);
    Matrix::MultMatrix(m44f(p4f(x.x, x.y, x.z, 0), p4f(y.x, y.y, y.z, 0), p4f(z.x, z.y, z.z, 0), p4f(0, 0, 0, 1)));
    sGrid->DrawTexture();
}

void DrawRegion(const Region& r) {
    const int x = r.x, y = r.y, x1 = r.x + int(r.width), y1 = r.y + int(r.height);
    // Splits the height into quarters by integer division: y = 0 and height 100 give rows at 0,
    // 25, 50, 75 and 100.
    const int m = (y + y1) / 2, q1 = (y + m) / 2, q3 = (y1 + m) / 2;
    const int rowsY[5] = {y, q1, m, q3, y1};
    glBegin(GL_TRIANGLE_STRIP);
    for (int row : rowsY) {
        glVertex2i(x, row);
        glVertex2i(x1, row);
    }
    glEnd();
}

// ---------------------------------------------------------------- point sprites
namespace {
// 0 means that the limit has not been asked for yet.
float sMaxPointSize = 0;

void SetAttenuation(float distance) {
    // GL scales the size by sqrt(1 / (a + b*d + c*d*d)). At d = distance the sum is about 1.1 and
    // the factor 0.95; at ten times that it is 2 and 0.71. The distance must not be 0, since it
    // divides.
    const float attenuation[3] = {1.0f, 0.1f / distance, 1e-13f};
    _glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
}
}  // namespace

bool EnableDistPointScaling(float distance) {
    if (!_glPointParameterf || !_glPointParameterfv) throw Unsupported();
    SetAttenuation(distance);
    if (sMaxPointSize == 0) {
        // Must be read before the limit is raised below, and only once: a later query would give
        // back the raised value instead of the original limit.
        glGetFloatv(GL_POINT_SIZE_MAX, &sMaxPointSize);
        sMaxPointSize = std::min(sMaxPointSize, 64.0f);
    }
    glPointSize(sMaxPointSize);
    _glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 60.0f);
    _glPointParameterf(GL_POINT_SIZE_MIN, 1.0f);
    _glPointParameterf(GL_POINT_SIZE_MAX, 2147483648.0f);
    return true;
}

// Renews the attenuation alone; point size and limits stay as EnableDistPointScaling set them.
bool RescaleDistPoint(float distance) {
    if (!_glPointParameterf || !_glPointParameterfv) throw Unsupported();
    SetAttenuation(distance);
    return true;
}

}  // namespace OGL_KIV7_AVX
