/*
 * Keeps one headless EGL display, pbuffer surface and GL context in file-wide variables, together
 * with the table of GL function pointers that the rest of the toolkit calls through. Select runs
 * Initialize, which creates whichever of the three is missing; a new context is made current, then
 * the pointer table is loaded, then the default state is set, and that order matters because
 * loading queries the current context. Finalize clears the variables, so the next Select builds
 * the display, surface and context again, while the pointer table is filled only once per process.
 * PushOpenGLContext works apart from this state: it saves and restores whatever context the
 * calling thread had, whoever made it.
 */
#include "gl/GlContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "gl/GlState.h"

namespace OGL_KIV7_AVX {

// The list macros are expanded several times with different meanings of KIV_GL_ENTRY; here each
// entry becomes a pointer definition, so glUseProgram gives _glUseProgram. GlContext.h declares
// the same names from the same list, which keeps declarations and definitions in step. The null
// initial value is what Need tests for until the table is loaded.
#define KIV_GL_ENTRY(type, name) type _##name = nullptr;
// Window-system entries have no function type on this platform, so they are plain void pointers.
// InitializeExtensions never assigns them.
#define KIV_WGL_ENTRY(name) void* _##name = nullptr;
// Each expansion must be followed by the #undef lines below, since the counting functions and the
// loader define the same two macros again with other bodies.
KIV_ALL_GL_ENTRIES
KIV_WGL_ENTRIES
#undef KIV_GL_ENTRY
#undef KIV_WGL_ENTRY

namespace {

// Set when the library is loaded; cleared by the first load of the table.
bool sExtensionsPending = true;

// The root context: display, surface and context.
EGLDisplay sDisplay = EGL_NO_DISPLAY;
// Shared by all RootContext objects, as are the display and context: the class has no data members
// and its working methods are static.
EGLSurface sSurface = EGL_NO_SURFACE;
// Set only after the context has been made current successfully, so a value other than
// EGL_NO_CONTEXT means a context that has worked at least once.
EGLContext sContext = EGL_NO_CONTEXT;
// Belongs to sDisplay and is chosen whenever the display is opened. Finalize leaves it alone,
// because the next opening overwrites it.
EGLConfig sConfig = nullptr;
// Counts only contexts that were also made current; it is not reset by Finalize, so it shows how
// often the context was rebuilt.
int sCreatedContexts = 0;
// Stays -1 until a context is first attempted. It is written before each attempt, so it names the
// last version tried, whether or not that attempt succeeded.
int sRequestedVersion = -1;

// Tries the surfaceless platform first, which needs no window system, and falls back to the
// default display. EGL_NO_DISPLAY is returned when no display is found or it can't be initialised;
// Initialize then keeps nothing and tries again on its next call.
EGLDisplay OpenDisplay() {
    // The function belongs to an EGL extension, so it is looked up by name rather than linked; a
    // null result simply skips to the default display.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = EGL_NO_DISPLAY;
    if (getPlatformDisplay) display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    // Reached with no display both when the extension function is absent and when it refused the
    // surfaceless platform.
    if (display == EGL_NO_DISPLAY) display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
    EGLint major = 0, minor = 0;
    // Finalize never terminates the display, so after a rebuild this may run on a display that is
    // already initialised; EGL allows that and leaves the display as it is.
    if (!eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
    return display;
}

// RGBA8 with a 32-bit depth buffer where one is offered, else 24 bits.
EGLConfig ChooseConfig(EGLDisplay display) {
    // EGL treats the depth and colour sizes as minimums, so the 24-bit pass accepts any config
    // with 24 bits or more and runs only when nothing offers 32.
    for (EGLint depth : {32, 24}) {
        const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                     EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                     EGL_DEPTH_SIZE, depth, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // The count has to be tested as well: eglChooseConfig succeeds with a count of 0 when no
        // config matches, and config would then still be null.
        if (eglChooseConfig(display, attributes, &config, 1, &count) && count > 0) return config;
    }
    // A null config makes Initialize skip the surface, and it then reports failure because no
    // surface exists.
    return nullptr;
}

// Asks for a compatibility profile of the given version, sharing no objects with another context.
// The compatibility profile matters to InitializeExtensions, which reads the extensions as one
// string, a query that core profiles removed. Returns EGL_NO_CONTEXT when the driver refuses,
// which sends Initialize on to its next choice.
EGLContext CreateContext(EGLDisplay display, EGLConfig config, int major, int minor) {
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, major, EGL_CONTEXT_MINOR_VERSION, minor,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    return eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
}

}  // namespace

// Counts by expanding the lists so that every entry becomes one increment: 334 GL entries and 10
// window-system entries give 344. The result follows the lists by itself when an entry is added.
int EntryPointCount() {
    int n = 0;
#define KIV_GL_ENTRY(type, name) ++n;
#define KIV_WGL_ENTRY(name) ++n;
    KIV_ALL_GL_ENTRIES
    KIV_WGL_ENTRIES
#undef KIV_GL_ENTRY
#undef KIV_WGL_ENTRY
    return n;
}

// Each comparison adds 1 or 0. The window-system pointers stay null and add nothing, so the result
// is at most 334 of the 344 that EntryPointCount reports, and it is 0 before the first context.
int LoadedEntryPointCount() {
    int n = 0;
#define KIV_GL_ENTRY(type, name) n += _##name != nullptr;
#define KIV_WGL_ENTRY(name) n += _##name != nullptr;
    KIV_ALL_GL_ENTRIES
    KIV_WGL_ENTRIES
#undef KIV_GL_ENTRY
#undef KIV_WGL_ENTRY
    return n;
}

// Fills the pointer table from what the current context reports, so a context must be current on
// the calling thread. Initialize calls it for every new context, but only the first call does any
// work; a context made after Finalize goes on using the pointers loaded with the first one.
void InitializeExtensions() {
    if (!sExtensionsPending) return;
    sExtensionsPending = false;
    // Only functions the current context really offers: eglGetProcAddress
    // answers a dispatch stub for any name, so a function is kept only where
    // its version or extension is present.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Either string may be null. Without extensions every has() test below is false, and without a
    // version v stays 0, so the sets that depend on them end up null instead of being loaded by
    // guesswork.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    int major = 0, minor = 0;
    // Reads only the leading number pair: "4.5 (Compatibility Profile) Mesa 22.3.6" gives major 4
    // and minor 5, and the rest of the text is ignored.
    if (version) std::sscanf(version, "%d.%d", &major, &minor);
    // Packs the version into one number that can be compared: 4.5 becomes 45 and 1.4 becomes 14,
    // so v >= 14 means OpenGL 1.4 or later. This relies on the minor number being a single digit.
    int v = major * 10 + minor;
    auto has = [&](const char* name) { return extensions && std::strstr(extensions, name) != nullptr; };
    // Generic because every entry has its own function-pointer type; the type is deduced from the
    // pointer passed in, and eglGetProcAddress's result is cast to it.
    auto load = [](auto& pointer, const char* name, bool offered) {
        using P = std::remove_reference_t<decltype(pointer)>;
        // Writes null when the function is not offered instead of leaving the pointer alone, so
        // when an entry is loaded twice the last call decides.
        pointer = offered ? reinterpret_cast<P>(eglGetProcAddress(name)) : nullptr;
    };
    // One pass per published set, each with its own condition.  The imaging
    // subset is there only with GL_ARB_imaging, except glBlendColor and
    // glBlendEquation, which are core from 1.4.
#define KIV_GL_ENTRY(type, name) load(_##name, #name, offered);
    { bool offered = v >= 12 && has("GL_ARB_imaging"); KIV_GL_ENTRIES_OPENGL_1_2_AND_THE_IMAGING_SUBSET }
    // These four and the two blend functions below are also in the imaging list, and the pass
    // above has just set them to null if GL_ARB_imaging is absent. They must therefore be loaded
    // again after that pass, not before it. With v = 41 and no imaging extension, _glTexImage3D
    // ends up loaded while _glColorTable stays null.
    load(_glDrawRangeElements, "glDrawRangeElements", v >= 12);
    load(_glTexImage3D, "glTexImage3D", v >= 12);
    load(_glTexSubImage3D, "glTexSubImage3D", v >= 12);
    load(_glCopyTexSubImage3D, "glCopyTexSubImage3D", v >= 12);
    // Either condition is enough: a 1.3 context with GL_ARB_imaging gets the pointer, and so does
    // a 4.1 context without it.
    load(_glBlendColor, "glBlendColor", v >= 14 || has("GL_ARB_imaging"));
    load(_glBlendEquation, "glBlendEquation", v >= 14 || has("GL_ARB_imaging"));
    { bool offered = v >= 13; KIV_GL_ENTRIES_OPENGL_1_3 }
    { bool offered = v >= 14; KIV_GL_ENTRIES_OPENGL_1_4 }
    { bool offered = v >= 15; KIV_GL_ENTRIES_OPENGL_1_5 }
    { bool offered = v >= 20; KIV_GL_ENTRIES_OPENGL_2_0 }
    { bool offered = v >= 21; KIV_GL_ENTRIES_OPENGL_2_1 }
    { bool offered = has("GL_EXT_framebuffer_object"); KIV_GL_ENTRIES_GL_EXT_FRAMEBUFFER_OBJECT }
    { bool offered = has("GL_ARB_vertex_program"); KIV_GL_ENTRIES_GL_ARB_VERTEX_PROGRAM }
    { bool offered = has("GL_ARB_debug_output"); KIV_GL_ENTRIES_GL_ARB_DEBUG_OUTPUT }
    { bool offered = has("GL_AMD_debug_output"); KIV_GL_ENTRIES_GL_AMD_DEBUG_OUTPUT }
#undef KIV_GL_ENTRY
}

// Since the state is file-wide, destroying any RootContext object releases the one shared context.
// Doing so after an earlier Finalize has no effect, because the display is already cleared.
RootContext::~RootContext() { Finalize(); }

// Works in steps that each run only if their part is missing, so a call after a partial failure
// keeps the display and surface already made and goes on from there. When all parts exist it
// returns true without making anything current; Select takes care of that.
bool RootContext::Initialize() {
    if (sDisplay == EGL_NO_DISPLAY) {
        sDisplay = OpenDisplay();
        if (sDisplay != EGL_NO_DISPLAY) sConfig = ChooseConfig(sDisplay);
    }
    // Needs a config as well as a display, since the surface is created from it.
    if (sDisplay != EGL_NO_DISPLAY && sConfig && sSurface == EGL_NO_SURFACE) {
        // Pbuffer sizes are given as name and value pairs ended by EGL_NONE. The 16 x 16 here must
        // agree with the viewport recorded further down.
        const EGLint size[] = {EGL_WIDTH, 16, EGL_HEIGHT, 16, EGL_NONE};
        sSurface = eglCreatePbufferSurface(sDisplay, sConfig, size);
    }
    // Also catches a missing config, because no surface can have been made without one.
    if (sDisplay == EGL_NO_DISPLAY || sSurface == EGL_NO_SURFACE) return false;
    if (sContext == EGL_NO_CONTEXT) {
        // The bound API is a per-thread EGL setting that starts as OpenGL ES. Without this call
        // the eglCreateContext calls below would ask for an ES context instead of a desktop one.
        if (!eglBindAPI(EGL_OPENGL_API)) return false;
        sRequestedVersion = 41;
        EGLContext context = CreateContext(sDisplay, sConfig, 4, 1);
        // Falls back step by step from 4.1 to 3.2 to the driver's default, recording each request
        // first. If 4.1 is refused and 3.2 accepted, RequestedVersion gives 32.
        if (context == EGL_NO_CONTEXT) {
            sRequestedVersion = 32;
            context = CreateContext(sDisplay, sConfig, 3, 2);
        }
        if (context == EGL_NO_CONTEXT) {
            sRequestedVersion = 0;
            // No attribute list at all, so the driver picks version and profile; the 0 recorded
            // above stands for this case.
            context = eglCreateContext(sDisplay, sConfig, EGL_NO_CONTEXT, nullptr);
        }
        if (context == EGL_NO_CONTEXT) return false;
        // A context that can't be made current is destroyed at once and never stored. sContext
        // stays empty, so the next call starts again with 4.1 on the display and surface already
        // made.
        if (!eglMakeCurrent(sDisplay, sSurface, sSurface, context)) {
            eglDestroyContext(sDisplay, context);
            return false;
        }
        // From here on the context counts as existing; Finalize is then responsible for destroying
        // it.
        sContext = context;
        ++sCreatedContexts;
        // Must come after eglMakeCurrent, since it queries the current context. It runs fully only
        // once per process, so a call made too early would use up the single load.
        InitializeExtensions();
        // Runs for each new context, unlike the table load, because a fresh context does not carry
        // over GL state from the one before it.
        SetDefault();
        // The viewport's record starts as the surface's own viewport, so that
        // a state snapshot puts back what GL has.
        Viewport(0, 0, 16, 16).Apply();
    }
    return true;
}

// Releases the context and surface and forgets the display. Calling it with nothing created, or
// twice in a row, does nothing beyond resetting variables that are already empty.
void RootContext::Finalize() {
    if (sDisplay != EGL_NO_DISPLAY) {
        // Unbinds first because EGL puts off destroying a context or surface while it is current.
        // Only the root context is unbound; another context current on this thread is left in
        // place. The second test is needed because a thread without a context would compare equal
        // to an empty sContext.
        if (eglGetCurrentContext() == sContext && sContext != EGL_NO_CONTEXT)
            eglMakeCurrent(sDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (sContext != EGL_NO_CONTEXT) eglDestroyContext(sDisplay, sContext);
        // Destroyed after the context that draws on it, and before sDisplay is cleared, since both
        // calls need the display.
        if (sSurface != EGL_NO_SURFACE) eglDestroySurface(sDisplay, sSurface);
    }
    // The display stays initialised for the process: other users of EGL in
    // the process share it.  It is looked up again with the next context.
    sContext = EGL_NO_CONTEXT;
    // Clearing all three variables is what makes the next Initialize start from the display again.
    // The creation count and requested version keep their values for reports.
    sSurface = EGL_NO_SURFACE;
    sDisplay = EGL_NO_DISPLAY;
}

// Initialize binds the context only at the moment it creates it. A context that already existed
// but is no longer current, for instance because other code switched contexts, is bound by the
// last line here.
bool RootContext::Select() {
    if (!Initialize()) return false;
    if (IsCurrent()) return true;
    // Can fail although the context exists: EGL refuses to bind a context that is current on
    // another thread.
    return eglMakeCurrent(sDisplay, sSurface, sSurface, sContext) == EGL_TRUE;
}

// Asks EGL about the calling thread and doesn't look at the root context's variables, so it
// creates nothing and can be true before the root context exists.
bool RootContext::HasContext() {
    return eglGetCurrentDisplay() != EGL_NO_DISPLAY && eglGetCurrentContext() != EGL_NO_CONTEXT;
}

// The first test keeps an empty sContext from matching a thread that has no context. The display
// and draw surface must match too, so the root context bound to some other draw surface counts as
// not current, and Select binds it again to its own.
bool RootContext::IsCurrent() {
    return sContext != EGL_NO_CONTEXT && eglGetCurrentContext() == sContext &&
           eglGetCurrentDisplay() == sDisplay && eglGetCurrentSurface(EGL_DRAW) == sSurface;
}

// Reads the file-wide counter; 2, for example, means the context was created again once after a
// Finalize.
int RootContext::CreatedContexts() { return sCreatedContexts; }
int RootContext::RequestedVersion() { return sRequestedVersion; }

// Takes all four parts of the thread's binding, because eglMakeCurrent needs display, draw
// surface, read surface and context to restore it. It doesn't own them: they must still exist when
// the scope ends.
PushOpenGLContext::PushOpenGLContext()
    : fDisplay(eglGetCurrentDisplay()),
      fDraw(eglGetCurrentSurface(EGL_DRAW)),
      fRead(eglGetCurrentSurface(EGL_READ)),
      fContext(eglGetCurrentContext()) {}

// Restores by comparing first, so a scope that never switched contexts costs no eglMakeCurrent
// call, which would flush the current context.
PushOpenGLContext::~PushOpenGLContext() {
    if (eglGetCurrentContext() == fContext && eglGetCurrentDisplay() == fDisplay &&
        eglGetCurrentSurface(EGL_DRAW) == fDraw && eglGetCurrentSurface(EGL_READ) == fRead)
        return;
    // Both a context and a display must have been recorded for there to be something to bind
    // again.
    if (fContext != EGL_NO_CONTEXT && fDisplay != EGL_NO_DISPLAY) {
        eglMakeCurrent(fDisplay, fDraw, fRead, fContext);
    } else {
        // No context was recorded, so the thread must end without one. The display is taken from
        // the present binding, as the recorded one may be EGL_NO_DISPLAY; if there is no current
        // display either, nothing is bound and nothing needs releasing.
        EGLDisplay display = eglGetCurrentDisplay();
        if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
}

}  // namespace OGL_KIV7_AVX
