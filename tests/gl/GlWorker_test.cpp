/*
 * Exercises the worker thread that owns the GL context, and the context itself. An operation is
 * handed over from a calling thread, runs on the worker while the caller waits, and reports back
 * through a result, a message or a rethrown exception. The tests cover that path, its failures,
 * the restoring of GL state between tasks, and the release and renewal of the worker. The worker
 * and its counters are shared by the whole process, so tests compare counts with a value read
 * beforehand and leave a usable context behind.
 */
#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/GlThread.h"
#include "gl/Resource.h"
#include "gl/ResourceFactory.h"
#include "gl/GlWorker.h"
#include <cstring>

namespace GlWorkerTests {
namespace ogl = OGL_KIV7_AVX;
using kivtest::OnWorker;

namespace {

// Shows the pattern of a dispatched operation. The function offers itself to ThreadQueue2, which
// returns true on the calling thread once the worker has run it. On the worker the same call
// returns false, so the body below runs there and its exception has to travel back to the caller.
void ThrowsUnsupported(int* a, int* b) {
    if (ogl::ThreadQueue2(ThrowsUnsupported, a, b)) return;
    throw ogl::Unsupported();
}

// The second pointer is never read; it is there because ThreadQueue2 passes two arguments.
void Inner(int* depth, bool* unused) {
    if (ogl::ThreadQueue2(Inner, depth, unused)) return;
    ++*depth;
}

void Outer(int* depth, bool* innerInPlace) {
    if (ogl::ThreadQueue2(Outer, depth, innerInPlace)) return;
    ++*depth;
    bool unused = false;
    // On the worker the dispatch answers false and the operation runs here.
    *innerInPlace = !ogl::ThreadQueue2(Inner, depth, &unused);
    // The refused dispatch above ran nothing, so this direct call is the one that counts: Outer
    // raises depth to 1 and Inner to 2.
    Inner(depth, &unused);
}

}  // namespace

TEST(GlWorker, MessagesBeforeAWorkerAndForFailedHandOffs) {
    // An earlier test may have started the worker, so it is released first to reach the state
    // before any hand-off.
    ogl::Shared::ReleaseWorker();
    EXPECT_EQ(ogl::Shared::Worker(), nullptr);
    EXPECT_STREQ(ogl::Shared::ErrorMessage(), "Unknown");
    EXPECT_TRUE(ogl::Shared::SingleThreadMode());
    ogl::Shared::AllowMultiThreading(false);
    EXPECT_TRUE(ogl::Shared::SingleThreadMode());

    // The first call creates the worker and its context.
    int created = ogl::RootContext::CreatedContexts();
    OnWorker([] { EXPECT_TRUE(ogl::RootContext::IsCurrent()); });
    EXPECT_EQ(ogl::RootContext::CreatedContexts(), created + 1);
    EXPECT_STREQ(ogl::Shared::ErrorMessage(), "");

    ogl::Thread* worker = ogl::Shared::Worker();
    ASSERT_NE(worker, nullptr);
    int data = 0;
    // Execute checks the function before the data, and neither failure reaches the worker's task
    // code.
    EXPECT_FALSE(worker->Execute(nullptr, &data));
    EXPECT_STREQ(worker->ErrorMessage(), "Internal error: missing function.");
    // Null data is refused even though this function ignores it, so a task without arguments still
    // has to pass some address. The unary plus turns the lambda into a plain function pointer.
    EXPECT_FALSE(worker->Execute(+[](void*) { return true; }, nullptr));
    EXPECT_STREQ(worker->ErrorMessage(), "Internal error: missing data.");
    EXPECT_TRUE(worker->Execute(+[](void* p) { return *static_cast<int*>(p) == 0; }, &data));
    EXPECT_STREQ(worker->ErrorMessage(), "");

    // A task that throws: reported to the caller with its message, and the
    // same exception on the calling thread.
    int unused = 0;
    try {
        // Both arguments may be the same address because the function never reads them.
        ThrowsUnsupported(&unused, &unused);
        ADD_FAILURE() << "no exception reached the caller";
    } catch (const ogl::Unsupported& e) {
        EXPECT_STREQ(e.what(), ogl::Unsupported().what());
    }
    // The exception does not use up the message: it can still be read after the catch.
    EXPECT_STREQ(ogl::Shared::ErrorMessage(), ogl::Unsupported().what());
    // The message is cleared by the next hand-off.
    OnWorker([] {});
    EXPECT_STREQ(ogl::Shared::ErrorMessage(), "");
}

TEST(GlWorker, OperationsOnTheWorkerRunInPlace) {
    int depth = 0;
    bool direct = false;
    // Called from the test thread, so Outer itself is handed over, while its nested dispatch
    // starts on the worker. Queuing that one would make the worker wait for itself.
    Outer(&depth, &direct);
    EXPECT_TRUE(direct);
    EXPECT_EQ(depth, 2);
    EXPECT_FALSE(ogl::Shared::IsThread());
    OnWorker([] { EXPECT_TRUE(ogl::Shared::IsThread()); });
}

TEST(GlWorker, TasksFromManyThreadsRunOneAtATime) {
    std::atomic<int> running{0}, overlaps{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                OnWorker([&] {
                    // fetch_add returns the count before the increment, so any value but 0 means
                    // another task is inside at the same moment.
                    if (running.fetch_add(1) != 0) overlaps.fetch_add(1);
                    // The pause keeps each task open long enough for an overlap to show up.
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    running.fetch_sub(1);
                    done.fetch_add(1);
                });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    // 4 threads with 20 tasks each make 80, so no task was lost or run twice.
    EXPECT_EQ(done.load(), 80);
}

TEST(GlWorker, EachTaskFindsTheStateTheLastOneFound) {
    GLint blendBefore[2] = {0, 0};
    GLint viewportBefore[4] = {};
    GLint fboBefore = -1;
    // This task leaves its changes in place on purpose. Putting them back is the job of the
    // hand-off, and the next task checks that it was done.
    OnWorker([&] {
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendBefore[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendBefore[1]);
        glGetIntegerv(GL_VIEWPORT, viewportBefore);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fboBefore);
        // Change the blend function, the frame buffer and the viewport.
        ogl::BlendFunc::BlendOver.Apply();
        GLuint fbo = 0;
        // Need throws Unsupported for a null entry point, which fails the task with a message in
        // place of a call through null.
        ogl::Need(ogl::_glGenFramebuffersEXT)(1, &fbo);
        ogl::FrameBufferState(fbo).Apply();
        ogl::Viewport(3, 4, 50, 60).Apply();
    });
    OnWorker([&] {
        GLint blend[2], viewport[4], fbo = -1;
        glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &fbo);
        EXPECT_EQ(blend[0], blendBefore[0]);
        EXPECT_EQ(blend[1], blendBefore[1]);
        EXPECT_EQ(fbo, fboBefore);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], viewportBefore[i]) << i;
        // The shadows must go back along with GL, or the toolkit would take a binding or size for
        // current that GL no longer has.
        EXPECT_EQ(ogl::FrameBufferState::sCurrent, GLuint(fboBefore));
        EXPECT_EQ(ogl::BlendFunc::sCurrent.srcRGB, GLenum(blendBefore[0]));
        EXPECT_EQ(ogl::Viewport::sCurrent.width, float(viewportBefore[2]));
    });
}

