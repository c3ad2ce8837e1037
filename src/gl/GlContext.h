// The GL toolkit's one offscreen rendering context, the root context.
//
// The context is a desktop GL compatibility context (4.1 asked for first,
// then 3.2, else whatever the driver's default gives) on a headless EGL
// display, with a 16 x 16 pbuffer surface (RGBA8, 32-bit depth where offered,
// else 24) so that frame buffer 0 is defined.  It is made and used on the GL
// worker thread only (GlThread.h), which creates it on its first task and
// releases it when it stops.
//
// Entry points beyond OpenGL 1.1 are loaded by name into process-wide
// pointers (_glUseProgram, _glBindFramebufferEXT, ...) once the first context
// is current; a pointer the driver does not offer stays null and the
// operation that needs it throws Unsupported.  The window-system entry points
// of the original platform (_wglChoosePixelFormatARB, ...) have no
// counterpart here and stay null.
#pragma once
#include <GL/gl.h>
#include <GL/glext.h>

#include "common/KIV7_AVX.h"
#include "gl/GlEntryList.h"
#include "gl/OglString.h"

namespace OGL_KIV7_AVX {

#define KIV_GL_ENTRY(type, name) extern KIV7_AVX_API type _##name;
#define KIV_WGL_ENTRY(name) extern KIV7_AVX_API void* _##name;
KIV_ALL_GL_ENTRIES
KIV_WGL_ENTRIES
#undef KIV_GL_ENTRY
#undef KIV_WGL_ENTRY

// The entry point, or Unsupported when the driver lacks it.
template <class F>
inline F Need(F entry) {
    if (!entry) throw Unsupported();
    return entry;
}

// The number of entry points in the table, and how many of them are loaded.
KIV7_AVX_API int EntryPointCount();
KIV7_AVX_API int LoadedEntryPointCount();
// Loads the table once per process (a no-op after the first call).
KIV7_AVX_API void InitializeExtensions();

class KIV7_AVX_API RootContext {
public:
    RootContext() = default;
    // Releases the context and its surface, as Finalize does.
    ~RootContext();
    RootContext(const RootContext&) = delete;
    RootContext& operator=(const RootContext&) = delete;

    // Creates what is missing and makes the root context current on the
    // calling thread; true when it is current.  Does nothing when it is
    // current already.
    static bool Select();
    // Whether the calling thread has a current display and context, of
    // whatever origin.
    static bool HasContext();
    // Whether the root context is the calling thread's current context.
    static bool IsCurrent();

    // How many times a display, a surface and a context were created in this
    // process, and the GL version the context was asked for (41, 32, or 0 for
    // the default context); for tests and reports.
    static int CreatedContexts();
    static int RequestedVersion();

private:
    friend class Thread;
    // Creates whatever part of the display, surface and context is missing;
    // true when all three exist.  The root context is left current.
    static bool Initialize();
    static void Finalize();
};

// Records the calling thread's current context and puts it back at the end of
// the scope (a recorded "no context" releases the thread's context).
class KIV7_AVX_API PushOpenGLContext {
public:
    PushOpenGLContext();
    ~PushOpenGLContext();
    PushOpenGLContext(const PushOpenGLContext&) = delete;
    PushOpenGLContext& operator=(const PushOpenGLContext&) = delete;

private:
    void* fDisplay;
    void* fDraw;
    void* fRead;
    void* fContext;
};

// A GL object that can be made the render target.
class KIV7_AVX_API Context {
public:
    virtual bool Select() = 0;
    virtual bool Deselect() = 0;

protected:
    ~Context() = default;
};

}  // namespace OGL_KIV7_AVX
