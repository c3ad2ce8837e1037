/*
 * Turns shape parameters into vertices and draws them from buffer objects. A draw call limits and
 * checks its arguments, packs those that decide the geometry into a key and compares it with the
 * key its cache recorded; on a mismatch a build function makes a Geometry and Fill copies it to
 * the buffers, then DrawCache draws what they hold. A cache holds one build, so two spheres of
 * different slice counts drawn in turn rebuild it at both draws. Wire cylinders bypass the cache
 * in immediate mode, and the GLU route shares one quadric object.
 */
#include "gl/Quadric.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlState.h"

namespace OGL_KIV7_AVX {

namespace {

// The inverse of the public switch: UseCachedQuadric(true) stores false here.
bool sUseGlu = false;
GLUquadric* sQuadric = nullptr;
OglVboObjectArray* sCaches[3] = {nullptr, nullptr, nullptr};
int sBuilds[3] = {0, 0, 0};
// The values index sCaches and sBuilds and are the kind numbers BuildCount takes, so a new kind
// needs both arrays and the bound of 3 in BuildCount enlarged.
enum Kind { kSphere = 0, kCylinder = 1, kDisk = 2 };

// Created at the first GLU draw and kept, so the texture and orientation settings are made once.
GLUquadric* GluQuadric() {
    if (!sQuadric) {
        sQuadric = gluNewQuadric();
        gluQuadricTexture(sQuadric, GL_TRUE);
        gluQuadricOrientation(sQuadric, GLU_OUTSIDE);
    }
    return sQuadric;
}

OglVboObjectArray& Cache(Kind kind) {
    // Never destroyed: at unload no context of the toolkit is current, so the
    // buffers could not be deleted anyway.
    if (!sCaches[kind]) sCaches[kind] = new OglVboObjectArray;
    return *sCaches[kind];
}

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxTable = 239;

// The angle is narrowed to float first, so a full turn does not come out as exactly 0; the
// builders therefore copy the first table entry into the last instead of relying on the sine.
float Sin(double angle) { return std::sin(float(angle)); }
float Cos(double angle) { return std::cos(float(angle)); }

// The geometry of one build, filled into the cache's channels.
struct Geometry {
    std::vector<p3f> positions, normals;
    std::vector<p2f> texCoords;
    // Empty for geometry drawn straight from the vertex order; otherwise three entries per
    // triangle, indexing the vertex lists.
    std::vector<unsigned> indices;
    int primitive = GL_TRIANGLES;
    void Add(const p3f& p, const p3f& n, const p2f& t) {
        positions.push_back(p);
        normals.push_back(n);
        texCoords.push_back(t);
    }
};

// Allocates the cache's buffers and fills them, each channel recording the
// key.  Without the cache's context nothing is written and no key recorded.
void Fill(OglVboObjectArray& cache, const Geometry& g, const OglRenderKey& key) {
    const int count = int(g.positions.size());
    // Returning here or below leaves the vertex channel's key as it was, so the next draw still
    // sees a mismatch and tries again.
    if (!cache.AllocateVbo(count, VboWrite, true, true, false)) return;
    if (!g.indices.empty()) {
        if (!cache.AllocateVboIdx(int(g.indices.size()), g.primitive)) return;
    } else {
        // Called even without indices, to hand over the primitive type that DrawCache asks the
        // cache for.
        cache.AllocateVboIdx(0, g.primitive);
    }
    {
        // The braces end this access object's life before the next channel's is made.
        OglVboVertexAccess a(cache, key);
        if (a.Valid()) std::copy(g.positions.begin(), g.positions.end(), a.Data());
    }
    {
        OglVboNormalAccess a(cache, key);
        if (a.Valid()) std::copy(g.normals.begin(), g.normals.end(), a.Data());
    }
    {
        OglVboTextureAccess a(cache, key);
        if (a.Valid()) std::copy(g.texCoords.begin(), g.texCoords.end(), a.Data());
    }
    if (!g.indices.empty()) {
        OglVboIndexAccess a(cache, key);
        if (a.Valid()) std::copy(g.indices.begin(), g.indices.end(), a.Data());
    }
}

void DrawCache(OglVboObjectArray& cache, bool texture, Quadric::eFillMode fill) {
    // Without buffers in this context the arrays would point at address 0.
    if (!cache.IsInitialized(VboVertex)) return;
    if (!cache.BindVbo(texture)) return;
    // Points reuse the solid geometry: only the primitive is replaced, and the index list is
    // skipped so that stored vertices are drawn straight through. Corners stored more than once
    // land on the same spot.
    GLenum p = fill == Quadric::eFillPoint ? GLenum(GL_POINTS) : GLenum(cache.PrimitiveType());
    if (cache.NumTriElements() != 0 && p != GL_POINTS) {
        Need(_glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, cache.VboID(VboIndex));
        // With an index buffer bound, the null pointer is an offset of 0 into it; GL_UNSIGNED_INT
        // matches the element type of Geometry::indices.
        glDrawElements(p, cache.NumTriElements(), GL_UNSIGNED_INT, nullptr);
    } else {
        glDrawArrays(p, 0, cache.NumVerts());
    }
    cache.UnbindVbo();
}

bool Negative(float v) { return !(v >= 0); }  // below 0 or not a number

// ---------------------------------------------------------------- sphere
Geometry BuildSphere(int S, int T, Quadric::eNormalMode mode, bool wire) {
    // Sine and cosine tables for slice angles (a) and stack angles (b), the prefix n marking those
    // used for normals and h those taken half a step earlier. They have one entry more than there
    // are steps, so i + 1 and j + 1 stay in range in the loops below.
    std::vector<float> sa(S + 1), ca(S + 1), sb(T + 1), cb(T + 1), nsa(S + 1), nca(S + 1), nsb(T + 1), ncb(T + 1),
        hsa(S + 1), hca(S + 1), hsb(T + 1), hcb(T + 1);
    for (int i = 0; i <= S; ++i) {
        double a = 2 * kPi * i / S;
        sa[i] = nsa[i] = Sin(a);
        ca[i] = nca[i] = Cos(a);
        // Half a step before entry i: with S = 4, entry 1 lies at 45 degrees while sa[1] lies at
        // 90.
        double h = 2 * kPi * (i - 0.5) / S;
        hsa[i] = Sin(h);
        hca[i] = Cos(h);
    }
    // The last column must equal the first bit for bit, or rounding could leave a crack along the
    // seam.
    sa[S] = nsa[S] = sa[0];
    ca[S] = nca[S] = ca[0];
    hsa[S] = hsa[0];
    hca[S] = hca[0];
    for (int j = 0; j <= T; ++j) {
        double b = kPi * j / T;
        sb[j] = nsb[j] = Sin(b);
        cb[j] = ncb[j] = Cos(b);
        double h = kPi * (j - 0.5) / T;
        hsb[j] = Sin(h);
        hcb[j] = Cos(h);
    }
    // Exact zeros pull the first and last rows onto the z axis, so the poles are single points.
    // Row 0 is at z = 1, row T at z = -1.
    sb[0] = sb[T] = 0;
    auto P = [&](int i, int j) { return p3f(sb[j] * sa[i], sb[j] * ca[i], cb[j]); };
    auto N = [&](int i, int j) {
        return mode == Quadric::eNormalNone ? p3f() : p3f(nsb[j] * nsa[i], nsb[j] * nca[i], ncb[j]);
    };
    auto F = [&](int i, int j) { return p3f(hsb[j] * hsa[i], hsb[j] * hca[i], hcb[j]); };
    // u falls from 1 to 0 with the slice and v from 1 at the +z pole to 0 at the other. Column S
    // has the position of column 0 but u = 0 instead of 1, which is why it is stored separately.
    auto U = [&](int i, int j) { return p2f(1.0f - float(i) / float(S), 1.0f - float(j) / float(T)); };
    Geometry g;
    if (wire) {
        g.primitive = GL_LINES;
        // The rings of latitude; rows 0 and T are left out because they shrink to a point.
        for (int j = 1; j <= T - 1; ++j)
            for (int i = 0; i < S; ++i) {
                p3f n0 = mode == Quadric::eNormalFlat ? p3f(nsb[j] * hsa[i], nsb[j] * hca[i], ncb[j]) : N(i, j);
                p3f n1 = mode == Quadric::eNormalFlat ? n0 : N(i + 1, j);
                g.Add(P(i, j), n0, U(i, j));
                g.Add(P(i + 1, j), n1, U(i + 1, j));
            }
        // The meridians, one line per stack from pole to pole.
        for (int i = 0; i < S; ++i)
            for (int k = 0; k < T; ++k) {
                p3f n0 = mode == Quadric::eNormalFlat ? p3f(hsb[k] * nsa[i], hsb[k] * nca[i], hcb[k]) : N(i, k);
                p3f n1 = mode == Quadric::eNormalFlat ? n0 : N(i, k + 1);
                g.Add(P(i, k), n0, U(i, k));
                g.Add(P(i, k + 1), n1, U(i, k + 1));
            }
    } else if (mode == Quadric::eNormalSmooth) {
        g.primitive = GL_TRIANGLES;
        // A row of 2 * (S + 1) vertices per stack, the far edge (j + 1) at even places and the
        // near edge (j) at odd ones. Neighbouring slices share vertices, which works because a
        // smooth normal depends on the position alone.
        for (int j = 0; j < T; ++j)
            for (int i = 0; i <= S; ++i) {
                g.Add(P(i, j + 1), N(i, j + 1), U(i, j + 1));
                g.Add(P(i, j), N(i, j), U(i, j));
            }
        for (int j = 0; j < T; ++j)
            for (int i = 0; i < S; ++i) {
                // Start of slice i in row j: with S = 4, j = 1, i = 2 it is 14, giving triangles
                // 14, 15, 17 and 17, 16, 14. Both run counter-clockwise seen from outside. In the
                // rows at the poles one of the two has no area.
                unsigned v = unsigned(2 * ((S + 1) * j + i));
                for (unsigned d : {0u, 1u, 3u, 3u, 2u, 0u}) g.indices.push_back(v + d);
            }
    } else {
        // Four vertices of its own per quad, since its corners share one normal that the
        // neighbours do not have. At the table limit this is 4 * 239 * 239 = 228484 vertices, so
        // spheres need no check against kMaxVertices.
        g.primitive = GL_QUADS;
        for (int j = 0; j < T; ++j)
            for (int i = 0; i < S; ++i) {
                p3f n = mode == Quadric::eNormalFlat ? F(i, j + 1) : p3f();
                g.Add(P(i, j + 1), n, U(i, j + 1));
                g.Add(P(i, j), n, U(i, j));
                g.Add(P(i + 1, j), n, U(i + 1, j));
                g.Add(P(i + 1, j + 1), n, U(i + 1, j + 1));
            }
    }
    return g;
}

// ---------------------------------------------------------------- cylinder
struct CylinderTables {
    // s and c place the vertices, ns and nc are the smooth normals' x and y, fs and fc the flat
    // ones'.
    std::vector<float> s, c, ns, nc, fs, fc;
    float zNormal = 0;
};

CylinderTables CylinderTable(float base, float top, float height, int S) {
    CylinderTables t;
    t.s.resize(S + 1), t.c.resize(S + 1), t.ns.resize(S + 1), t.nc.resize(S + 1), t.fs.resize(S + 1),
        t.fc.resize(S + 1);
    // The slant length makes the normals unit length: for base 3, top 0 and height 4 it is 5, so z
    // is 0.6 and the sideways part 0.8. The caller must rule out a length of 0, which would divide
    // by zero.
    const float length = std::sqrt((base - top) * (base - top) + height * height);
    const float k = 1.0f / length;
    t.zNormal = k * (base - top);
    const float ratio = k * height;
    for (int i = 0; i < S; ++i) {
        // h lies half a slice back, so entry i + 1 of fs and fc faces the middle of slice i.
        double a = 2 * kPi * i / S, h = 2 * kPi * (i - 0.5) / S;
        t.s[i] = Sin(a);
        t.c[i] = Cos(a);
        t.ns[i] = ratio * Sin(a);
        t.nc[i] = ratio * Cos(a);
        t.fs[i] = ratio * Sin(h);
        t.fc[i] = ratio * Cos(h);
    }
    t.s[S] = t.s[0], t.c[S] = t.c[0], t.ns[S] = t.ns[0], t.nc[S] = t.nc[0], t.fs[S] = t.fs[0], t.fc[S] = t.fc[0];
    return t;
}

Geometry BuildCylinder(float base, float top, float height, int S, int T, Quadric::eNormalMode mode) {
    CylinderTables t = CylinderTable(base, top, height, S);
    auto normal = [&](int i) {
        if (mode == Quadric::eNormalFlat) return p3f(t.fs[i], t.fc[i], t.zNormal);
        if (mode == Quadric::eNormalSmooth) return p3f(t.ns[i], t.nc[i], t.zNormal);
        return p3f();
    };
    Geometry g;
    g.primitive = GL_QUADS;
    for (int j = 0; j < T; ++j) {
        // The upper edge of one band and the lower edge of the next come from the same expression,
        // so bands meet without gaps.
        const float zLow = float(j) * height / float(T), zHigh = float(j + 1) * height / float(T);
        // The radius runs linearly from base at z = 0 to top at z = height: for 2 and 1 with two
        // stacks the middle ring has 1.5.
        const float rLow = base - (float(j) / float(T)) * (base - top);
        const float rHigh = base - (float(j + 1) / float(T)) * (base - top);
        const float vLow = float(j) / float(T), vHigh = float(j + 1) / float(T);
        for (int i = 0; i < S; ++i) {
            const float u0 = 1.0f - float(i) / float(S), u1 = 1.0f - float(i + 1) / float(S);
            g.Add(p3f(rLow * t.s[i], rLow * t.c[i], zLow), normal(i), p2f(u0, vLow));
            g.Add(p3f(rHigh * t.s[i], rHigh * t.c[i], zHigh), normal(i), p2f(u0, vHigh));
            g.Add(p3f(rHigh * t.s[i + 1], rHigh * t.c[i + 1], zHigh), normal(i + 1), p2f(u1, vHigh));
            g.Add(p3f(rLow * t.s[i + 1], rLow * t.c[i + 1], zLow), normal(i + 1), p2f(u1, vLow));
        }
    }
    return g;
}

void DrawWireCylinder(float base, float top, float height, int S, int T, bool texture, Quadric::eNormalMode mode) {
    CylinderTables t = CylinderTable(base, top, height, S);
    for (int j = 1; j <= T - 1; ++j) {
        const float z = float(j) * height / float(T), r = base - (float(j) / float(T)) * (base - top);
        glBegin(GL_LINES);
        for (int i = 0; i < S; ++i)
            for (int e = 0; e < 2; ++e) {
                // Both ends of segment i; k reaches S, the entry that repeats the first and closes
                // the ring.
                int k = i + e;
                // With eNormalNone no normal is sent, so the vertices take GL's current one.
                if (mode == Quadric::eNormalFlat) glNormal3f(t.fs[k], t.fc[k], t.zNormal);
                else if (mode == Quadric::eNormalSmooth) glNormal3f(t.ns[k], t.nc[k], t.zNormal);
                if (texture) glTexCoord2f(1.0f - float(k) / float(S), float(j) / float(T));
                glVertex3f(r * t.s[k], r * t.c[k], z);
            }
        glEnd();
    }
}

// ---------------------------------------------------------------- disks
Geometry BuildDisk(float inner, int S, int L, float start, float sweep, bool full, bool wire) {
    std::vector<float> s(S + 1), c(S + 1);
    const double a0 = double(start * (1.0f / 180.0f)) * kPi;
    const double step = double(sweep) * kPi * (1.0 / 180.0);
    for (int i = 0; i <= S; ++i) {
        double a = a0 + step * i / S;
        s[i] = Sin(a);
        c[i] = Cos(a);
    }
    // Closes the seam exactly. A partial disk keeps its own last entry, since its two edges
    // differ.
    if (full) s[S] = s[0], c[S] = c[0];
    const float delta = 1.0f - inner;
    // Rings count inwards: R(0) is the rim at 1 and R(L) the inner radius.
    auto R = [&](int j) { return 1.0f - delta * float(j) / float(L); };
    const p3f n(0, 0, 1);
    auto point = [&](float r, int i) { return p3f(r * s[i], r * c[i], 0); };
    // Maps the unit square around the disk onto 0 to 1, so the image lies flat across it: the
    // centre gets (0.5, 0.5), and the rim at +x gets (1, 0.5).
    auto tex = [&](float r, int i) { return p2f(0.5f * r * s[i] + 0.5f, 0.5f * r * c[i] + 0.5f); };
    Geometry g;
    if (wire) {
        g.primitive = GL_LINES;
        // With no width between the radii the loops coincide and the spokes have no length, so one
        // ring is enough.
        if (inner == 1.0f) {
            for (int i = 0; i < S; ++i) {
                g.Add(point(1, i), n, p2f((s[i] + 1) * 0.5f, (c[i] + 1) * 0.5f));
                g.Add(point(1, i + 1), n, p2f((s[i + 1] + 1) * 0.5f, (c[i + 1] + 1) * 0.5f));
            }
            return g;
        }
        // A partial disk needs a spoke at both ends of its sweep; on a full one, spoke S would
        // repeat spoke 0.
        const int S2 = full ? S : S + 1;
        for (int j = 0; j <= L; ++j)
            for (int i = 0; i < S; ++i) {
                g.Add(point(R(j), i), n, tex(R(j), i));
                g.Add(point(R(j), i + 1), n, tex(R(j), i + 1));
            }
        for (int i = 0; i < S2; ++i)
            for (int k = 0; k < L; ++k) {
                g.Add(point(R(k), i), n, tex(R(k), i));
                g.Add(point(R(k + 1), i), n, tex(R(k + 1), i));
            }
        return g;
    }
    g.primitive = GL_TRIANGLES;
    int rings = L;
    // The innermost loop touches the centre, so one triangle per slice fills it. With L = 2 the
    // fan reaches out to 0.5 and one ring covers 0.5 to 1; with L = 1 the fan is the whole disk.
    if (inner == 0) {
        const float rf = R(L - 1);
        for (int i = 0; i < S; ++i) {
            g.Add(p3f(0, 0, 0), n, p2f(0.5f, 0.5f));
            g.Add(point(rf, i + 1), n, tex(rf, i + 1));
            g.Add(point(rf, i), n, tex(rf, i));
        }
        rings = L - 1;
    }
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < S; ++i) {
            const float ra = R(j), rb = R(j + 1);
            g.Add(point(ra, i), n, tex(ra, i));
            g.Add(point(rb, i), n, tex(rb, i));
            g.Add(point(rb, i + 1), n, tex(rb, i + 1));
            g.Add(point(ra, i), n, tex(ra, i));
            g.Add(point(rb, i + 1), n, tex(rb, i + 1));
            g.Add(point(ra, i + 1), n, tex(ra, i + 1));
        }
    return g;
}

// The largest vertex count a cache builds (well inside 32-bit counts).
constexpr long long kMaxVertices = 1LL << 26;

}  // namespace