TEST(GlWorker, ReleasingTheWorkerFinalisesItsResourcesAndTheNextCallStartsAgain) {
    // A minimal resource that counts its Finalize calls through a pointer, so the count can be
    // read without touching the object.
    struct Counted : ogl::Resource {
        int* finalized;
        explicit Counted(int* f) : finalized(f) {}
        void Finalize() override { ++*finalized; }
        const char* Name() const override { return "Counted"; }
        void Dump() const override {}
    };
    int finalized = 0;
    Counted* resource = nullptr;
    OnWorker([&] { resource = new Counted(&finalized); });
    int created = ogl::RootContext::CreatedContexts();
    ogl::Shared::ReleaseWorker();
    // Releasing the worker finalises the resource exactly once but does not delete it. The test
    // still owns the pointer and deletes it on the next worker.
    EXPECT_EQ(finalized, 1);
    EXPECT_EQ(ogl::Shared::Worker(), nullptr);
    OnWorker([] { EXPECT_TRUE(ogl::RootContext::IsCurrent()); });
    EXPECT_EQ(ogl::RootContext::CreatedContexts(), created + 1);
    OnWorker([&] { delete resource; });

    // A stopped worker refuses work with a message.
    ogl::Thread lone;
    // Once finalised, a thread refuses even a valid function with valid data, and the caller gets
    // false at once with a reason.
    lone.Finalize();
    int data = 0;
    EXPECT_FALSE(lone.Execute(+[](void*) { return true; }, &data));
    EXPECT_STREQ(lone.ErrorMessage(), "The GL worker thread has stopped.");
}

TEST(GlWorker, HandOffsPurgeTheCallersMemoryPool) {
    ogl::MemoryBufferFactory* pool = ogl::ThreadMemoryBufferFactory();
    // Acquiring a buffer and recycling it leaves one in this thread's pool. Even an empty task
    // then empties the pool, so recycled memory should not be expected to survive a hand-off.
    pool->Recycle(pool->Acquire(ogl::MemoryKey(4096)));
    EXPECT_EQ(pool->PooledCount(), 1u);
    OnWorker([] {});
    EXPECT_EQ(pool->PooledCount(), 0u);
}

