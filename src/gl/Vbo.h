// Geometry kept on the card in GL buffer objects.  OglVboObjectArray owns up
// to five buffers for one piece of geometry (positions, normals, texture
// coordinates, colours, indices), bound to the first GL context that is
// current when it checks, and works only while that context is current.
// OglVboAccess and its channel classes map one buffer for a scope and record
// the content key of what the caller writes, so a later caller can compare
// keys and skip refilling.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include "common/KIV7_AVX.h"
#include "gl/RenderKey.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

enum VboDataEnum { VboVertex = 0, VboNormal = 1, VboTexture = 2, VboColor = 3, VboIndex = 4 };
enum VboModeEnum { VboRead = 0, VboWrite = 1, VboReadWrite = 2 };

class KIV7_AVX_API OglVboObjectArray {
public:
    OglVboObjectArray() = default;
    // Deletes the buffers when the owning context is current; elsewhere they
    // are left in their context.
    virtual ~OglVboObjectArray();
    OglVboObjectArray(const OglVboObjectArray&) = delete;
    OglVboObjectArray& operator=(const OglVboObjectArray&) = delete;

    // Fresh storage for numVerts vertices in the channels asked for (the
    // others released); false, with every buffer released, when one cannot be
    // made, and false without the owning context.
    bool AllocateVbo(int numVerts, VboModeEnum mode, bool normals, bool textures, bool colors);
    // Fresh index storage (none for 0) and the primitive type.
    bool AllocateVboIdx(int numIndices, int primitiveType);
    bool BindVbo(bool textures);
    void UnbindVbo();
    bool DrawVBO(bool bind, bool textures, bool points);
    bool IsInitialized(VboDataEnum channel);
    void DeAllocateAll();

    int NumVerts() const { return fNumVerts; }
    int NumTriElements() const { return fNumIndices; }
    int PrimitiveType() const { return fPrimitive; }
    unsigned VboID(VboDataEnum channel) const { return fNames[channel]; }
    OglRenderKey& DataID(VboDataEnum channel) { return fKeys[channel]; }
    VboModeEnum VboAccessMode() const { return fMode; }
    unsigned VboCreationMode() const { return fMode == VboRead ? GL_DYNAMIC_READ : GL_DYNAMIC_DRAW; }
    void SetPrimitiveType(int type) { fPrimitive = type; }
    void InvalidateDataIDs();
    // The context the buffers live in (null before the first check).
    void* OwningContext() const { return fContext; }

    static bool HasVBOSupport() { return true; }
    static bool CanFitInVboSpace(int) { return true; }

protected:
    bool CreateVBO(unsigned& name);
    void ReleaseVBO(unsigned& name);
    void ReleaseVBOs();
    bool VerifyContext();
    void RegisterVBO(unsigned&) {}

private:
    bool IsBuffer(unsigned name) const;

    void* fContext = nullptr;
    int fNumVerts = 0;
    int fNumIndices = 0;
    int fPrimitive = GL_POINTS;
    VboModeEnum fMode = VboWrite;
    OglRenderKey fKeys[5];
    unsigned fNames[5] = {0, 0, 0, 0, 0};
};

class KIV7_AVX_API OglVboAccess {
public:
    // Maps the channel's buffer and records the key as its content; invalid
    // (and the key not recorded) when the channel is not initialised.
    OglVboAccess(OglVboObjectArray& array, VboDataEnum channel, const OglRenderKey& key);
    virtual ~OglVboAccess();
    OglVboAccess(const OglVboAccess&) = delete;
    OglVboAccess& operator=(const OglVboAccess&) = delete;

    bool Valid() const { return fName != 0; }
    int Count() const { return fCount; }
    void* Pointer() const { return fPointer; }

protected:
    int fCount = 0;
    VboDataEnum fChannel;
    unsigned fName = 0;
    void* fPointer = nullptr;
};

template <VboDataEnum Channel, class Element>
class OglVboChannelAccess : public OglVboAccess {
public:
    OglVboChannelAccess(OglVboObjectArray& array, const OglRenderKey& key)
        : OglVboAccess(array, Channel, key), fData(static_cast<Element*>(fPointer)) {}
    ~OglVboChannelAccess() override = default;
    Element* Data() const { return fData; }
    Element& operator[](int i) const { return fData[i]; }

private:
    Element* fData;
};

struct VboColorElement {
    unsigned char r, g, b, a;
};
using OglVboVertexAccess = OglVboChannelAccess<VboVertex, p3f>;
using OglVboNormalAccess = OglVboChannelAccess<VboNormal, p3f>;
using OglVboTextureAccess = OglVboChannelAccess<VboTexture, p2f>;
using OglVboColorAccess = OglVboChannelAccess<VboColor, VboColorElement>;
using OglVboIndexAccess = OglVboChannelAccess<VboIndex, unsigned>;

// Writes the array's positions and its index triangles to a text file (append
// or replace); nothing when the file cannot be opened.
KIV7_AVX_API void PrintOglVbo(OglVboObjectArray& array, const char* path, const char* label, bool append);

}  // namespace OGL_KIV7_AVX