const char* Quadric::Name() const { return RuntimeName(typeid(*this)); }

void Quadric::UseCachedQuadric(bool use) { sUseGlu = !use; }
bool Quadric::UsingCachedQuadric() { return !sUseGlu; }
OglVboObjectArray* Quadric::SphereCache() { return sCaches[kSphere]; }
OglVboObjectArray* Quadric::CylinderCache() { return sCaches[kCylinder]; }
OglVboObjectArray* Quadric::DiskCache() { return sCaches[kDisk]; }
// A kind outside 0 to 2 gives 0 instead of reading past the array.
int Quadric::BuildCount(int kind) { return kind >= 0 && kind < 3 ? sBuilds[kind] : 0; }

void Quadric::DrawSphere(float radius, int slices, int stacks, bool texture, eNormalMode normals,
                         eFillMode fill) const {
    // GLU gets the arguments as passed, before the limits below.
    if (sUseGlu) {
        gluSphere(GluQuadric(), radius, slices, stacks);
        return;
    }
    // Limited before the key is made, so 300 slices and 239 share one build.
    if (slices > kMaxTable) slices = kMaxTable;
    if (stacks > kMaxTable) stacks = kMaxTable;
    if (slices < 2 || stacks < 1 || Negative(radius)) return;
    // Unlisted values become eNormalNone, so they share its key and the builder meets just the
    // three modes.
    if (normals != eNormalSmooth && normals != eNormalFlat) normals = eNormalNone;
    const bool wire = fill == eFillLine;
    // Points and solid both give 0, so switching between them does not rebuild.
    int mode = int(normals), wireFlag = wire ? 1 : 0;
    // The radius is left out because Matrix::Scale applies it. The leading number must match the
    // count of addresses.
    OglRenderKey key(4, &slices, &stacks, &mode, &wireFlag);
    OglVboObjectArray& cache = Cache(kSphere);
    if (cache.DataID(VboVertex) != key) {
        // Counted before Fill, so a build that cannot allocate its buffers counts as well.
        ++sBuilds[kSphere];
        Fill(cache, BuildSphere(slices, stacks, normals, wire), key);
    }
    PushModelMatrix model;
    Matrix::Scale(radius, radius, radius);
    DrawCache(cache, texture, fill);
}