TEST(GlContext, TheRootContextAndItsEntryPoints) {
    OnWorker([] {
        int created = ogl::RootContext::CreatedContexts();
        EXPECT_TRUE(ogl::RootContext::Select());  // current already: nothing is made
        EXPECT_TRUE(ogl::RootContext::Select());
        EXPECT_EQ(ogl::RootContext::CreatedContexts(), created);
        EXPECT_TRUE(ogl::RootContext::HasContext());
        // A compatibility context: fixed-function state is there.
        GLint mask = 0;
        glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
        GLint major = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        // The mask stays 0 when the context reports no profile, and the check is then skipped.
        if (major >= 3 && mask != 0) {
            EXPECT_TRUE(mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT);
        }
        EXPECT_GE(major, 3);
        EXPECT_EQ(ogl::RootContext::RequestedVersion(), 41);
        // Frame buffer 0 is the 16 x 16 pbuffer, with a depth buffer.
        GLint depthBits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        EXPECT_GE(depthBits, 24);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

        // The size of the entry point table is fixed here, so adding or removing an entry means
        // changing this number too. The loaded count is only a lower bound because it depends on
        // the driver.
        EXPECT_EQ(ogl::EntryPointCount(), 344);
        EXPECT_GE(ogl::LoadedEntryPointCount(), 290);  // all but the imaging subset and the window-system ones
        EXPECT_NE(ogl::_glUseProgram, nullptr);
        EXPECT_NE(ogl::_glBindFramebufferEXT, nullptr);
        EXPECT_NE(ogl::_glBlendFuncSeparate, nullptr);
        // The wgl functions belong to Windows, and this context is made through EGL, so they stay
        // null.
        EXPECT_EQ(ogl::_wglChoosePixelFormatARB, nullptr);
        EXPECT_EQ(ogl::_wglBindTexImageARB, nullptr);
        // The imaging subset is there only with its extension.
        const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        bool imaging = ext && std::strstr(ext, "GL_ARB_imaging");
        // Both directions are checked: the pointer is set with the extension and null without it.
        EXPECT_EQ(ogl::_glColorTable != nullptr, imaging);
        EXPECT_THROW(ogl::Need(static_cast<void (*)()>(nullptr)), ogl::Unsupported);
    });
}

TEST(GlContext, PushOpenGLContextRestoresWhatWasCurrent) {
    OnWorker([] {
        EGLDisplay display = eglGetCurrentDisplay();
        EGLContext context = eglGetCurrentContext();
        {
            ogl::PushOpenGLContext push;
            // Unbinds the context behind the guard's back; its destructor has to bind the recorded
            // one again.
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            EXPECT_FALSE(ogl::RootContext::HasContext());
        }
        EXPECT_EQ(eglGetCurrentContext(), context);
        // A recorded "no context" is restored as no context.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        {
            ogl::PushOpenGLContext push;
            EXPECT_TRUE(ogl::RootContext::Select());
            EXPECT_TRUE(ogl::RootContext::IsCurrent());
        }
        EXPECT_FALSE(ogl::RootContext::HasContext());
        // The scope ended with no context current, so the root context is selected again for the
        // tasks that follow on this thread.
        EXPECT_TRUE(ogl::RootContext::Select());
    });
}

