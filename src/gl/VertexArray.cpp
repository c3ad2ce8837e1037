/*
 * Draws vertices in two ways: between glBegin and glEnd for the lifetime of an Object, or
 * collected in the parallel arrays of an ObjectArray and sent in one call. Vertex copies the
 * current attributes into the next slot, and Draw points GL at the arrays inside a PushArrays
 * scope that restores the client state afterwards. An armed ObjectArray draws from its destructor,
 * so the GL context must still be current there.
 */
#include "gl/VertexArray.h"

namespace OGL_KIV7_AVX {

const p3f& Object::Normal() {
    static const p3f sNormal(0, 0, 1);
    return sNormal;
}

Object::Object(unsigned mode) {
    glNormal3fv(Normal());
    glBegin(mode);
}

Object::~Object() { glEnd(); }

PushArrays::PushArrays(bool textureCoords, bool normals, bool colors) : fSaved(Color::sCurrentColor) {
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    auto set = [](GLenum array, bool on) {
        if (on) glEnableClientState(array);
        else glDisableClientState(array);
    };
    set(GL_TEXTURE_COORD_ARRAY, textureCoords);
    set(GL_NORMAL_ARRAY, normals);
    set(GL_COLOR_ARRAY, colors);
}

PushArrays::~PushArrays() {
    glPopClientAttrib();
    // Drawing with a colour array leaves GL's current colour undefined, and popping the client
    // attributes does not restore it, so it is applied again.
    if (fActive) fSaved.Apply();
    fActive = false;
}

ObjectArray::ObjectArray(unsigned mode, int capacity) : fMode(mode), fCapacity(capacity < 0 ? 0 : capacity) {
    Allocate();
}

void ObjectArray::Allocate() {
    if (fCapacity == 0) return;
    fPositions.reset(new p3f[fCapacity]);
    fTexCoords.reset(new p2f[fCapacity]);
    fNormals.reset(new p3f[fCapacity]);
    fColors.reset(new OGL_KIV7_AVX::Color[fCapacity]);
}

ObjectArray::~ObjectArray() {
    if (fMustDraw) Draw();
}

void ObjectArray::Vertex(const p3f& position) {
    // After Finalize, or with capacity 0, there is no storage and the vertex is dropped.
    if (fCount >= fCapacity || !fPositions) return;
    fPositions[fCount] = position;
    fTexCoords[fCount] = fTexCoord;
    fNormals[fCount] = fNormal;
    fColors[fCount] = fColor;
    ++fCount;
}

void ObjectArray::Draw() {
    if (fCount > 0) {
        // Without a normal array this one normal holds for the whole draw.
        glNormal3fv(fNormal);
        PushArrays arrays(fHasTexCoords, fHasNormals, fHasColors);
        // The strides are the packed sizes of the elements: 12 bytes for three floats, 8 for two,
        // 16 for four.
        glVertexPointer(3, GL_FLOAT, 12, fPositions.get());
        if (fHasTexCoords) glTexCoordPointer(2, GL_FLOAT, 8, fTexCoords.get());
        if (fHasNormals) glNormalPointer(GL_FLOAT, 12, fNormals.get());
        if (fHasColors) glColorPointer(4, GL_FLOAT, 16, fColors.get());
        glDrawArrays(fMode, 0, fCount);
    }
    fMustDraw = false;
}

void ObjectArray::Release() {
    fPositions.reset();
    fTexCoords.reset();
    fNormals.reset();
    fColors.reset();
}

// The attribute flags and current values survive; drawing now takes a Draw call or MustDraw(true).
void ObjectArray::Initialize() {
    Release();
    Allocate();
    fCount = 0;
    fMustDraw = false;
}

void ObjectArray::Finalize() {
    Release();
    fMustDraw = false;
    fCapacity = 0;
    fCount = 0;
}

const char* ObjectArray::Name() const { return RuntimeName(typeid(*this)); }

void IndexVertices(unsigned mode, std::vector<p3f>& positions, std::vector<p3f>& normals, std::vector<p3f>& texCoords,
                   std::vector<int>& indices, int first, int count) {
    ObjectArray array(mode, 1024);
    for (int i = first; i < first + count; ++i) {
        if (i < 0 || std::size_t(i) >= indices.size()) continue;
        int k = indices[std::size_t(i)];
        if (k < 0 || std::size_t(k) >= positions.size() || std::size_t(k) >= normals.size() ||
            std::size_t(k) >= texCoords.size())
            continue;
        // Attributes go first because Vertex stores whatever is current.
        array.Normal(normals[std::size_t(k)]);
        array.TexCoord(p2f(texCoords[std::size_t(k)].x, texCoords[std::size_t(k)].y));
        array.Vertex(positions[std::size_t(k)]);
    }
}

}  // namespace OGL_KIV7_AVX