void Quadric::DrawCylinder(float baseRadius, float topRadius, float height, int slices, int stacks, bool texture,
                           eNormalMode normals, eFillMode fill) const {
    if (sUseGlu) {
        gluCylinder(GluQuadric(), baseRadius, topRadius, height, slices, stacks);
        return;
    }
    if (slices > kMaxTable) slices = kMaxTable;
    if (slices < 2 || stacks < 1 || Negative(baseRadius) || Negative(topRadius) || Negative(height)) return;
    const float length = std::sqrt((baseRadius - topRadius) * (baseRadius - topRadius) + height * height);
    // Equal radii with height 0 leave no surface, and CylinderTable would divide by this length.
    if (length == 0) return;
    // BuildCylinder makes 4 vertices per slice and stack. At 239 slices the limit allows 70197
    // stacks. The 64-bit product cannot overflow, because slices is already limited.
    if (4LL * slices * stacks > kMaxVertices) return;  // beyond what a buffer here holds
    if (normals != eNormalSmooth && normals != eNormalFlat) normals = eNormalNone;
    if (fill == eFillLine) {
        DrawWireCylinder(baseRadius, topRadius, height, slices, stacks, texture, normals);
        return;
    }
    int mode = int(normals), wireFlag = 0;
    // Radii and height belong to the key, as the cylinder is stored at its real size: its normals
    // depend on their proportions, so one scale factor at draw time would not do.
    OglRenderKey key(7, &baseRadius, &topRadius, &height, &slices, &stacks, &mode, &wireFlag);
    OglVboObjectArray& cache = Cache(kCylinder);
    if (cache.DataID(VboVertex) != key) {
        ++sBuilds[kCylinder];
        Fill(cache, BuildCylinder(baseRadius, topRadius, height, slices, stacks, normals), key);
    }
    DrawCache(cache, texture, fill);
}

