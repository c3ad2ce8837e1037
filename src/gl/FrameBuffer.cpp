/*
 * Creates, reuses and deletes the GL frame buffer and render buffer objects behind render targets.
 * Make takes an object from the calling thread's factory and Recycle hands it back, except that
 * frame buffers on ATI cards skip the factory in both directions. A render buffer gets its storage
 * while it is constructed, and again in Attach if Finalize has released it since. Its key is
 * rewritten with what GL really allocated, and the pool later matches and measures the buffer by
 * that key.
 */
#include "gl/FrameBuffer.h"

#include <algorithm>

#include "gl/GlCard.h"
#include "gl/GlContext.h"
#include "gl/PixelFormats.h"

namespace OGL_KIV7_AVX {

template <>
FrameBufferFactory::ThreadTable& FrameBufferFactory::Table() {
    // Allocated on first use and never deleted, so the table stays valid while other statics are
    // destroyed at exit.
    static ThreadTable* sTable = new ThreadTable;
    return *sTable;
}
template <>
RenderBufferFactory::ThreadTable& RenderBufferFactory::Table() {
    static ThreadTable* sTable = new ThreadTable;
    return *sTable;
}
FrameBufferFactory* ThreadFrameBufferFactory() { return FrameBufferFactory::GetThreadFactory(); }
RenderBufferFactory* ThreadRenderBufferFactory() { return RenderBufferFactory::GetThreadFactory(); }

// ---------------------------------------------------------------- frame buffers
FrameBuffer::FrameBuffer(const SimpleKey&) {
    // The Resource part is torn down by the language when this throws.
    auto gen = Need(_glGenFramebuffersEXT);
    gen(1, &frameBuffer);
}

FrameBuffer::~FrameBuffer() {
    // Tests the entry point instead of calling Need, because an exception leaving a destructor
    // would end the process.
    if (frameBuffer != 0 && _glDeleteFramebuffersEXT) _glDeleteFramebuffersEXT(1, &frameBuffer);
    frameBuffer = 0;
}

void FrameBuffer::Finalize() {
    if (frameBuffer == 0) return;
    // The name is zeroed only after the delete, so a second Finalize or the destructor then finds
    // nothing to do.
    Need(_glDeleteFramebuffersEXT)(1, &frameBuffer);
    frameBuffer = 0;
}

const char* FrameBuffer::Name() const { return RuntimeName(typeid(*this)); }

bool FrameBuffer::IsSupported() {
    static const bool sSupported = IsExtensionSupported("GL_EXT_framebuffer_object");
    return sSupported;
}

FrameBuffer* FrameBuffer::Make() {
    FrameBuffer* result = IsATI() ? new FrameBuffer() : ThreadFrameBufferFactory()->Acquire();
    // Detach whatever a previous holder attached, then re-bind what was bound.
    auto attach = Need(_glFramebufferTexture2DEXT);
    Push<FrameBufferState> saved;
    // The attach calls act on the bound frame buffer, so result must be bound before them.
    result->Apply();
    // Texture 0 detaches whatever image is at the attachment point, a render buffer included.
    attach(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, 0, 0, 0);
    attach(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, 0, 0, 0);
    return result;
}

void FrameBuffer::Recycle(FrameBuffer* frameBuffer) {
    if (!frameBuffer) return;
    if (IsATI()) {
        delete frameBuffer;
        return;
    }
    ThreadFrameBufferFactory()->Recycle(frameBuffer);
}

// ---------------------------------------------------------------- render buffers
RenderBuffer::RenderBuffer(const RenderKey& key) : fKey(key) {
    // The destructor does not run for an object whose constructor throws, so a name that
    // Initialize has already generated must be deleted here.
    try {
        Initialize();
    } catch (...) {
        if (fName != 0 && _glDeleteRenderbuffersEXT) _glDeleteRenderbuffersEXT(1, &fName);
        fName = 0;
        throw;
    }
}

RenderBuffer::~RenderBuffer() {
    if (fName != 0 && _glDeleteRenderbuffersEXT) _glDeleteRenderbuffersEXT(1, &fName);
    fName = 0;
}

void RenderBuffer::Finalize() {
    if (fName == 0) return;
    Need(_glDeleteRenderbuffersEXT)(1, &fName);
    fName = 0;
}

const char* RenderBuffer::Name() const { return RuntimeName(typeid(*this)); }

RenderBuffer* RenderBuffer::Make(const RenderKey& key) { return ThreadRenderBufferFactory()->Acquire(key); }

void RenderBuffer::Recycle(RenderBuffer* buffer) {
    if (buffer) ThreadRenderBufferFactory()->Recycle(buffer);
}

bool RenderBuffer::IsMultiSampleSupported() {
    static const bool sSupported = IsExtensionSupported("GL_EXT_framebuffer_object") &&
                                   IsExtensionSupported("GL_EXT_framebuffer_blit") &&
                                   IsExtensionSupported("GL_EXT_framebuffer_multisample");
    return sSupported;
}

int RenderBuffer::ClampMultisample(int samples) {
    if (samples < 2 || !IsMultiSampleSupported()) return 0;
    static GLint sMax = 0;
    // While the query leaves 0, the next call asks again. With a maximum of 8, a request for 16
    // samples gives 8 and one for 4 stays 4.
    if (sMax == 0) glGetIntegerv(GL_MAX_SAMPLES_EXT, &sMax);
    return std::min(samples, int(sMax));
}

int RenderBuffer::ClampBufferSize(int size) {
    static GLint sMax = 0;
    if (sMax == 0) glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &sMax);
    return std::min(size, int(sMax));
}

void RenderBuffer::Initialize() const {
    if (fName != 0) return;
    // All entry points are fetched before a name is generated, so a missing one throws with
    // nothing to undo.
    auto gen = Need(_glGenRenderbuffersEXT);
    auto bind = Need(_glBindRenderbufferEXT);
    auto storage = Need(_glRenderbufferStorageEXT);
    auto parameter = Need(_glGetRenderbufferParameterivEXT);
    gen(1, &fName);
    if (fName == 0) throw OpenGLError();
    bind(GL_RENDERBUFFER_EXT, fName);
    // The clamped size replaces the requested one, so Width, Height and the pool's matching see
    // the allocated size.
    fKey.width = ClampBufferSize(fKey.width);
    fKey.height = ClampBufferSize(fKey.height);
    storage(GL_RENDERBUFFER_EXT, GetInternalFormat(fKey.format, fKey.type), fKey.width, fKey.height);
    GLint width = 0, height = 0, internal = 0;
    parameter(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_WIDTH_EXT, &width);
    parameter(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_HEIGHT_EXT, &height);
    // New render buffers measure 0 x 0, so a refused allocation shows up here as a size that
    // differs from the key.
    if (width != fKey.width || height != fKey.height) throw OpenGLError();
    parameter(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, &internal);
    fKey.internalFormat = unsigned(internal);
    // Computed from the internal format GL chose, not the requested one; PoolSize reports this
    // value to the pool.
    fKey.size = int(CalculateTextureSize(fKey.width, fKey.height, fKey.internalFormat));
}

void RenderBuffer::Attach(unsigned attachment) const {
    Initialize();
    Need(_glFramebufferRenderbufferEXT)(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, fName);
}

}  // namespace OGL_KIV7_AVX
