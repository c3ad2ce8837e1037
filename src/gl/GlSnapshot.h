// A snapshot of the GL state the toolkit touches.  State combines the GL
// attribute stacks (most server and all client state, wholesale) with the
// toolkit's own records of the values it manages (matrices, texture units,
// frame buffer, program, alpha, blend, cull, depth and viewport).  Retrieve
// takes the snapshot and pushes the stacks; Apply puts it back and pushes them
// again; Pop or destruction pops what this object pushed.  Push<State> does
// both around a scope.  Used on the GL worker thread only.
#pragma once
#include "gl/GlState.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API State {
public:
    explicit State(int unused = 2);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void Retrieve();
    void Apply() const;
    void RetrieveTextures() { fTextureUnits.Retrieve(); }
    void ApplyTextureUnits() const { fTextureUnits.Apply(); }
    void ApplyModelMatrix() const { fModelView.Apply(); }
    void ApplyProjectionMatrix() const { fProjection.Apply(); }
    void ApplyFrameBuffer() const;
    void ApplyProgram() const;
    void Pop() const;

    bool IsPushed() const { return fPushed; }
    bool IsRetrieved() const { return fRetrieved; }
    const Viewport& GetViewport() const { return fViewport; }

private:
    void PushStacks() const;

    uint32_t fServerMask;
    uint32_t fClientMask;
    mutable bool fPushed = false;
    ModelMatrix fModelView;
    ProjectionMatrix fProjection;
    TextureUnits fTextureUnits;
    GLuint fFrameBuffer = 0;
    GLuint fProgram = 0;
    AlphaFunc fAlpha;
    BlendFunc fBlend;
    CullFace fCull;
    DepthFunc fDepth;
    Viewport fViewport;
    bool fRetrieved = false;
};

// A plain scope over the attribute stacks.
class KIV7_AVX_API Attributes {
public:
    Attributes();
    Attributes(unsigned server, unsigned client) : fServerMask(server), fClientMask(client) {}
    ~Attributes() { ConditionallyPop(); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    void Apply() const;
    void Retrieve() { Apply(); }

private:
    void ConditionallyPush() const;
    void ConditionallyPop() const;
    unsigned fServerMask;
    unsigned fClientMask;
    mutable bool fPushed = false;
};

// Debugging hooks; they do nothing.
class KIV7_AVX_API Debug {
public:
    Debug(unsigned char, unsigned char) {}
    void Sample() {}
    void Log() const {}
    void Difference(const Debug&) const {}
    static void Initialize() {}
    static void Finish() {}
};

}  // namespace OGL_KIV7_AVX