void Quadric::DrawDisk(float innerRadius, float outerRadius, int slices, int loops, bool texture,
                       eNormalMode normals, eFillMode fill) const {
    // An inner radius that is negative or not a number fails this test and is refused in
    // PartialDisk.
    if (innerRadius > 0 || sUseGlu) {
        gluDisk(GluQuadric(), innerRadius, outerRadius, slices, loops);
        return;
    }
    PartialDisk(innerRadius, outerRadius, slices, loops, 0, 360, texture, normals, fill);
}

void Quadric::PartialDisk(float innerRadius, float outerRadius, int slices, int loops, float startAngle,
                          float sweepAngle, bool texture, eNormalMode, eFillMode fill) const {
    if (slices > kMaxTable) slices = kMaxTable;
    // The outer radius must be above 0 because it divides the inner one below; written as a
    // negated test, this also refuses a value that is not a number.
    if (slices < 2 || loops < 1 || !(outerRadius > 0) || Negative(innerRadius) || innerRadius > outerRadius) return;
    if (std::isnan(startAngle) || std::isnan(sweepAngle)) return;
    // The solid build makes at most 6 vertices per slice and loop and the wire build at most 7, so
    // 12 covers both.
    if (12LL * slices * loops > kMaxVertices) return;
    if (sweepAngle < -360) sweepAngle = 360;
    if (sweepAngle > 360) sweepAngle = 360;
    // A negative sweep becomes the same sector swept forwards, which keeps the triangles facing
    // +z: start 90, sweep -30 becomes start 60, sweep 30.
    if (sweepAngle < 0) {
        startAngle += sweepAngle;
        sweepAngle = -sweepAngle;
    }
    // The exact comparison holds because larger sweeps were set to 360 above and DrawDisk passes
    // 360.
    const bool full = sweepAngle == 360;
    const bool wire = fill == eFillLine;
    // The unit-size geometry takes the inner radius relative to the outer one,
    // so the drawn annulus has the radii asked for.
    float inner = innerRadius / outerRadius;
    int wireFlag = wire ? 1 : 0;
    // The ratio stands in for both radii, so disks of 1 in 4 and 2 in 8 share a build at 0.25. The
    // normal mode is absent since the normals are +z in all modes.
    OglRenderKey key(6, &inner, &slices, &loops, &startAngle, &sweepAngle, &wireFlag);
    OglVboObjectArray& cache = Cache(kDisk);
    if (cache.DataID(VboVertex) != key) {
        ++sBuilds[kDisk];
        Fill(cache, BuildDisk(inner, slices, loops, startAngle, sweepAngle, full, wire), key);
    }
    PushModelMatrix model;
    Matrix::Scale(outerRadius, outerRadius, outerRadius);
    DrawCache(cache, texture, fill);
}

}  // namespace OGL_KIV7_AVX
