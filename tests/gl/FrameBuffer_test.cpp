/*
 * Checks the per-thread pools that hand out GL frame buffers and render buffers: which object Make
 * returns after a Recycle, what state it comes back in, and what the pool counts as idle or in
 * use. The bodies run on the GL worker, because each pool belongs to the calling thread and the GL
 * calls need a context there. Every test purges its pool first, since idle objects from earlier
 * work would change what Make returns. Objects still in use survive a purge, so the frame buffer
 * tests compare with a count taken at the start.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <vector>

#include "gl/FrameBuffer.h"
#include "gl/GlCard.h"
#include "gl/GlContext.h"
#include "gl/GlWorker.h"

namespace FrameBufferTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;

namespace {

// Asks about the frame buffer bound at the moment, so the caller must bind one first. The start
// value of -1 keeps a query that failed and wrote nothing apart from 0, which means nothing is
// attached.
GLint Attached(GLenum attachment) {
    GLint name = -1;
    ogl::Need(ogl::_glGetFramebufferAttachmentParameterivEXT)(
        GL_FRAMEBUFFER_EXT, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
    return name;
}

// Drops the override on every way out of the test. A failed ASSERT returns from the lambda before
// the reset near its end, and later tests would then run with the pretended card.
struct ClearCardOverride {
    ~ClearCardOverride() { ogl::SetCardClassOverride(nullptr); }
};

}  // namespace

TEST(FrameBuffer, PooledPerThreadAndHandedOutDetached) {
    OnWorker([] {
        auto* pool = ogl::ThreadFrameBufferFactory();
        pool->Purge();
        // Frame buffers that earlier work on this thread still holds (a
        // render target's) stay in use through the test.
        const long long held = pool->InUse();
        // The pool is empty after the purge, so both are new objects and neither can be a leftover
        // with attachments of its own.
        ogl::FrameBuffer* a = ogl::FrameBuffer::Make();
        ogl::FrameBuffer* b = ogl::FrameBuffer::Make();
        ASSERT_NE(a, b);
        EXPECT_NE(a->GetName(), 0u);
        EXPECT_EQ(pool->InUse(), held + 2);

        // Attach a texture to a, give it back, take it again: detached.
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        {
            ogl::Push<ogl::FrameBufferState> saved;
            a->Apply();
            ogl::Need(ogl::_glFramebufferTexture2DEXT)(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                                      GL_TEXTURE_RECTANGLE, texture, 0);
            EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), GLint(texture));
        }
        // Noted before Recycle and Make, so that a binding changed while the attachments are
        // stripped would show up below.
        GLuint bound = ogl::FrameBufferState::sCurrent;
        ogl::FrameBuffer::Recycle(a);
        EXPECT_EQ(ogl::FrameBuffer::Make(), a);
        EXPECT_EQ(ogl::FrameBufferState::sCurrent, bound);  // the binding is put back
        {
            ogl::Push<ogl::FrameBufferState> saved;
            a->Apply();
            EXPECT_EQ(Attached(GL_COLOR_ATTACHMENT0_EXT), 0);
            EXPECT_EQ(Attached(GL_DEPTH_ATTACHMENT_EXT), 0);
        }
        glDeleteTextures(1, &texture);
        ogl::FrameBuffer::Recycle(a);
        ogl::FrameBuffer::Recycle(b);
        ogl::FrameBuffer::Recycle(nullptr);
        EXPECT_EQ(pool->InUse(), held);

        // 33 given back: 32 stay idle, the one given back first is deleted.
        pool->Purge();
        std::vector<ogl::FrameBuffer*> many;
        for (int i = 0; i < 33; ++i) many.push_back(ogl::FrameBuffer::Make());
        // Read before the loop, because this object is deleted in it and its pointer must not be
        // used afterwards.
        GLuint firstName = many[0]->GetName();
        for (ogl::FrameBuffer* f : many) ogl::FrameBuffer::Recycle(f);
        EXPECT_EQ(pool->PooledCount(), 32u);
        EXPECT_EQ(pool->PooledTotal(), 32);
        EXPECT_FALSE(ogl::Need(ogl::_glIsFramebufferEXT)(firstName));
        // The back of the free list is its oldest entry. With many[0] deleted by the 33rd Recycle,
        // that is many[1].
        EXPECT_EQ(pool->FreeList()->back(), many[1]);
        pool->Purge();
    });
}

TEST(FrameBuffer, AtiCardsNeverPool) {
    ClearCardOverride clear;
    OnWorker([] {
        auto* pool = ogl::ThreadFrameBufferFactory();
        pool->Purge();
        const long long held = pool->Allocated();  // in use by earlier work on this thread
        ogl::SetCardClassOverride("ATI Radeon HD 5870");
        ASSERT_TRUE(ogl::IsATI());
        ogl::FrameBuffer* f = ogl::FrameBuffer::Make();
        // Kept apart from the object, which may no longer exist after Recycle.
        GLuint name = f->GetName();
        // GL counts a generated name as a frame buffer only once it has been bound, so this also
        // requires Make to have bound it.
        EXPECT_TRUE(ogl::Need(ogl::_glIsFramebufferEXT)(name));
        ogl::FrameBuffer::Recycle(f);
        EXPECT_FALSE(ogl::Need(ogl::_glIsFramebufferEXT)(name));
        EXPECT_EQ(pool->PooledCount(), 0u);
        EXPECT_EQ(pool->Allocated(), held);
        ogl::SetCardClassOverride(nullptr);
        EXPECT_FALSE(ogl::IsATI());  // llvmpipe
    });
}

TEST(RenderBuffer, PooledByExactRequestWithTheStorageGlMade) {
    OnWorker([] {
        auto* pool = ogl::ThreadRenderBufferFactory();
        pool->Purge();
        ogl::RenderBuffer* depth = ogl::RenderBuffer::Make(ogl::RenderKey(1920, 1080, GL_DEPTH_COMPONENT, GL_FLOAT));
        EXPECT_EQ(depth->Key().internalFormat, unsigned(GL_DEPTH_COMPONENT24));
        // This pool counts bytes, not objects: 24-bit depth takes 3 bytes a pixel, here 1920 * 3 *
        // 1080 = 6220800.
        EXPECT_EQ(depth->Size(), 1920 * 3 * 1080);
        EXPECT_EQ(pool->InUse(), depth->Size());
        ogl::RenderBuffer::Recycle(depth);
        EXPECT_EQ(pool->InUse(), 0);
        EXPECT_EQ(ogl::RenderBuffer::Make(ogl::RenderKey(1920, 1080, GL_DEPTH_COMPONENT, GL_FLOAT)), depth);
        ogl::RenderBuffer* other =
            ogl::RenderBuffer::Make(ogl::RenderKey(1920, 1080, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT));
        EXPECT_NE(other, depth);

        // A request beyond the card's maximum is clamped, and its pooled key
        // then never matches the request again.
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE_EXT, &maxSize);
        EXPECT_EQ(ogl::RenderBuffer::ClampBufferSize(maxSize + 5), maxSize);
        ogl::RenderKey wide(maxSize + 5, 4, GL_RGBA, GL_UNSIGNED_BYTE);
        ogl::RenderBuffer* clamped = ogl::RenderBuffer::Make(wide);
        EXPECT_EQ(clamped->Width(), maxSize);
        ogl::RenderBuffer::Recycle(clamped);
        ogl::RenderBuffer* again = ogl::RenderBuffer::Make(wide);
        EXPECT_NE(again, clamped);

        // One sample is the same as no multisampling, so 1 is turned into 0 and not passed on.
        EXPECT_EQ(ogl::RenderBuffer::ClampMultisample(1), 0);
        EXPECT_EQ(ogl::RenderBuffer::ClampMultisample(0), 0);
        if (ogl::RenderBuffer::IsMultiSampleSupported()) {
            GLint samples = 0;
            glGetIntegerv(GL_MAX_SAMPLES_EXT, &samples);
            EXPECT_EQ(ogl::RenderBuffer::ClampMultisample(1000), samples);
        }
        ogl::RenderBuffer::Recycle(nullptr);
        ogl::RenderBuffer::Recycle(depth);
        ogl::RenderBuffer::Recycle(other);
        ogl::RenderBuffer::Recycle(again);
        EXPECT_LE(pool->PooledTotal(), ogl::kRenderBufferPoolLimit);
        pool->Purge();
    });
    // The two limits have different units: a number of objects here, bytes of storage for render
    // buffers.
    EXPECT_EQ(ogl::kFrameBufferPoolLimit, 32);
    EXPECT_EQ(ogl::kRenderBufferPoolLimit, 167804928);
}
}  // namespace FrameBufferTests
