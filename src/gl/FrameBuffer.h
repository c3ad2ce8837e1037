// Frame buffer and render buffer objects (the EXT frame buffer objects), pooled
// per thread so that the frame buffer and depth storage of a render target are
// reused from frame to frame: at most 32 idle frame buffers and 167,804,928
// idle render-buffer bytes a thread.  ATI cards never pool frame buffers: they
// are made and deleted each time.
//
// Everything here issues GL calls and runs on the GL worker thread.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include "common/KIV7_AVX.h"
#include "gl/GlState.h"
#include "gl/ResourceFactory.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API FrameBuffer : public FrameBufferState, public Resource {
public:
    // Generates the GL object (Unsupported without the entry point).
    explicit FrameBuffer(const SimpleKey& = SimpleKey());
    ~FrameBuffer() override;

    // Whether "GL_EXT_framebuffer_object" is there (asked once).
    static bool IsSupported();
    // A frame buffer with nothing attached: the most recently given back one,
    // else a new one; on ATI cards always a new one.
    static FrameBuffer* Make();
    // Back to the calling thread's pool (deleted on ATI cards); null ignored.
    static void Recycle(FrameBuffer* frameBuffer);

    SimpleKey Key() const { return SimpleKey(); }
    int Size() const { return 1; }
    GLuint GetName() const { return frameBuffer; }

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

    // The pool's view.
    long long PoolSize() const { return 1; }
    bool Serves(const SimpleKey&) const { return true; }
};

using FrameBufferFactory = ResourceFactory<SimpleKey, FrameBuffer, kFrameBufferPoolLimit>;
template <>
KIV7_AVX_API FrameBufferFactory::ThreadTable& FrameBufferFactory::Table();
KIV7_AVX_API FrameBufferFactory* ThreadFrameBufferFactory();

// The request of the render-buffer pool; after creation it records what GL
// allocated.
class KIV7_AVX_API RenderKey {
public:
    int width = 0, height = 0;
    unsigned format = 0, type = 0;
    unsigned internalFormat = 0;  // 0 in a request
    int size = 0;                 // 0 in a request

    RenderKey() = default;
    RenderKey(int w, int h, unsigned f, unsigned t) : width(w), height(h), format(f), type(t) {}
    // Equal width, height, format and type.
    bool IsAcceptable(const RenderKey& candidate) const {
        return candidate.width == width && candidate.height == height && candidate.format == format &&
               candidate.type == type;
    }
};

class KIV7_AVX_API RenderBuffer : public Resource {
public:
    // Creates the storage (Initialize); an exception passes on.
    explicit RenderBuffer(const RenderKey& key);
    ~RenderBuffer() override;

    // From the calling thread's pool, else new; never null.
    static RenderBuffer* Make(const RenderKey& key);
    static void Recycle(RenderBuffer* buffer);
    // Whether the frame-buffer object, blit and multisample extensions are all
    // there (asked once).
    static bool IsMultiSampleSupported();
    // 0 without multisampling or below 2 samples, else at most the card's
    // maximum.
    static int ClampMultisample(int samples);
    // At most the card's largest render buffer.
    static int ClampBufferSize(int size);

    const RenderKey& Key() const { return fKey; }
    int Width() const { return fKey.width; }
    int Height() const { return fKey.height; }
    int Size() const { return fKey.size; }
    GLuint GetName() const { return fName; }

    // Creates the storage once (clamped to the card's maximum).
    void Initialize() const;
    // Attaches it to the bound frame buffer.
    void Attach(unsigned attachment) const;

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

    long long PoolSize() const { return fKey.size; }
    bool Serves(const RenderKey& request) const { return request.IsAcceptable(fKey); }

private:
    mutable GLuint fName = 0;
    mutable RenderKey fKey;
};

using RenderBufferFactory = ResourceFactory<RenderKey, RenderBuffer, kRenderBufferPoolLimit>;
template <>
KIV7_AVX_API RenderBufferFactory::ThreadTable& RenderBufferFactory::Table();
KIV7_AVX_API RenderBufferFactory* ThreadRenderBufferFactory();

}  // namespace OGL_KIV7_AVX
