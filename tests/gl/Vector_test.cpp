/*
 * Pins the numeric behaviour of the vector, matrix, Euler and region types with values worked out
 * by hand. The tests build small operands, run an operation and compare through the types' own
 * comparisons, or float by float where exactness matters. The matrix tests also fix the layout of
 * the array e, where a translation sits in 12 to 14 or in 3, 7 and 11 depending on the operation
 * that put it there. A default matrix is the identity, which the inverse and push tests rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "gl/Region.h"
#include "gl/Vector.h"

namespace VectorTests {

namespace ogl = OGL_KIV7_AVX;
using ogl::m33f;
using ogl::m44f;
using ogl::p2f;
using ogl::p3f;
using ogl::p4f;

TEST(GlVector, EqualityAndIndexing) {
    // The tolerance of == lies between 0.00005 and 0.0002. A NaN component also passes as equal,
    // so this comparison cannot be used to detect NaN.
    EXPECT_TRUE(p2f(1, 2) == p2f(1.00005f, 2));
    EXPECT_FALSE(p2f(1, 2) == p2f(1.0002f, 2));
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(p2f(1, 2) == p2f(nan, 2));
    // An index past the last component gives x. It does not wrap: 7 modulo 3 is 1, which would
    // give 2.
    EXPECT_FLOAT_EQ(p2f(1, 2)[2], 1);
    EXPECT_FLOAT_EQ(p3f(1, 2, 3)[7], 1);
    EXPECT_FLOAT_EQ(p3f(1, 2, 3)[2], 3);
    EXPECT_TRUE(p3f(1, 2, 3).equal(p3f(1.05f, 2, 3), 0.1f));
    EXPECT_FALSE(p4f(1, 2, 3, 4).equal(p4f(1, 2, 3, 4.2f), 0.1f));
    p4f w;
    EXPECT_EQ(w.w, 1.0f);
}

TEST(GlVector, Geometry) {
    EXPECT_FLOAT_EQ(p3f(1, 0, 0).deg(p3f(0, 1, 0)), 90.0f);
    // Rounding can push the cosine of two equal vectors just above 1, where acos gives NaN, so an
    // exact 0 is demanded. A zero-length operand gives 0 as well.
    EXPECT_EQ(p3f(0.3f, 0.3f, 0.3f).rad(p3f(0.3f, 0.3f, 0.3f)), 0.0f);
    EXPECT_EQ(p3f(1, 2, 3).rad(p3f(0, 0, 0)), 0.0f);
    p3f a(0.5f, 2, -1), b(0.5f, 2, -1);
    // With 0.7 all three components are replaced, even y, which was above the limit. With 0.3
    // nothing changes although z is -1, so a low z alone does not trigger the clamp.
    EXPECT_EQ(a.lowUniClamp(0.7f), p3f(0.7f, 0.7f, 0.7f));
    EXPECT_EQ(b.lowUniClamp(0.3f), p3f(0.5f, 2, -1));
    p3f c(-1, 0.5f, std::numeric_limits<float>::quiet_NaN());
    c.UnitClamp();
    // Checked as plain floats because a NaN left in z would fail here, while a tolerant == may let
    // it pass.
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.5f);
    EXPECT_EQ(c.z, 0.0f);
    EXPECT_EQ(p3f(1, 0, 0).cross(p3f(0, 1, 0)), p3f(0, 0, 1));
    // The cross product is (0, 0, 6); rotax returns it at unit length.
    EXPECT_EQ(p3f(2, 0, 0).rotax(p3f(0, 3, 0)), p3f(0, 0, 1));
    EXPECT_EQ(p3f(1, -1, 0).compress(2), p3f(2, 0, 1));
    EXPECT_EQ(p4f(2, 4, 6, 2).operator p3f(), p3f(1, 2, 3));  // the conversion divides by w
    EXPECT_EQ(p4f(2, 4, 6, 2).operator p2f(), p2f(1, 2));
    // Construction from a p4f copies x, y and z and drops w, unlike the conversion operators
    // called by name above.
    EXPECT_EQ(p3f(p4f(2, 4, 6, 2)), p3f(2, 4, 6));
    EXPECT_EQ(p3f(1, 2, 3) / 2.0, p3f(0.5f, 1, 1.5f));
    EXPECT_EQ(p2f(6, 8) / p2f(2, 4), p2f(3, 2));
    EXPECT_EQ(p3f(1, 2, 3).minimum(p3f(0, 5, 3)), p3f(0, 2, 3));
    EXPECT_EQ(p3f(1, 1, 1) * m33f::scale(2, 3, 4), p3f(2, 3, 4));
    std::ostringstream os;
    os << p3f(1, 2.5f, -3) << p2f(0, 1);
    EXPECT_EQ(os.str(), "(1,2.5,-3)(0,1)");
}

TEST(GlMatrix, ConstructionAndTransforms) {
    m44f m(m33f::scale(2, 3, 4), p3f(5, 6, 7));
    float src[3] = {1, 1, 1}, dst[3];
    m.transform3f(src, dst);
    // The sums are 2 * 1 + 5, 3 * 1 + 6 and 4 * 1 + 7. Elements 12 to 14 stay 0, so this
    // constructor does not use the layout that translate() does.
    EXPECT_FLOAT_EQ(dst[0], 7);
    EXPECT_FLOAT_EQ(dst[1], 9);
    EXPECT_FLOAT_EQ(dst[2], 11);
    EXPECT_EQ(m.e[12], 0);
    EXPECT_EQ(m.e[13], 0);
    EXPECT_EQ(m.e[14], 0);

    // The + operator adds to the last four elements, including 1 to e[15], while += below adds to
    // elements 3, 7 and 11. The two are not interchangeable.
    m44f plus = m44f() + p3f(1, 2, 3);
    EXPECT_EQ(plus.e[12], 1);
    EXPECT_EQ(plus.e[13], 2);
    EXPECT_EQ(plus.e[14], 3);
    EXPECT_EQ(plus.e[15], 2);
    m44f acc;
    acc += p3f(1, 2, 3);
    EXPECT_EQ(acc.e[3], 1);
    EXPECT_EQ(acc.e[7], 2);
    EXPECT_EQ(acc.e[11], 3);

    m44f o = m44f::ortho(-1, 3, -2, 6, 1, 5);
    // e[10] is 2 / (5 - 1) and e[14] is -(5 + 1) / (5 - 1). The scale is positive, where glOrtho
    // has it negative, so depth grows with positive z.
    EXPECT_FLOAT_EQ(o.e[10], 0.5f);
    EXPECT_FLOAT_EQ(o.e[14], -1.5f);
    m44f unit = m44f::ortho(-1, 1, -1, 1, 1, 3);
    // depth of (0, 0, z, 1) in OpenGL reading: e10 z + e14
    EXPECT_FLOAT_EQ(unit.e[10] * 1 + unit.e[14], -1.0f);
    EXPECT_FLOAT_EQ(unit.e[10] * 3 + unit.e[14], 1.0f);
    m44f f = m44f::frustum(-1, 3, -2, 6, 1, 5);
    // Column by column as in glFrustum: 2 / 4 and 2 / 8 on the diagonal, 2 / 4 and 4 / 8 for the
    // off-centre window, -6 / 4 and -10 / 4 for depth.
    const float expect[16] = {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0.5f, 0.5f, -1.5f, -1, 0, 0, -2.5f, 0};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(f.e[i], expect[i]) << i;

    // OpenGL product: translate then scale maps x to 2x + 1.
    m44f ts = m44f::translate(p3f(1, 0, 0)) * m44f(m33f::scale(2.0f));
    EXPECT_FLOAT_EQ(ts.e[0], 2);
    // In the opposite order the scale would also double the translation, giving 2.
    EXPECT_FLOAT_EQ(ts.e[12], 1);
    EXPECT_EQ(ts.transpose().transpose(), ts);
    float* t = ts.transposef();
    EXPECT_FLOAT_EQ(t[3], 1);
}

TEST(GlMatrix, Inverses) {
    // The elements 0, 3 and 6 are zero, so the matrix is singular, and inverse() hands it back
    // unchanged. The 4x4 version below answers a zero matrix with 1e9 on the diagonal instead.
    m33f self(0, 1, 2, 0, 3, 4, 0, 5, 6);
    EXPECT_TRUE(self.inverse().equal(self, 1e-7f));
    m44f zero;
    for (float& v : zero.e) v = 0;
    m44f zi = zero.inverse();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(zi.e[i], (i % 5 == 0) ? 1e9f : 0.0f) << i;
    // A permutation needs row swaps and inverts exactly.
    m44f perm(p4f(0, 1, 0, 0), p4f(0, 0, 1, 0), p4f(1, 0, 0, 0), p4f(0, 0, 0, 1));
    EXPECT_TRUE((perm * perm.inverse()).equal(m44f(), 1e-7f));
    m33f p3(0, 0, 1, 1, 0, 0, 0, 1, 0);
    EXPECT_TRUE((p3 * p3.inverse()).equal(m33f(), 1e-7f));
    p3f axis(1, 2, 3);
    m44f general = m44f::translate(p3f(3, -2, 5)) * m44f(m33f::axangle(axis, 40)) * m44f(m33f::scale(2, 0.5f, 3));
    EXPECT_TRUE((general * general.inverse()).equal(m44f(), 1e-5f));
    m33f n = m44f(m33f::scale(2, 4, 8)).normal_matrix();
    EXPECT_FLOAT_EQ(n.e[0], 0.5f);
    EXPECT_FLOAT_EQ(n.e[8], 0.125f);
}

TEST(GlMatrix, PushesAndPrinting) {
    m44f m;
    {
        ogl::PushMatrix44 push(m);
        m = m44f::translate(p3f(1, 2, 3));
    }
    EXPECT_EQ(m, m44f());
    m33f s = m33f::scale(2.0f);
    {
        // Destructors run in reverse order: inner restores the scale of 3, then outer the scale of
        // 2.
        ogl::PushMatrix33 outer(s);
        s = m33f::scale(3.0f);
        ogl::PushMatrix33 inner(s);
        s = m33f::scale(4.0f);
    }
    EXPECT_TRUE(s.equal(m33f::scale(2.0f), 1e-7f));
    EXPECT_EQ(&ogl::OglModelMatrix(), &ogl::OglModelMatrix());
    EXPECT_EQ(ogl::OglProjectionMatrix(), m44f());

    m33f id;
    testing::internal::CaptureStdout();
    ogl::printMatrix("M", id);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nM\n\t1.00 \t0.00 \t0.00\n\t0.00 \t1.00 \t0.00\n\t0.00 \t0.00 \t1.00\n");
}

TEST(GlEuler, RoundTripsEveryOrder) {
    for (int order = 0; order < 6; ++order) {
        auto o = static_cast<ogl::RotationOrder>(order);
        m33f m = m33f::angle(17, 29, 41, o);
        p3f zero(0, 0, 0), far(360, 0, -360), near350(350, 0, 0);
        EXPECT_TRUE(m.to_closest_euler(zero, o).equal(p3f(17, 29, 41), 1e-3f))
            << order << " " << m.to_closest_euler(zero, o);
        // Whole turns are added to land nearest the reference: 17 + 360 is 377 and 41 - 360 is
        // -319.
        EXPECT_TRUE(m.to_closest_euler(far, o).equal(p3f(377, 29, -319), 1e-3f))
            << order << " " << m.to_closest_euler(far, o);
        m33f ten = m33f::angle(10, 0, 0, o);
        EXPECT_TRUE(ten.to_closest_euler(near350, o).equal(p3f(370, 0, 0), 1e-3f))
            << order << " " << ten.to_closest_euler(near350, o);
        // Round trips through the matrix for a spread of angles.
        for (p3f angles : {p3f(120, 45, 300), p3f(5, 80, 10), p3f(200, 10, 95), p3f(0, 0, 30)}) {
            // Matrices are compared, not angles, because different triples can describe the same
            // rotation.
            m33f r = m33f::angle(angles, o);
            p3f got = r.to_closest_euler(angles, o);
            EXPECT_TRUE(m33f::angle(got, o).equal(r, 1e-4f)) << order << " " << angles << " -> " << got;
        }
    }
    m33f y90 = m33f::angle(0, 90, 0, ogl::XYZ);
    EXPECT_NEAR(y90.e[2], -1, 1e-6);
    EXPECT_NEAR(y90.e[6], 1, 1e-6);
    // An order outside 0 to 5 gives the identity whatever the angles.
    EXPECT_TRUE(m33f::angle(10, 20, 30, static_cast<ogl::RotationOrder>(6)).equal(m33f(), 1e-7f));
}

TEST(GlEuler, WrappingAndDistances) {
    // Differences are wrapped to the short way round: 10, 10 and 170, so 100 + 100 + 28900.
    EXPECT_FLOAT_EQ(p3f(0, 0, 0).euler_distance_sq(p3f(350, 10, 190)), 29100);
    // clamp_deg() wraps in place and returns the turns taken off, so -30 becomes 330 with -360. As
    // a float the last literal is exactly 360, hence 0 with 360.
    p3f v(-30, 725, 359.99999f);
    p3f turns = v.clamp_deg();
    EXPECT_EQ(v, p3f(330, 5, 0));
    EXPECT_EQ(turns, p3f(-360, 720, 360));
    float a = -720;
    ogl::WrapDegrees(a);
    EXPECT_EQ(a, 0);
    float b = 89.99995f;
    ogl::WrapDegrees(b);
    EXPECT_EQ(b, 90);
    EXPECT_EQ(ogl::WrapRadians(-1.5707964f), 4.712389f);
    EXPECT_EQ(ogl::WrapRadians(std::numeric_limits<float>::quiet_NaN()), 0.0f);  // terminates
    // At this size adding a full turn leaves the float unchanged, so wrapping by repeated addition
    // would never end.
    EXPECT_GE(ogl::WrapRadians(-1e30f), 0.0f);                                       // terminates
    EXPECT_EQ(p3f(10, 0, 0).closest_deg_octave(p3f(350, 0, 0)), p3f(370, 0, 0));
}

TEST(GlRegion, Rectangles) {
    using ogl::Region;
    EXPECT_TRUE((Region(0, 0, 10, 10) | Region(5, 5, 10, 10)) == Region(0, 0, 15, 15));
    // The far edge is 3 + 1 = 4, and 4 - (-5) gives 9.
    EXPECT_TRUE((Region(-5, -5, 2, 2) | Region(3, 3, 1, 1)) == Region(-5, -5, 9, 9));
    EXPECT_TRUE((Region(0, 0, 10, 10) & Region(10, 0, 5, 5)) == Region());
    EXPECT_TRUE((Region(-5, -5, 10, 10) & Region(-3, -3, 2, 2)) == Region(-3, -3, 2, 2));
    EXPECT_TRUE((Region(5, 5, 10, 10) | p2f(0, 0)) == Region(0, 0, 15, 15));
    // The default region adds nothing of its own to a union. Coordinates are cut toward zero, so
    // -2.2 gives -2, and a width of 0 is still valid here.
    Region point = Region() | p2f(3.7f, -2.2f);
    EXPECT_EQ(point.x, 3);
    EXPECT_EQ(point.y, -2);
    EXPECT_EQ(point.width, 0u);
    EXPECT_TRUE(point.IsValid());
    Region r(0, 0, 10, 10);
    EXPECT_TRUE(r.IsInRange(p2f(0, 0)));
    EXPECT_TRUE(r.IsInRange(p2f(9.99f, 9.99f)));
    // The far edges are exclusive: 0 is inside and 10 is not.
    EXPECT_FALSE(r.IsInRange(p2f(10, 5)));
    EXPECT_FALSE(r.IsInRange(p2f(-0.01f, 5)));
    EXPECT_FALSE(r.IsInRange(p2f(5, 10)));
    EXPECT_FALSE(Region().IsInRange(p2f(0, 0)));
    // Edges are scaled and rounded down, not sizes: 1 and 4 become 0 and 2, so the width is 2.
    // With negative edges, -3 and 2 become -2 and 1.
    EXPECT_TRUE(Region(1, 1, 3, 3).Scale(0.5f, 0.5f) == Region(0, 0, 2, 2));
    EXPECT_TRUE(Region(0, 0, 3, 3).Scale(0.5f, 0.5f) == Region(0, 0, 1, 1));
    EXPECT_TRUE(Region(-3, -3, 5, 5).Scale(0.5f, 0.5f) == Region(-2, -2, 3, 3));
    Region tiny = Region(1, 1, 1, 1).Scale(0.25f, 0.25f);
    EXPECT_TRUE(tiny == Region(0, 0, 0, 0));
    EXPECT_FALSE(tiny.IsValid());
    EXPECT_TRUE(r.Grow(3, 1) == Region(-3, -1, 16, 12));
    EXPECT_TRUE(Region(2, 3, 4, 5).Flip(100) == Region(2, 92, 4, 5));
    EXPECT_TRUE(Region(2, 3, 4, 5).Offset(1, -1) == Region(3, 2, 4, 5));
    // A shrink beyond half the size clamps at zero and is invalid.
    Region shrunk = r.Grow(-8, 0);
    // 10 - 2 * 8 is -6, which an unsigned width would otherwise hold as a huge number.
    EXPECT_EQ(shrunk.width, 0u);
    EXPECT_EQ(shrunk.height, 10u);
    EXPECT_FALSE(shrunk.IsValid());
    Region acc;
    acc |= Region(1, 1, 2, 2);
    EXPECT_TRUE(acc == Region(1, 1, 2, 2));
    std::ostringstream os;
    os << Region(3, 4, 10, 20);
    EXPECT_EQ(os.str(), "3,4 10,20");
}

TEST(GlRegion, Boxes) {
    using ogl::Region;
    using ogl::Region3d;
    Region3d unit(p3f(0, 0, 0), p3f(1, 1, 1));
    // A negative amount grows the box just as a positive one does, unlike Region::Grow, where it
    // shrinks.
    Region3d grown = unit.Grow(p3f(0.5f, -0.25f, 0));
    EXPECT_EQ(grown.GetMinimum(), p3f(-0.5f, -0.25f, 0));
    EXPECT_EQ(grown.GetMaximum(), p3f(1.5f, 1.25f, 1));
    // The minimum is rounded down and the maximum up, so the rectangle covers the box: x from -2
    // to 4, y from 0 to 4. The z range is dropped.
    EXPECT_TRUE(Region(Region3d(p3f(-1.5f, 0.2f, 7), p3f(3.2f, 4.0f, 9))) == Region(-2, 0, 6, 4));
    EXPECT_TRUE(Region(Region3d(p3f(1.2f, 0.2f, 0), p3f(1.7f, 0.4f, 0))) == Region(1, 0, 1, 1));
    Region flat = Region3d(p3f(1, 0, 0), p3f(1, 5, 0));
    EXPECT_EQ(flat.width, 0u);
    EXPECT_FALSE(flat.IsValid());
    // Boxes that share only a face intersect in a valid box of zero thickness, while rectangles
    // that share an edge give an empty region.
    Region3d touch = unit & Region3d(p3f(1, 0, 0), p3f(2, 1, 1));
    EXPECT_TRUE(touch.IsValid());
    EXPECT_EQ(touch.GetMinimum(), p3f(1, 0, 0));
    EXPECT_EQ(touch.GetMaximum(), p3f(1, 1, 1));
    EXPECT_FALSE((unit & Region3d(p3f(2, 0, 0), p3f(3, 1, 1))).IsValid());
    Region3d single = Region3d() | p3f(5, 6, 7);
    EXPECT_TRUE(single.IsValid());
    EXPECT_EQ(single.GetMinimum(), p3f(5, 6, 7));
    EXPECT_EQ(single.GetMaximum(), p3f(5, 6, 7));
    std::ostringstream os;
    os << single;
    EXPECT_EQ(os.str(), "(5,6,7) (5,6,7) 1");
}
}  // namespace VectorTests
