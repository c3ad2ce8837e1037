/*
 * Checks drawn shapes by the vertices GL reports in feedback mode instead of by pixels. FeedBack
 * sets a projection in which model units equal window units, runs a draw call and decodes the
 * token buffer; Distinct then drops repeated corners, so that a test can compare plain
 * coordinates. Grid lookups and the parsing of hand-made buffers need no drawing and run outside
 * OnWorker, while code that calls GL runs inside it. The drawing tests begin and end with
 * SetDefault, because the matrices, colour and other state they set would otherwise stay in the
 * context.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/GlWorker.h"
#include "gl/Quadric.h"
#include "gl/Shapes.h"
#include "gl/Vbo.h"
#include "gl/VertexArray.h"

namespace ShapesTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;

namespace {

// One vertex of a feedback buffer of type GL_3D_COLOR_TEXTURE.
struct FedVertex {
    // In RGBA mode GL writes 3 position, 4 colour and 4 texture floats per vertex. The record is
    // copied as a block of 11 floats, so the fields must keep this order and size.
    float x, y, z;
    float color[4];
    float tex[4];
};

// Draws in feedback mode with one window unit per unit and returns the
// vertices in the order GL reports them (points, lines and polygons alike).
template <class F>
std::vector<FedVertex> FeedBack(F draw) {
    // Static, so the 1,048,576 floats are allocated once. Calls share it, so draw must not call
    // FeedBack itself.
    static std::vector<float> buffer(1 << 20);
    // The viewport and the projection cancel out: x 5 becomes 5/32 - 1 = -0.84375 in clip space
    // and (-0.84375 + 1) * 32 = 5 in the window. Shapes outside 0 to 64 are clipped and would
    // report other vertices.
    ogl::Viewport(0, 0, 64, 64).Apply();
    ogl::MatrixMode(GL_PROJECTION).Apply();
    ogl::Matrix::LoadIdentity();
    ogl::Matrix::Ortho(0, 64, 0, 64, -100, 100);
    // Model-view stays the current matrix, so draw can place its shape with Translate and Scale.
    ogl::MatrixMode(GL_MODELVIEW).Apply();
    ogl::Matrix::LoadIdentity();
    // GL wants the buffer named before feedback mode is entered; the other order is an error.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number if the
    // buffer overflowed. The loop below then does not run and the result is empty.
    int n = glRenderMode(GL_RENDER);
    std::vector<FedVertex> out;
    auto take = [&](int& i) {
        FedVertex v;
        std::memcpy(&v, &buffer[i], sizeof v);
        out.push_back(v);
        i += 11;
    };
    for (int i = 0; i < n;) {
        int token = int(buffer[i++]);
        // A polygon carries its own vertex count. Neighbouring polygons of a strip each report
        // their shared corners, hence the repeats that Distinct removes.
        if (token == GL_POLYGON_TOKEN) {
            int count = int(buffer[i++]);
            for (int k = 0; k < count; ++k) take(i);
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            take(i);
            take(i);
        } else if (token == GL_POINT_TOKEN) {
            take(i);
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            // A pass-through token is followed by one float, which is skipped.
            ++i;
        } else {
            // The length of an unknown record cannot be known, so the walk ends and keeps what it
            // has.
            break;
        }
    }
    return out;
}

// The distinct vertices in the order of their first appearance.
std::vector<FedVertex> Distinct(const std::vector<FedVertex>& all) {
    // Compares positions exactly and ignores colour and texture, so of two vertices at one place
    // the first one's texture coordinates are kept.
    std::vector<FedVertex> out;
    for (const FedVertex& v : all) {
        bool seen = false;
        for (const FedVertex& o : out) seen = seen || (o.x == v.x && o.y == v.y && o.z == v.z);
        if (!seen) out.push_back(v);
    }
    return out;
}

}  // namespace

TEST(Shapes, PlaneAndRegionVertices) {
    OnWorker([] {
        ogl::SetDefault();
        // The last argument insets the texture by 0.25 on each side, so the coordinates run from
        // 0.25 to 1 - 0.25 = 0.75.
        auto plane = Distinct(FeedBack([] { ogl::sPlane.Draw(2, 3, 5, 7, 0.25f); }));
        ASSERT_EQ(plane.size(), 4u);
        const float expected[4][4] = {{5, 7, 0.75f, 0.75f}, {2, 7, 0.25f, 0.75f}, {2, 3, 0.25f, 0.25f},
                                      {5, 3, 0.75f, 0.25f}};
        for (const auto& e : expected) {
            bool found = false;
            for (const FedVertex& v : plane)
                found = found || (v.x == e[0] && v.y == e[1] && v.tex[0] == e[2] && v.tex[1] == e[3]);
            EXPECT_TRUE(found) << e[0] << "," << e[1];
        }
        // The search above accepts any order; these lines also fix that drawing starts at the top
        // right and goes on to the top left.
        EXPECT_EQ(plane[0].x, 5.0f);
        EXPECT_EQ(plane[0].y, 7.0f);
        EXPECT_EQ(plane[1].x, 2.0f);
        EXPECT_EQ(plane[1].y, 7.0f);

        // The rows of a region's strip (drawn lifted by 20 so that rows below
        // 0 stay in the window).
        auto rows = [](const ogl::Region& r) {
            std::vector<float> ys;
            // The shift has to happen inside the callback, since FeedBack loads the identity
            // matrix just before it.
            auto fed = FeedBack([&] {
                ogl::Matrix::Translate(0, 20, 0);
                ogl::DrawRegion(r);
            });
            for (const FedVertex& v : fed)
                if (std::find(ys.begin(), ys.end(), v.y - 20) == ys.end()) ys.push_back(v.y - 20);
            std::sort(ys.begin(), ys.end());
            return ys;
        };
        // Height 9 in four bands gives steps of 9 / 4 = 2 in whole numbers, and the band farthest
        // from 0 takes the remaining 3: 6 to 9 here, -9 to -6 below.
        EXPECT_EQ(rows(ogl::Region(0, 0, 10, 9)), (std::vector<float>{0, 2, 4, 6, 9}));
        EXPECT_EQ(rows(ogl::Region(0, -9, 10, 9)), (std::vector<float>{-9, -6, -4, -2, 0}));
        // An all-zero region covers nothing: whatever GL reports lies on one point.
        for (const FedVertex& v : FeedBack([] { ogl::DrawRegion(ogl::Region()); })) {
            EXPECT_EQ(v.x, 0.0f);
            EXPECT_EQ(v.y, 0.0f);
        }
        ogl::SetDefault();
    });
}

TEST(Shapes, FeedbackBoundsAndTheBufferWalk) {
    OnWorker([] {
        ogl::SetDefault();
        ogl::RasterProjection(64, 64);
        {
            ogl::Feedback fb;
            EXPECT_TRUE(ogl::Feedback::IsFeedbackMode());
            // Nothing was drawn, so the bounds are invalid. GetRegion also ends feedback mode,
            // which is why the next case needs a new Feedback.
            EXPECT_FALSE(fb.GetRegion().IsValid());
            EXPECT_FALSE(ogl::Feedback::IsFeedbackMode());
        }
        {
            ogl::Feedback fb;
            ogl::sPlane.Draw(2, 3, 5, 7, 0);
            ogl::Region3d box = fb.GetRegion();
            ASSERT_TRUE(box.IsValid());
            EXPECT_EQ(box.GetMinimum(), ogl::p3f(2, 3, 0));
            EXPECT_EQ(box.GetMaximum(), ogl::p3f(5, 7, 0));
        }
        ogl::SetDefault();
    });
    // The walk stops at an unknown token and never reads past n floats.
    const float buffer[] = {float(GL_POINT_TOKEN), 1, 2,  float(GL_POLYGON_TOKEN), 2, 3, 4, 5, 6,
                            float(0x0799),          9, 99, float(GL_POINT_TOKEN),   50, 50};
    // Trace: the point gives (1, 2), the polygon (3, 4) and (5, 6), and then 0x0799 ends the walk,
    // so 99 and the point at 50 do not widen the box.
    ogl::Region3d box = ogl::Feedback::Parse(buffer, 15, GL_2D, ogl::Region3d());
    EXPECT_EQ(box.GetMinimum(), ogl::p3f(1, 2, 0));
    EXPECT_EQ(box.GetMaximum(), ogl::p3f(5, 6, 0));
    // A polygon whose count runs past n: its vertices beyond n are not read.
    const float cut[] = {float(GL_POLYGON_TOKEN), 1000, 1, 1, 2, 2, 777};
    // The count claims 1000 vertices, but n is 6, so (1, 1) and (2, 2) are read and 777 at index 6
    // is not.
    box = ogl::Feedback::Parse(cut, 6, GL_2D, ogl::Region3d());
    EXPECT_EQ(box.GetMaximum(), ogl::p3f(2, 2, 0));
    // With an unknown vertex type the size of a vertex is unknown, so no box results.
    EXPECT_FALSE(ogl::Feedback::Parse(cut, 6, 0x1234, ogl::Region3d()).IsValid());
    const float threeD[] = {float(GL_LINE_TOKEN), 1, 2, 3, 4, 5, -6};
    box = ogl::Feedback::Parse(threeD, 7, GL_3D, ogl::Region3d());
    // The minimum is taken per axis: x and y come from the first end of the line, z from the
    // second.
    EXPECT_EQ(box.GetMinimum(), ogl::p3f(1, 2, -6));
}

TEST(Shapes, GridQuadsAndHighlight) {
    ogl::Grid grid(3, 3);
    const float strips[2][6][2] = {{{0, 0.5f}, {0, 0}, {0.5f, 0.5f}, {0.5f, 0}, {1, 0.5f}, {1, 0}},
                                   {{0, 1}, {0, 0.5f}, {0.5f, 1}, {0.5f, 0.5f}, {1, 1}, {1, 0.5f}}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 2; ++k) {
                // Arguments are column, strip and side: side 0 is the upper edge of the strip and
                // side 1 the lower, in the order a strip sends them.
                const ogl::p2f* v = grid.Vertex(j, i, k);
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v->x, strips[i][2 * j + k][0]);
                EXPECT_EQ(v->y, strips[i][2 * j + k][1]);
            }
    // The last row has no row above it, so its upper vertex stays at 1 instead of going on to 1.5.
    EXPECT_EQ(grid.Vertex(2, 2, 0)->y, 1.0f);
    EXPECT_EQ(grid.Vertex(2, 2, 1)->y, 1.0f);
    ogl::Grid eleven(11, 2);
    EXPECT_FLOAT_EQ(eleven.Vertex(8, 0, 1)->x, 0.8000001f);
    // The last column must be exactly 1, although ten float steps of 0.1 add up to slightly more.
    EXPECT_EQ(eleven.Vertex(10, 0, 0)->x, 1.0f);
    ogl::Grid tooSmall(1, 5);
    // One column leaves no width to divide into cells, so there are no vertices.
    EXPECT_EQ(tooSmall.Vertex(0, 0, 0), nullptr);
    EXPECT_EQ(ogl::SharedGrid().Columns(), 121);
    EXPECT_EQ(ogl::SharedBigGrid().Rows(), 241);

    OnWorker([] {
        ogl::SetDefault();
        // The grid covers [-1, 1]^2 of the model-view frame.
        ogl::Grid g(3, 3);
        auto fed = FeedBack([&] {
            // Translate comes before Scale, so x becomes 32 + 10x and the range -1 to 1 lands on
            // 22 to 42.
            ogl::Matrix::Translate(32, 32, 0);
            ogl::Matrix::Scale(10, 10, 1);
            g.DrawTexture();
        });
        float lo = 1e9f, hi = -1e9f;
        for (const FedVertex& v : fed) lo = std::min(lo, v.x), hi = std::max(hi, v.x);
        EXPECT_EQ(lo, 22.0f);
        EXPECT_EQ(hi, 42.0f);

        // Subdivided quads: strips from v 0 to 0.5 and 0.5 to 1; the normal
        // follows the flip.
        ogl::p3f a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
        // A value no quad produces, so the checks below can tell that DrawQuad set the normal.
        glNormal3f(9, 9, 9);
        ogl::DrawQuad(a, b, c, d, 2, 3, true);
        float n[4];
        glGetFloatv(GL_CURRENT_NORMAL, n);
        EXPECT_EQ(n[2], 1.0f);
        ogl::DrawQuad(a, b, c, d, 2, 3, false);
        glGetFloatv(GL_CURRENT_NORMAL, n);
        EXPECT_EQ(n[2], -1.0f);
        ogl::DrawQuad(a, b, c, d);
        glGetFloatv(GL_CURRENT_NORMAL, n);
        EXPECT_EQ(n[2], -1.0f);
        // Three rows over a height of 10 put the strip edges at 0, 5 and 10.
        auto quad = FeedBack([&] {
            ogl::DrawQuad(a * 10.0f, b * 10.0f, c * 10.0f, d * 10.0f, 2, 3, false);
        });
        std::vector<float> ys;
        for (const FedVertex& v : Distinct(quad)) {
            EXPECT_GE(v.tex[1], 0.0f);
            EXPECT_LE(v.tex[1], 1.0f);
            if (std::find(ys.begin(), ys.end(), v.y) == ys.end()) ys.push_back(v.y);
        }
        std::sort(ys.begin(), ys.end());
        EXPECT_EQ(ys, (std::vector<float>{0, 5, 10}));

        // A parallelogram drawn as a plane lands on its corners.
        auto planeFed = FeedBack([] {
            ogl::DrawPlane(ogl::p3f(10, 10, 0), ogl::p3f(30, 10, 0), ogl::p3f(40, 20, 0), ogl::p3f(20, 20, 0), 4, 4);
        });
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
        for (const FedVertex& v : planeFed) {
            minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
            minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
            if (v.x == 10 && v.y == 10) {
                // The first corner passed in carries the texture origin.
                EXPECT_EQ(v.tex[0], 0.0f);
                EXPECT_EQ(v.tex[1], 0.0f);
            }
        }
        EXPECT_FLOAT_EQ(minX, 10);
        EXPECT_FLOAT_EQ(maxX, 40);
        EXPECT_FLOAT_EQ(minY, 10);
        EXPECT_FLOAT_EQ(maxY, 20);

        // Sets a known colour and turns stipple off, so the checks after the block show that
        // Highlight's destructor brings both back.
        ogl::Color(0.2f, 0.3f, 0.4f, 1).Apply();
        glDisable(GL_LINE_STIPPLE);
        {
            ogl::Highlight highlight;
            EXPECT_TRUE(glIsEnabled(GL_LINE_STIPPLE));
            EXPECT_EQ(ogl::Color::sCurrentColor, ogl::Color(1, 1, 1, 1));
            GLint pattern = 0;
            glGetIntegerv(GL_LINE_STIPPLE_PATTERN, &pattern);
            EXPECT_EQ(pattern, 0x5555);
        }
        EXPECT_FALSE(glIsEnabled(GL_LINE_STIPPLE));
        EXPECT_EQ(ogl::Color::sCurrentColor, ogl::Color(0.2f, 0.3f, 0.4f, 1));

        EXPECT_TRUE(ogl::EnableDistPointScaling(4));
        float attenuation[3];
        glGetFloatv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        EXPECT_EQ(attenuation[0], 1.0f);
        // The linear factor fits 0.1 divided by the argument: 0.1 / 4 = 0.025 here and 0.1 / 8 =
        // 0.0125 after the rescale.
        EXPECT_FLOAT_EQ(attenuation[1], 0.025f);
        float size = 0, maxSize = 0;
        glGetFloatv(GL_POINT_SIZE, &size);
        glGetFloatv(GL_POINT_SIZE_MAX, &maxSize);
        EXPECT_LE(size, 64.0f);
        EXPECT_TRUE(ogl::RescaleDistPoint(8));
        glGetFloatv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
        EXPECT_FLOAT_EQ(attenuation[1], 0.0125f);
        ogl::SetDefault();
    });
}

TEST(Shapes, TesselatorMakesTrianglesOfAPolygon) {
    OnWorker([] {
        // Static because GLU takes plain function pointers and a lambda that captures cannot
        // become one. It is zeroed at each run, as it outlives the test body.
        static int sVertices;
        sVertices = 0;
        ogl::Tesselator tess;
        // The plus sign turns the lambda into a function pointer, which the cast to GLU's general
        // callback type needs.
        tess.AddTessCallback(GLU_TESS_BEGIN, reinterpret_cast<void (*)()>(+[](GLenum) {}));
        tess.AddTessCallback(GLU_TESS_VERTEX, reinterpret_cast<void (*)()>(+[](void*) { ++sVertices; }));
        tess.AddTessCallback(GLU_TESS_END, reinterpret_cast<void (*)()>(+[]() {}));
        tess.SetTessProperty(GLU_TESS_WINDING_RULE, float(GLU_TESS_WINDING_ODD));
        double square[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        tess.TessBeginPolygon(nullptr);
        tess.TessBeginContour();
        // The second argument is the pointer handed to the vertex callback. GLU may read the
        // vertices as late as TessEndPolygon, so square must live until then.
        for (auto& p : square) tess.TessVertex(p, p);
        tess.TessEndContour();
        tess.TessEndPolygon();
        EXPECT_GE(sVertices, 4);  // two triangles, as a fan, strip or list
    });
}
}  // namespace ShapesTests
