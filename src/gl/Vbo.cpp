/*
 * Creates, sizes, binds, draws and maps the buffers through GL entry points held in function
 * pointers. AllocateVbo and then AllocateVboIdx reserve storage without content; an OglVboAccess
 * maps one channel for filling and unmaps it when its scope ends, and a draw must come after that.
 * Allocating, releasing and checking go through VerifyContext, while BindVbo, UnbindVbo and
 * DrawVBO do not, so their caller must have the owning context current. A zero in fNames marks a
 * channel as absent, and binding and unbinding decide by it which client arrays to switch.
 */
#include "gl/Vbo.h"

#include <EGL/egl.h>

#include <cstdio>

#include "gl/GlContext.h"
#include "gl/OglString.h"

namespace OGL_KIV7_AVX {

namespace {
GLenum TargetOf(VboDataEnum channel) { return channel == VboIndex ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER; }
GLenum AccessOf(VboModeEnum mode) {
    switch (mode) {
        case VboRead: return GL_READ_ONLY;
        case VboWrite: return GL_WRITE_ONLY;
        case VboReadWrite: return GL_READ_WRITE;
        // 0 stands for no access; the OglVboAccess constructor then does not map at all.
        default: return 0;
    }
}
}  // namespace

OglVboObjectArray::~OglVboObjectArray() {
    try {
        if (fContext && eglGetCurrentContext() == fContext) DeAllocateAll();
    } catch (...) {
    }
}

bool OglVboObjectArray::VerifyContext() {
    void* current = eglGetCurrentContext();
    if (!current) return false;
    // The first check adopts the current context, even when it comes from a mere question such as
    // IsInitialized. Nothing here resets it afterwards.
    if (!fContext) fContext = current;
    return fContext == current;
}

// GL counts a generated name as a buffer only once it has been bound, so glGenBuffers alone does
// not make this true.
bool OglVboObjectArray::IsBuffer(unsigned name) const { return name != 0 && Need(_glIsBuffer)(name); }

bool OglVboObjectArray::CreateVBO(unsigned& name) {
    if (!VerifyContext()) return false;
    // A live buffer keeps its name when the geometry is sized again; glBufferData then replaces
    // its storage.
    if (IsBuffer(name)) return true;
    name = 0;
    Need(_glGenBuffers)(1, &name);
    return name != 0;
}

void OglVboObjectArray::ReleaseVBO(unsigned& name) {
    if (!VerifyContext()) return;
    if (IsBuffer(name)) {
        Need(_glDeleteBuffers)(1, &name);
        name = 0;
    }
}

void OglVboObjectArray::ReleaseVBOs() {
    for (unsigned& name : fNames) ReleaseVBO(name);
    fNumVerts = 0;
    fNumIndices = 0;
}

bool OglVboObjectArray::AllocateVbo(int numVerts, VboModeEnum mode, bool normals, bool textures, bool colors) {
    if (!VerifyContext()) return false;
    if (numVerts < 0) return false;
    bool failed = !CreateVBO(fNames[VboVertex]);
    if (normals) failed |= !CreateVBO(fNames[VboNormal]);
    if (textures) failed |= !CreateVBO(fNames[VboTexture]);
    if (colors) failed |= !CreateVBO(fNames[VboColor]);
    // A channel left over from an earlier allocation must go: BindVbo enables arrays by their
    // names, and GL would read a buffer sized for the old vertex count.
    if (!normals) ReleaseVBO(fNames[VboNormal]);
    if (!textures) ReleaseVBO(fNames[VboTexture]);
    if (!colors) ReleaseVBO(fNames[VboColor]);
    if (failed) {
        ReleaseVBOs();
        return false;
    }
    // Set before VboCreationMode is called below, which derives the usage hint from it.
    fMode = mode;
    fNumVerts = numVerts;
    auto bind = Need(_glBindBuffer);
    auto data = Need(_glBufferData);
    const GLenum usage = VboCreationMode();
    const GLsizeiptr n = numVerts;
    bind(GL_ARRAY_BUFFER, fNames[VboVertex]);
    // Bytes per vertex: 12 for three floats, 8 for two texture floats, 4 for the colour bytes.
    // 1000 vertices take 12000 here. The null pointer reserves the storage and leaves its content
    // undefined.
    data(GL_ARRAY_BUFFER, n * 12, nullptr, usage);
    if (fNames[VboNormal]) {
        bind(GL_ARRAY_BUFFER, fNames[VboNormal]);
        data(GL_ARRAY_BUFFER, n * 12, nullptr, usage);
    }
    if (colors) {
        bind(GL_ARRAY_BUFFER, fNames[VboColor]);
        data(GL_ARRAY_BUFFER, n * 4, nullptr, usage);
    }
    if (textures) {
        bind(GL_ARRAY_BUFFER, fNames[VboTexture]);
        data(GL_ARRAY_BUFFER, n * 8, nullptr, usage);
    }
    // Without indices the array draws as points until AllocateVboIdx or SetPrimitiveType says
    // otherwise.
    if (fNumIndices == 0) fPrimitive = GL_POINTS;
    return true;
}

bool OglVboObjectArray::AllocateVboIdx(int numIndices, int primitiveType) {
    if (!VerifyContext()) return false;
    if (numIndices < 0) return false;
    if (numIndices != 0) {
        if (!CreateVBO(fNames[VboIndex])) {
            ReleaseVBOs();
            return false;
        }
    } else {
        ReleaseVBO(fNames[VboIndex]);
    }
    fNumIndices = numIndices;
    auto bind = Need(_glBindBuffer);
    if (numIndices != 0) {
        bind(GL_ELEMENT_ARRAY_BUFFER, fNames[VboIndex]);
        Need(_glBufferData)(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(numIndices) * 4, nullptr, VboCreationMode());
    }
    // With an index buffer left bound, glDrawElements elsewhere would take its client pointer for
    // an offset into that buffer.
    bind(GL_ELEMENT_ARRAY_BUFFER, 0);
    fPrimitive = primitiveType;
    return true;
}

bool OglVboObjectArray::BindVbo(bool textures) {
    auto bind = Need(_glBindBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (fNames[VboNormal]) glEnableClientState(GL_NORMAL_ARRAY);
    if (fNames[VboTexture] && textures) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (fNames[VboColor]) glEnableClientState(GL_COLOR_ARRAY);
    // Each gl...Pointer call captures the buffer bound at that moment, so the bind must come
    // directly before it. The null pointer means offset 0 in that buffer, and stride 0 means
    // tightly packed.
    if (fNames[VboNormal]) {
        bind(GL_ARRAY_BUFFER, fNames[VboNormal]);
        glNormalPointer(GL_FLOAT, 0, nullptr);
    }
    bind(GL_ARRAY_BUFFER, fNames[VboVertex]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    if (fNames[VboTexture] && textures) {
        bind(GL_ARRAY_BUFFER, fNames[VboTexture]);
        glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    }
    if (fNames[VboColor]) {
        bind(GL_ARRAY_BUFFER, fNames[VboColor]);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, nullptr);
    }
    return true;
}

void OglVboObjectArray::UnbindVbo() {
    auto bind = Need(_glBindBuffer);
    if (fNumIndices != 0) bind(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    if (fNames[VboNormal]) glDisableClientState(GL_NORMAL_ARRAY);
    // BindVbo may have skipped the texture array; disabling one that is already off does no harm.
    if (fNames[VboTexture]) glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    if (fNames[VboColor]) glDisableClientState(GL_COLOR_ARRAY);
    bind(GL_ARRAY_BUFFER, 0);
}

bool OglVboObjectArray::DrawVBO(bool bind, bool textures, bool points) {
    if (bind && !BindVbo(textures)) return false;
    GLenum p = points ? GL_POINTS : GLenum(fPrimitive);
    // Asking for points ignores the indices, so a vertex shared by several triangles is drawn
    // once.
    if (fNumIndices == 0 || points) {
        glDrawArrays(p, 0, fNumVerts);
    } else {
        Need(_glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, fNames[VboIndex]);
        glDrawElements(p, fNumIndices, GL_UNSIGNED_INT, nullptr);
    }
    if (bind) UnbindVbo();
    return true;
}

bool OglVboObjectArray::IsInitialized(VboDataEnum channel) {
    if (!VerifyContext() || fNumVerts == 0) return false;
    if (channel == VboIndex && fNumIndices == 0) return false;
    return IsBuffer(fNames[channel]);
}

void OglVboObjectArray::DeAllocateAll() {
    if (!VerifyContext()) return;
    for (unsigned& name : fNames) {
        if (IsBuffer(name)) Need(_glDeleteBuffers)(1, &name);
        // Cleared even when GL no longer knows the name; IsInitialized answers false from then on.
        name = 0;
    }
}

void OglVboObjectArray::InvalidateDataIDs() {
    for (OglRenderKey& key : fKeys) key.Clear();
}

// ---------------------------------------------------------------- accesses
OglVboAccess::OglVboAccess(OglVboObjectArray& array, VboDataEnum channel, const OglRenderKey& key)
    : fChannel(channel) {
    if (!array.IsInitialized(channel)) return;
    fName = array.VboID(channel);
    array.DataID(channel) = key;
    fCount = channel == VboIndex ? array.NumTriElements() : array.NumVerts();
    const GLenum target = TargetOf(channel);
    auto bind = Need(_glBindBuffer);
    auto map = Need(_glMapBuffer);
    // Asked for before mapping, since the destructor skips the unmap when this pointer is null.
    Need(_glUnmapBuffer);
    bind(target, fName);
    GLenum access = AccessOf(array.VboAccessMode());
    fPointer = access ? map(target, access) : nullptr;
    if (!fPointer) {
        // Makes Valid false and tells the destructor that there is nothing to unmap. fCount keeps
        // its value, so callers test Valid before they index.
        fName = 0;
        bind(target, 0);
    }
}

OglVboAccess::~OglVboAccess() {
    if (fName == 0) return;
    const GLenum target = TargetOf(fChannel);
    // Unmapping goes by target, not by name: the buffer bound in the constructor must still be
    // bound to that target when the scope ends.
    if (_glUnmapBuffer) _glUnmapBuffer(target);
    if (_glBindBuffer) _glBindBuffer(target, 0);
}

void PrintOglVbo(OglVboObjectArray& array, const char* path, const char* label, bool append) {
    if (!path) return;
    std::FILE* file = std::fopen(path, append ? "a" : "w");
    if (!file) return;
    if (!label) label = "";
    std::fprintf(file, "\n\n%s %d verteces\n", label, array.NumVerts());
    {
        // Passing the channel's own key back leaves the recorded key as it was. The braces unmap
        // the positions before the indices are mapped.
        OglVboVertexAccess vertices(array, array.DataID(VboVertex));
        if (vertices.Valid())
            for (int i = 0; i < vertices.Count(); ++i)
                std::fprintf(file, "%d: [%.3f %.3f %.3f]\n", i, double(vertices[i].x), double(vertices[i].y),
                             double(vertices[i].z));
        std::fprintf(file, "\n");
    }
    {
        OglVboIndexAccess indices(array, array.DataID(VboIndex));
        std::fprintf(file, "\n\n%s %d indeces\n", label, indices.Count());
        // An incomplete last triple is left out: 7 indices print the triangles at 0 and 3.
        if (indices.Valid())
            for (int i = 0; i + 2 < indices.Count(); i += 3)
                std::fprintf(file, "%d: [%d %d %d]\n", i, int(indices[i]), int(indices[i + 1]), int(indices[i + 2]));
        std::fprintf(file, "\n");
    }
    std::fclose(file);
}

}  // namespace OGL_KIV7_AVX
