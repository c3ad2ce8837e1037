// Small immediate-mode drawing tools: Object (a primitive for a scope),
// ObjectArray (a fixed-capacity client-side vertex list drawn with one call,
// by default when it is destroyed), PushArrays (the client array state and
// the current colour saved for a scope) and IndexVertices (indexed vertices
// from three attribute lists).  They use the GL context current on the
// calling thread (the GL worker's).
#pragma once
#include <GL/gl.h>

#include <memory>
#include <vector>

#include "common/KIV7_AVX.h"
#include "gl/GlState.h"
#include "gl/Resource.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API Object {
public:
    // The normal (0, 0, 1), then glBegin(mode).
    explicit Object(unsigned mode);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) { return *this; }
    static const p3f& Normal();
};

class KIV7_AVX_API PushArrays {
public:
    explicit PushArrays(bool textureCoords = false, bool normals = false, bool colors = false);
    ~PushArrays();
    PushArrays(const PushArrays&) = delete;
    PushArrays& operator=(const PushArrays&) = default;

private:
    Color fSaved;
    bool fActive = true;
};

class KIV7_AVX_API ObjectArray : public Resource {
public:
    ObjectArray(unsigned mode, int capacity);
    // Draws when still armed, then frees the storage.
    ~ObjectArray() override;

    // Adds a vertex with the current texture coordinate, normal and colour;
    // a vertex past the capacity is ignored.
    void Vertex(const p3f& position);
    void Vertex(const p3f& position, const p2f& texCoord) {
        TexCoord(texCoord);
        Vertex(position);
    }
    void TexCoord(const p2f& t) {
        fTexCoord = t;
        fHasTexCoords = true;
    }
    void Normal(const p3f& n) {
        fNormal = n;
        fHasNormals = true;
    }
    void Color(const OGL_KIV7_AVX::Color& c) {
        fColor = c;
        fHasColors = true;
    }
    void MustDraw(bool draw) { fMustDraw = draw; }
    bool IsArmed() const { return fMustDraw; }
    int Count() const { return fCount; }
    int Capacity() const { return fCapacity; }

    // One glDrawArrays of the vertices added (the count stays).
    void Draw();
    // Fresh storage of the same capacity, empty and disarmed.
    void Initialize();

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

private:
    void Allocate();
    void Release();

    unsigned fMode;
    bool fMustDraw = true;
    int fCount = 0;
    int fCapacity;
    std::unique_ptr<p3f[]> fPositions;
    bool fHasTexCoords = false;
    p2f fTexCoord{0, 0};
    std::unique_ptr<p2f[]> fTexCoords;
    bool fHasNormals = false;
    p3f fNormal{0, 0, 1};
    std::unique_ptr<p3f[]> fNormals;
    bool fHasColors = false;
    OGL_KIV7_AVX::Color fColor = Color::White;
    std::unique_ptr<OGL_KIV7_AVX::Color[]> fColors;
};

// Draws count indexed vertices (at most 1024) from first: position, normal
// and texture coordinate of each through the index list.  Indices outside the
// lists, and positions outside the index list, are skipped.
KIV7_AVX_API void IndexVertices(unsigned mode, std::vector<p3f>& positions, std::vector<p3f>& normals,
                                std::vector<p3f>& texCoords, std::vector<int>& indices, int first, int count);

}  // namespace OGL_KIV7_AVX