TEST(GlContext, SetDefaultReadsBackThroughGL) {
    OnWorker([] {
        // Disturb what SetDefault sets, then apply it.
        glEnable(GL_DITHER);
        glDisable(GL_NORMALIZE);
        glFrontFace(GL_CW);
        glEnableClientState(GL_VERTEX_ARRAY);
        glClearColor(1, 1, 1, 1);
        ogl::SetDefault();

        auto isOn = [](GLenum cap) { return glIsEnabled(cap) == GL_TRUE; };
        auto geti = [](GLenum name) {
            GLint v = 0;
            glGetIntegerv(name, &v);
            return v;
        };
        auto get4 = [](GLenum name) {
            GLfloat v[4] = {};
            glGetFloatv(name, v);
            return ogl::Color(v[0], v[1], v[2], v[3]);
        };
        // 1 alpha test
        EXPECT_FALSE(isOn(GL_ALPHA_TEST));
        EXPECT_EQ(geti(GL_ALPHA_TEST_FUNC), GL_ALWAYS);
        // 2-4 blending: ends enabled with GL_ONE, GL_ZERO and GL_FUNC_ADD
        EXPECT_TRUE(isOn(GL_BLEND));
        EXPECT_EQ(geti(GL_BLEND_SRC_RGB), GL_ONE);
        EXPECT_EQ(geti(GL_BLEND_DST_RGB), GL_ZERO);
        EXPECT_EQ(geti(GL_BLEND_SRC_ALPHA), GL_ONE);
        EXPECT_EQ(geti(GL_BLEND_DST_ALPHA), GL_ZERO);
        EXPECT_EQ(geti(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
        EXPECT_EQ(geti(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
        EXPECT_EQ(get4(GL_BLEND_COLOR), ogl::Color(0, 0, 0, 0));
        // 5 clear values
        EXPECT_EQ(get4(GL_COLOR_CLEAR_VALUE), ogl::Color(0, 0, 0, 0));
        GLfloat depth = 0;
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depth);
        EXPECT_EQ(depth, 1.0f);
        // 6 current colour
        EXPECT_EQ(get4(GL_CURRENT_COLOR), ogl::Color(1, 1, 1, 1));
        EXPECT_EQ(ogl::Color::sCurrentColor, ogl::Color(1, 1, 1, 1));
        // 7 colour mask
        GLboolean mask[4] = {};
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
        // 8 culling
        EXPECT_FALSE(isOn(GL_CULL_FACE));
        EXPECT_EQ(geti(GL_CULL_FACE_MODE), GL_BACK);
        // 9 light model
        EXPECT_EQ(get4(GL_LIGHT_MODEL_AMBIENT), ogl::Color(0.2f, 0.2f, 0.2f, 1));
        EXPECT_EQ(geti(GL_LIGHT_MODEL_COLOR_CONTROL), GL_SINGLE_COLOR);
        EXPECT_EQ(geti(GL_LIGHT_MODEL_LOCAL_VIEWER), 0);
        // Two-sided lighting is off in a fresh context, so the 1 shows that SetDefault wrote it.
        EXPECT_EQ(geti(GL_LIGHT_MODEL_TWO_SIDE), 1);
        // 10 material, front and back
        for (GLenum face : {GL_FRONT, GL_BACK}) {
            // glGetMaterialfv accepts one face at a time, so front and back are read separately.
            GLfloat v[4];
            glGetMaterialfv(face, GL_AMBIENT, v);
            EXPECT_EQ(ogl::Color(v), ogl::Color(0.2f, 0.2f, 0.2f, 1));
            glGetMaterialfv(face, GL_DIFFUSE, v);
            EXPECT_EQ(ogl::Color(v), ogl::Color(0.8f, 0.8f, 0.8f, 1));
            glGetMaterialfv(face, GL_SPECULAR, v);
            // A fresh context has alpha 1 for specular and emission; the 0 here is the toolkit's
            // own choice.
            EXPECT_EQ(ogl::Color(v), ogl::Color(0, 0, 0, 0));
            glGetMaterialfv(face, GL_EMISSION, v);
            EXPECT_EQ(ogl::Color(v), ogl::Color(0, 0, 0, 0));
            glGetMaterialfv(face, GL_SHININESS, v);
            // Shininess is a single number, so only the first element of v is written.
            EXPECT_EQ(v[0], 0.0f);
        }
        // 11-13 texture units: texturing off on units 0..3, unit 0 active with
        // the identity texture matrix
        for (int unit = 3; unit >= 0; --unit) {
            // Counting down leaves unit 0 active, which the texture matrix read after the loop
            // depends on, as GL returns the matrix of the active unit.
            ogl::_glActiveTexture(GL_TEXTURE0 + unit);
            EXPECT_FALSE(isOn(GL_TEXTURE_2D)) << unit;
            EXPECT_FALSE(isOn(GL_TEXTURE_RECTANGLE)) << unit;
            EXPECT_EQ(geti(GL_TEXTURE_BINDING_2D), 0) << unit;
            GLint env = 0;
            glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
            EXPECT_EQ(env, GL_MODULATE) << unit;
        }
        EXPECT_EQ(geti(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
        // The client unit is separate from the one glActiveTexture selects, so the loop above did
        // not affect it.
        EXPECT_EQ(geti(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE0);
        GLfloat m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        EXPECT_EQ(ogl::m44f(m, false), ogl::m44f());
        // 14 client arrays
        for (GLenum array : {GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY})
            EXPECT_FALSE(isOn(array));
        // 15-17 dithering, normalising, front face
        EXPECT_FALSE(isOn(GL_DITHER));
        EXPECT_TRUE(isOn(GL_NORMALIZE));
        EXPECT_EQ(geti(GL_FRONT_FACE), GL_CCW);
        // 18-19 projection and model-view
        glGetFloatv(GL_PROJECTION_MATRIX, m);
        EXPECT_EQ(ogl::m44f(m, false), ogl::m44f());
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        EXPECT_EQ(ogl::m44f(m, false), ogl::m44f());
        EXPECT_EQ(geti(GL_MATRIX_MODE), GL_MODELVIEW);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    });
}
}  // namespace GlWorkerTests
