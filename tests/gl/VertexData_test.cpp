/*
 * Checks, on a live OpenGL context, how vertex arrays, buffer objects and cached quadrics draw and
 * what state they leave behind. Code that needs GL runs inside OnWorker, since the test's own
 * thread has no context. Drawing is measured in feedback mode, where GL writes the transformed
 * primitives to memory, so counts and positions can be checked without reading pixels. LargeView
 * must come first, because clipped vertices would change those counts, and SetDefault at the end
 * resets the state for the next user of the context.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/GlWorker.h"
#include "gl/Quadric.h"
#include "gl/Vbo.h"
#include "gl/VertexArray.h"

namespace VertexDataTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;

namespace {

// The number of vertices GL processes while f runs (feedback, points and
// polygons and lines counted by their vertices).
template <class F>
int VerticesDrawn(F f) {
    // Static, so the four million floats are allocated once. If they still overflow, glRenderMode
    // returns -1, the loop below does not run and the result is 0.
    static std::vector<float> buffer(1 << 22);
    // The buffer has to be set before feedback mode is entered; GL rejects the call afterwards.
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    f();
    int n = glRenderMode(GL_RENDER);
    int vertices = 0;
    for (int i = 0; i < n;) {
        int token = int(buffer[i++]);
        if (token == GL_POLYGON_TOKEN) {
            // A polygon record is the token, a vertex count and three floats a vertex. A triangle
            // therefore takes 11 floats.
            int count = int(buffer[i++]);
            vertices += count;
            i += 3 * count;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            vertices += 2;
            i += 6;
        } else if (token == GL_POINT_TOKEN) {
            vertices += 1;
            i += 3;
        } else {
            // Other tokens are stepped over one float at a time.
            ++i;
        }
    }
    return vertices;
}

// Sets a view from -10 to 10 on each axis, so the small test shapes are not clipped. It ends in
// model-view mode, so that later matrix calls do not alter the projection.
void LargeView() {
    ogl::SetDefault();
    ogl::MatrixMode(GL_PROJECTION).Apply();
    ogl::Matrix::LoadIdentity();
    ogl::Matrix::Ortho(-10, 10, -10, 10, -10, 10);
    ogl::MatrixMode(GL_MODELVIEW).Apply();
    glPointSize(1);
}

}  // namespace

TEST(ObjectArray, CollectsVerticesAndDrawsThemOnce) {
    OnWorker([] {
        LargeView();
        // Destroyed armed: drawn once, at destruction.
        EXPECT_EQ(VerticesDrawn([] {
                      // The array dies when this lambda returns, which is still inside feedback
                      // mode, so the draw made by its destructor is counted.
                      ogl::ObjectArray array(GL_POINTS, 8);
                      array.Vertex(ogl::p3f(0, 0, 0));
                      array.Vertex(ogl::p3f(1, 0, 0));
                  }),
                  2);
        // Past the capacity vertices are ignored.
        EXPECT_EQ(VerticesDrawn([] {
                      ogl::ObjectArray array(GL_POINTS, 2);
                      for (int i = 0; i < 5; ++i) array.Vertex(ogl::p3f(float(i), 0, 0));
                      EXPECT_EQ(array.Count(), 2);
                  }),
                  2);
        ogl::ObjectArray array(GL_POINTS, 4);
        // Drawing an empty array yields nothing but still disarms it, so its destructor would not
        // draw again.
        EXPECT_EQ(VerticesDrawn([&] { array.Draw(); }), 0);
        EXPECT_FALSE(array.IsArmed());
        array.MustDraw(true);
        array.Vertex(ogl::p3f(0, 0, 0));  // carries the defaults
        array.Color(ogl::Color(1, 0, 0, 1));
        array.Normal(ogl::p3f(0, 1, 0));
        array.Vertex(ogl::p3f(1, 1, 0), ogl::p2f(0.5f, 0.25f));
        // A colour unlike those in the array. GL leaves the current colour undefined after drawing
        // with a colour array, so Draw() has to put it back, both in GL and in the tracked
        // sCurrentColor.
        ogl::Color(0.1f, 0.2f, 0.3f, 0.4f).Apply();
        EXPECT_EQ(VerticesDrawn([&] { array.Draw(); }), 2);
        EXPECT_EQ(VerticesDrawn([&] { array.Draw(); }), 2);  // drawn again
        EXPECT_EQ(ogl::Color::sCurrentColor, ogl::Color(0.1f, 0.2f, 0.3f, 0.4f));
        float colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_FLOAT_EQ(colour[0], 0.1f);
        EXPECT_FLOAT_EQ(colour[3], 0.4f);
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        // The colours of the two vertices: white, then red (read in feedback).
        std::vector<float> fb(64);
        // With GL_3D_COLOR a point takes 8 floats: token, x, y, z, then red, green, blue and
        // alpha. The second point starts at fb[8], and its red and green are at offsets 4 and 5.
        glFeedbackBuffer(64, GL_3D_COLOR, fb.data());
        glRenderMode(GL_FEEDBACK);
        array.Draw();
        glRenderMode(GL_RENDER);
        EXPECT_EQ(fb[0], float(GL_POINT_TOKEN));
        EXPECT_EQ(fb[5], 1.0f);      // white: green 1
        EXPECT_EQ(fb[8], float(GL_POINT_TOKEN));
        EXPECT_EQ(fb[8 + 5], 0.0f);  // red: green 0
        EXPECT_EQ(fb[8 + 4], 1.0f);
        array.Initialize();
        EXPECT_EQ(array.Count(), 0);
        // After Finalize() new vertices are ignored, so the count stays 0.
        array.Finalize();
        array.Vertex(ogl::p3f(0, 0, 0));
        EXPECT_EQ(array.Count(), 0);

        // Indexed vertices; an index outside the lists is skipped.
        std::vector<ogl::p3f> positions{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, normals(3, ogl::p3f(0, 0, 1)),
            texCoords(3, ogl::p3f(0, 0, 0));
        // There are three positions, so 7 and -1 are skipped and four points remain.
        std::vector<int> indices{0, 1, 2, 7, -1, 2};
        EXPECT_EQ(VerticesDrawn([&] { ogl::IndexVertices(GL_POINTS, positions, normals, texCoords, indices, 0, 6); }),
                  4);
        EXPECT_EQ(VerticesDrawn([&] { ogl::IndexVertices(GL_POINTS, positions, normals, texCoords, indices, 0, 0); }),
                  0);
        // From index 4 only -1 and 2 are left, and -1 is skipped. The 9 reaches past the end of
        // the list and is cut short.
        EXPECT_EQ(VerticesDrawn([&] { ogl::IndexVertices(GL_POINTS, positions, normals, texCoords, indices, 4, 9); }),
                  1);
        {
            // The flags stand for vertex, normal and texture coordinate arrays. Leaving the scope
            // disables them again.
            ogl::PushArrays arrays(true, false, true);
            EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
            EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
            EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        }
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
        EXPECT_EQ(VerticesDrawn([] {
                      // The object brackets the immediate-mode calls: they must be made while it
                      // lives, and its destruction completes the triangle.
                      ogl::Object triangle(GL_TRIANGLES);
                      glVertex2f(0, 0);
                      glVertex2f(1, 0);
                      glVertex2f(0, 1);
                  }),
                  3);
        ogl::SetDefault();
    });
}

TEST(OglVboObjectArray, BuffersFollowTheAllocationsAndTheContext) {
    // Declared outside the worker call because the array has to outlive it and be destroyed on
    // this thread.
    ogl::OglVboObjectArray* left = nullptr;
    unsigned leftName = 0;
    OnWorker([&] {
        LargeView();
        ogl::OglVboObjectArray array;
        EXPECT_EQ(array.PrimitiveType(), GL_POINTS);
        EXPECT_EQ(array.VboAccessMode(), ogl::VboWrite);
        for (int c = 0; c < 5; ++c) EXPECT_FALSE(array.IsInitialized(ogl::VboDataEnum(c)));

        // The three flags ask for normals, texture coordinates and colours, in that order.
        // Vertices are allocated in any case.
        ASSERT_TRUE(array.AllocateVbo(4, ogl::VboReadWrite, true, true, false));
        EXPECT_NE(array.VboID(ogl::VboNormal), 0u);
        EXPECT_TRUE(array.IsInitialized(ogl::VboNormal));
        EXPECT_FALSE(array.IsInitialized(ogl::VboColor));
        // Seven indices make two whole triangles and one left over, which the printing check below
        // depends on.
        ASSERT_TRUE(array.AllocateVboIdx(7, GL_TRIANGLES));
        EXPECT_EQ(array.PrimitiveType(), GL_TRIANGLES);
        int one = 1;
        ogl::OglRenderKey key(1, &one);
        {
            // The accessors are scoped so that they are gone before the key is read back and the
            // buffers are drawn.
            ogl::OglVboVertexAccess v(array, key);
            ASSERT_TRUE(v.Valid());
            EXPECT_EQ(v.Count(), 4);
            for (int i = 0; i < 4; ++i) v[i] = ogl::p3f(float(i), float(i % 2), 0);
        }
        {
            ogl::OglVboIndexAccess idx(array, key);
            ASSERT_TRUE(idx.Valid());
            for (int i = 0; i < 7; ++i) idx[i] = unsigned(i % 4);
        }
        EXPECT_EQ(array.DataID(ogl::VboVertex), key);
        {
            // Without a colour buffer the accessor is invalid and empty, and the key passed in is
            // not recorded for data that was never written.
            ogl::OglVboColorAccess none(array, ogl::OglRenderKey(1, &one));
            EXPECT_FALSE(none.Valid());
            EXPECT_EQ(none.Count(), 0);
            EXPECT_TRUE(array.DataID(ogl::VboColor).IsEmpty());
        }
        // Points draw every vertex without the indices.
        EXPECT_EQ(VerticesDrawn([&] { array.DrawVBO(true, false, true); }), 4);
        EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));

        // The file lists positions and whole triangles only.
        const char* path = "/tmp/kiv_vbo_print_test.txt";
        ogl::PrintOglVbo(array, path, "mesh", false);
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find("mesh 4 verteces"), std::string::npos);
        EXPECT_NE(text.str().find("3: [3.000 1.000 0.000]"), std::string::npos);
        EXPECT_NE(text.str().find("mesh 7 indeces"), std::string::npos);
        // The indices are 0 1 2 3 0 1 2, so the triangle starting at 3 reads 3 0 1. The one
        // starting at 6 is incomplete and is left out.
        EXPECT_NE(text.str().find("3: [3 0 1]"), std::string::npos);
        EXPECT_EQ(text.str().find("6: ["), std::string::npos);
        std::remove(path);
        // A path that cannot be opened must simply return.
        ogl::PrintOglVbo(array, "/nonexistent-folder/x.txt", "mesh", false);

        // Without normals the normal buffer goes, and binding leaves the
        // normal array off.
        unsigned normalName = array.VboID(ogl::VboNormal);
        ASSERT_TRUE(array.AllocateVbo(4, ogl::VboWrite, false, true, false));
        EXPECT_EQ(array.VboID(ogl::VboNormal), 0u);
        // The old name was saved beforehand, as VboID is 0 by now; this shows that the buffer
        // itself was deleted and not just forgotten.
        EXPECT_FALSE(ogl::Need(ogl::_glIsBuffer)(normalName));
        array.BindVbo(true);
        EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
        array.UnbindVbo();
        array.AllocateVboIdx(0, GL_LINES);
        ASSERT_TRUE(array.AllocateVbo(4, ogl::VboWrite, false, false, false));
        // With no indices and new vertices the type is GL_POINTS again, although GL_LINES was
        // passed.
        EXPECT_EQ(array.PrimitiveType(), GL_POINTS);

        array.InvalidateDataIDs();
        EXPECT_NE(array.DataID(ogl::VboVertex), key);

        // An array made here and destroyed on a thread without this context.
        left = new ogl::OglVboObjectArray;
        left->AllocateVbo(3, ogl::VboWrite, false, false, false);
        leftName = left->VboID(ogl::VboVertex);
        ogl::SetDefault();
    });
    // Without a current context the allocation is refused and the existing buffer name is kept.
    EXPECT_FALSE(left->AllocateVbo(3, ogl::VboWrite, false, false, false));  // no context here
    EXPECT_EQ(left->VboID(ogl::VboVertex), leftName);
    delete left;
    // The delete on the other thread left the buffer alone, so it still exists in the worker's
    // context.
    OnWorker([&] { EXPECT_TRUE(ogl::Need(ogl::_glIsBuffer)(leftName)); });
}

TEST(Quadric, CachesByParametersAndDrawsTheAskedShape) {
    OnWorker([] {
        LargeView();
        ogl::Quadric q;
        ogl::Quadric::UseCachedQuadric(true);
        using Q = ogl::Quadric;
        // Build counts are shared by all quadrics, so the test compares against a starting value.
        // Index 0 is spheres and 2 is disks.
        int builds = Q::BuildCount(0);
        q.DrawSphere(1, 12, 6, false, Q::eNormalSmooth, Q::eFillSolid);
        q.DrawSphere(3, 12, 6, true, Q::eNormalSmooth, Q::eFillSolid);
        q.DrawSphere(3, 12, 6, true, Q::eNormalSmooth, Q::eFillPoint);
        // Radius, texture flag and the choice between solid and point are not part of the key, so
        // three draws cost one build.
        EXPECT_EQ(Q::BuildCount(0), builds + 1);
        // Twelve slices need 13 columns to close the seam, with two vertices a column in each of
        // the 6 stacks, or 156. The elements are two triangles for each of 12 * 6 cells, or 432.
        EXPECT_EQ(Q::SphereCache()->NumVerts(), 2 * 13 * 6);
        EXPECT_EQ(Q::SphereCache()->NumTriElements(), 6 * 12 * 6);
        // Points draw every vertex without indices.
        EXPECT_EQ(VerticesDrawn([&] { q.DrawSphere(3, 12, 6, true, Q::eNormalSmooth, Q::eFillPoint); }),
                  2 * 13 * 6);
        // The model-view record is the same after the scaled draw.
        ogl::Matrix before = ogl::Matrix::sCurrentModelView;
        // The cached mesh is shared between radii, so the size comes from scaling the model-view
        // matrix. Both the tracked record and GL's own matrix must be back afterwards, or later
        // draws would be scaled too.
        q.DrawSphere(5, 12, 6, false, Q::eNormalSmooth, Q::eFillSolid);
        EXPECT_EQ(ogl::Matrix::sCurrentModelView, before);
        float gl[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, gl);
        EXPECT_EQ(gl[0], before.m[0]);

        // 500 slices act (and key) as 239; 1 slice or a negative radius draws
        // nothing; radius 0 is drawn.
        q.DrawSphere(1, 500, 4, false, Q::eNormalFlat, Q::eFillSolid);
        int after500 = Q::BuildCount(0);
        q.DrawSphere(1, 239, 4, false, Q::eNormalFlat, Q::eFillSolid);
        EXPECT_EQ(Q::BuildCount(0), after500);
        // Flat normals belong to a face, so corners are not shared and each face has four vertices
        // of its own.
        EXPECT_EQ(Q::SphereCache()->NumVerts(), 4 * 239 * 4);
        EXPECT_EQ(VerticesDrawn([&] { q.DrawSphere(1, 1, 4, false, Q::eNormalFlat, Q::eFillSolid); }), 0);
        EXPECT_EQ(VerticesDrawn([&] { q.DrawSphere(-1, 8, 4, false, Q::eNormalFlat, Q::eFillSolid); }), 0);
        EXPECT_GT(VerticesDrawn([&] { q.DrawSphere(0, 8, 4, false, Q::eNormalFlat, Q::eFillPoint); }), 0);
        q.DrawSphere(1, 8, 4, false, Q::eNormalSmooth, Q::eFillLine);
        // Three inner rings of 8 segments and 8 meridians of 4 segments, with two vertices a
        // segment, make 112.
        EXPECT_EQ(Q::SphereCache()->NumVerts(), 2 * 8 * 3 + 2 * 8 * 4);

        // Cylinders: nothing for a zero slant; a cone is drawn; wire rings.
        EXPECT_EQ(VerticesDrawn([&] { q.DrawCylinder(0, 0, 0, 8, 2, false, Q::eNormalSmooth, Q::eFillSolid); }), 0);
        EXPECT_GT(VerticesDrawn([&] { q.DrawCylinder(1, 0, 2, 8, 2, false, Q::eNormalSmooth, Q::eFillSolid); }), 0);
        EXPECT_EQ(Q::CylinderCache()->NumVerts(), 4 * 8 * 2);
        // In line mode only the rings between stacks are drawn. One stack has none; three stacks
        // have two rings of 8 segments, or 32 vertices.
        EXPECT_EQ(VerticesDrawn([&] { q.DrawCylinder(1, 1, 2, 8, 1, false, Q::eNormalSmooth, Q::eFillLine); }), 0);
        EXPECT_EQ(VerticesDrawn([&] { q.DrawCylinder(1, 1, 2, 8, 3, false, Q::eNormalSmooth, Q::eFillLine); }),
                  2 * 2 * 8);

        // Disks: a sweep of +-400 is the full disk of 360.
        int disks = Q::BuildCount(2);
        q.PartialDisk(0, 2, 16, 2, 0, 360, false, Q::eNormalSmooth, Q::eFillSolid);
        q.PartialDisk(0, 3, 16, 2, 0, 400, false, Q::eNormalSmooth, Q::eFillSolid);
        q.PartialDisk(0, 3, 16, 2, 0, -400, false, Q::eNormalSmooth, Q::eFillSolid);
        q.DrawDisk(0, 1, 16, 2, false, Q::eNormalSmooth, Q::eFillSolid);
        EXPECT_EQ(Q::BuildCount(2), disks + 1);
        // The innermost loop is 16 triangles, and the second loop has two triangles for each
        // slice: 48 + 96 = 144.
        EXPECT_EQ(Q::DiskCache()->NumVerts(), 3 * 16 + 6 * 16 * 1);
        q.PartialDisk(0, 1, 16, 2, 0, 360, false, Q::eNormalSmooth, Q::eFillLine);
        EXPECT_EQ(Q::DiskCache()->NumVerts(), 2 * (3 * 16 + 16 * 2));  // 16 spokes
        q.PartialDisk(0, 1, 16, 2, 0, 90, false, Q::eNormalSmooth, Q::eFillLine);
        // A partial sweep does not close on itself, so its last edge needs a spoke of its own.
        EXPECT_EQ(Q::DiskCache()->NumVerts(), 2 * (3 * 16 + 17 * 2));  // 17 spokes
        // A sweep of -90 from 0 is the sector from -90 to 0: x <= 0.
        std::vector<float> fb(1 << 16);
        // With GL_2D a point takes three floats: token, x and y. The loop below therefore steps by
        // 3 and reads x at i + 1.
        glFeedbackBuffer(GLsizei(fb.size()), GL_2D, fb.data());
        glRenderMode(GL_FEEDBACK);
        q.PartialDisk(0, 5, 8, 1, 0, -90, false, Q::eNormalSmooth, Q::eFillPoint);
        int n = glRenderMode(GL_RENDER);
        // Without this check an empty or overflowed buffer would let the loop pass without testing
        // anything.
        ASSERT_GT(n, 0);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        // The view is symmetric, so x = 0 falls on the middle of the viewport.
        float centreX = viewport[0] + viewport[2] * 0.5f;
        for (int i = 0; i + 2 < n; i += 3) EXPECT_LE(fb[i + 1], centreX + 0.01f) << i;
        // An annulus comes from GLU; so do spheres when the cache is off, while
        // partial disks keep their cache.
        int built = Q::BuildCount(2);
        EXPECT_GT(VerticesDrawn([&] { q.DrawDisk(0.5f, 1, 16, 2, false, Q::eNormalSmooth, Q::eFillSolid); }), 0);
        EXPECT_EQ(Q::BuildCount(2), built);
        ogl::Quadric::UseCachedQuadric(false);
        int spheres = Q::BuildCount(0);
        EXPECT_GT(VerticesDrawn([&] { q.DrawSphere(1, 7, 5, false, Q::eNormalSmooth, Q::eFillSolid); }), 0);
        EXPECT_EQ(Q::BuildCount(0), spheres);
        q.PartialDisk(0, 1, 5, 1, 0, 90, false, Q::eNormalSmooth, Q::eFillSolid);
        EXPECT_EQ(Q::BuildCount(2), built + 1);
        // The switch is static, so it is turned back on for whatever uses quadrics next.
        ogl::Quadric::UseCachedQuadric(true);
        ogl::SetDefault();
    });
}
}  // namespace VertexDataTests
