/*
 * Fills a diagnostic record from the GL context and EGL display current on the calling thread.
 * FillCapabilityRecord checks the tag and the context first, then reads the strings, the basic
 * limits and the limits that depend on an extension, and finally lets ReadPixelFormats append the
 * display's configurations. The extension string is fetched once and decides which later queries
 * are made. Queries the context rejects leave GL errors behind, which are drained at the end.
 */
#include "gl/GlCapabilities.h"

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gl/GlContext.h"

namespace OGL_KIV7_AVX {

namespace {

// Leaves out unchanged when GL has no such string. A longer string is cut: a 64-byte field keeps
// 63 characters, and the last byte is set explicitly because strncpy adds no terminator when the
// text fills the space.
void CopyString(GLenum name, char* out, size_t size) {
    const GLubyte* text = glGetString(name);
    if (!text) return;
    std::strncpy(out, reinterpret_cast<const char*>(text), size - 1);
    out[size - 1] = '\0';
}

// Whether the space-separated list names the extension exactly.
bool Lists(const std::string& list, const char* name) {
    // A plain search also hits the beginning of longer names, so both neighbours of a hit must be
    // a space or an end of the list. For "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture",
    // the hit at 0 is followed by '3' and rejected; the next, at 17, ends at 31, the list's
    // length, and is accepted.
    const size_t n = std::strlen(name);
    for (size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1)) {
        const bool starts = at == 0 || list[at - 1] == ' ';
        const bool ends = at + n == list.size() || list[at + n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

int32_t Integer(GLenum name) {
    // Starts at 0 because a rejected query writes nothing; the field then reads 0.
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

bool Boolean(GLenum name) {
    GLboolean v = GL_FALSE;
    glGetBooleanv(name, &v);
    return v == GL_TRUE;
}

// The EGL configurations of the current display, as pixel formats.
void ReadPixelFormats(CapabilityRecord& r) {
    const EGLDisplay display = eglGetCurrentDisplay();
    EGLint count = 0;
    // With a null array eglGetConfigs only reports how many configurations exist. Without a
    // display or any configuration the record keeps the count of 0 set by the caller.
    if (display == EGL_NO_DISPLAY || eglGetConfigs(display, nullptr, 0, &count) != EGL_TRUE || count <= 0) return;
    // The cap of 256 is the size of r.pixelFormats. EGL returns no more than it was given room
    // for, so the loop below stays inside that array as long as pixelFormatCount starts at 0.
    std::vector<EGLConfig> configs(size_t(std::min<EGLint>(count, 256)));
    EGLint got = 0;
    if (eglGetConfigs(display, configs.data(), EGLint(configs.size()), &got) != EGL_TRUE) return;
    const auto attribute = [&](EGLConfig config, EGLint name) {
        // An attribute that cannot be read counts as 0, which gives no bits and no capabilities.
        EGLint v = 0;
        eglGetConfigAttrib(display, config, name, &v);
        return v;
    };
    for (EGLint i = 0; i < got; ++i) {
        PixelFormatRecord& f = r.pixelFormats[r.pixelFormatCount++];
        const EGLConfig c = configs[size_t(i)];
        f.colorBits = attribute(c, EGL_BUFFER_SIZE);
        f.depthBits = attribute(c, EGL_DEPTH_SIZE);
        f.stencilBits = attribute(c, EGL_STENCIL_SIZE);
        // EGL has no colour-index formats: luminance is the nearest kind.
        f.colorIndex = attribute(c, EGL_COLOR_BUFFER_TYPE) != EGL_RGB_BUFFER;
        // Only the slow caveat marks a format as software; every other caveat value counts as full
        // hardware, and GenericAccelerated is never reported here.
        f.acceleration = attribute(c, EGL_CONFIG_CAVEAT) == EGL_SLOW_CONFIG ? PixelFormatAcceleration::GenericSoftware
                                                                            : PixelFormatAcceleration::FullHardware;
        // Tests the desktop OpenGL bit, so a configuration that renders only OpenGL ES gives
        // false.
        f.supportsOpenGL = (attribute(c, EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) != 0;
        const EGLint surfaces = attribute(c, EGL_SURFACE_TYPE);
        f.drawsToWindow = (surfaces & EGL_WINDOW_BIT) != 0;
        f.drawsToBitmap = (surfaces & EGL_PIXMAP_BIT) != 0;
        // Window surfaces are the double-buffered ones.
        f.doubleBuffered = f.drawsToWindow;
    }
}

}  // namespace

int FillCapabilityRecord(CapabilityRecord* record) {
    // The tag is tested before anything is written, so a record with another tag is left
    // untouched.
    if (!record || record->tag != kCapabilityRecordTag || !RootContext::HasContext()) return 0;
    CapabilityRecord& r = *record;
    CopyString(GL_VENDOR, r.vendor, sizeof r.vendor);
    CopyString(GL_VERSION, r.version, sizeof r.version);
    CopyString(GL_RENDERER, r.renderer, sizeof r.renderer);
    // Kept apart from r.extensions, which may be cut short: the extension tests below search the
    // complete string, so a name beyond the cut still enables its queries.
    std::string extensions;
    if (const GLubyte* text = glGetString(GL_EXTENSIONS)) extensions = reinterpret_cast<const char*>(text);
    {
        // No window-system extension string on this platform.
        size_t n = 0;
        // The cast matters where char is signed: a byte above 127 would otherwise be negative. The
        // loop's n + 1 bound keeps one byte of r.extensions for the terminator.
        const auto printable = [](char c) { return static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) <= 127; };
        while (n < extensions.size() && n + 1 < sizeof r.extensions && printable(extensions[n])) ++n;
        std::memcpy(r.extensions, extensions.data(), n);
        r.extensions[n] = '\0';
    }

    r.maxLights = Integer(GL_MAX_LIGHTS);
    r.maxClipPlanes = Integer(GL_MAX_CLIP_PLANES);
    r.maxModelViewStackDepth = Integer(GL_MAX_MODELVIEW_STACK_DEPTH);
    r.maxProjectionStackDepth = Integer(GL_MAX_PROJECTION_STACK_DEPTH);
    r.maxTextureStackDepth = Integer(GL_MAX_TEXTURE_STACK_DEPTH);
    r.maxAttribStackDepth = Integer(GL_MAX_ATTRIB_STACK_DEPTH);
    r.subPixelBits = Integer(GL_SUBPIXEL_BITS);
    r.maxTextureSize = Integer(GL_MAX_TEXTURE_SIZE);
    r.maxPixelMapTable = Integer(GL_MAX_PIXEL_MAP_TABLE);
    r.maxNameStackDepth = Integer(GL_MAX_NAME_STACK_DEPTH);
    r.maxListNesting = Integer(GL_MAX_LIST_NESTING);
    r.maxEvalOrder = Integer(GL_MAX_EVAL_ORDER);
    // GL writes two values here, width and height, so the target must be an array of two.
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, r.maxViewportDims);
    glGetFloatv(GL_POINT_SIZE_RANGE, r.pointSizeRange);
    glGetFloatv(GL_POINT_SIZE_GRANULARITY, &r.pointSizeGranularity);
    glGetFloatv(GL_LINE_WIDTH_RANGE, r.lineWidthRange);
    glGetFloatv(GL_LINE_WIDTH_GRANULARITY, &r.lineWidthGranularity);
    r.auxBuffers = Integer(GL_AUX_BUFFERS);
    r.rgbaMode = Boolean(GL_RGBA_MODE);
    r.indexMode = Boolean(GL_INDEX_MODE);
    r.doubleBuffer = Boolean(GL_DOUBLEBUFFER);
    r.stereo = Boolean(GL_STEREO);

    const auto has = [&](const char* name) { return Lists(extensions, name); };
    // From here on a limit is asked for only when its extension is listed; otherwise the field
    // gets a fixed value, such as 1 unit without multitexture.
    r.maxTextureUnits = has("GL_ARB_multitexture") ? Integer(GL_MAX_TEXTURE_UNITS_ARB) : 1;
    if (has("GL_ARB_texture_compression")) {
        r.compressedFormatCount = Integer(GL_NUM_COMPRESSED_TEXTURE_FORMATS_ARB);
        // GL writes as many formats as it has just counted, which may exceed the record's 64
        // entries, so they go through a vector of the full length. With 70 formats the count field
        // says 70 and the first 64 are stored. The max keeps a negative count from turning into a
        // huge size.
        std::vector<GLint> formats(size_t(std::max(r.compressedFormatCount, 0)));
        if (!formats.empty()) glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS_ARB, formats.data());
        std::copy_n(formats.begin(), std::min<size_t>(formats.size(), std::size(r.compressedFormats)),
                    r.compressedFormats);
    } else {
        r.compressedFormatCount = 0;
    }
    r.maxVertexUnits = has("GL_ARB_vertex_blend") ? Integer(GL_MAX_VERTEX_UNITS_ARB) : 1;
    r.maxCubeMapTextureSize = has("GL_ARB_texture_cube_map") ? Integer(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB) : 0;
    // Reset first, so that a record filled twice does not keep the earlier value when the
    // extension is absent.
    r.maxAnisotropy = 0;
    if (has("GL_EXT_texture_filter_anisotropic")) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &r.maxAnisotropy);
    const bool rangeElements = has("GL_EXT_draw_range_elements");
    r.maxElementsVertices = rangeElements ? Integer(GL_MAX_ELEMENTS_VERTICES_EXT) : 0;
    r.maxElementsIndices = rangeElements ? Integer(GL_MAX_ELEMENTS_INDICES_EXT) : 0;
    const bool lightExponent = has("GL_NV_light_max_exponent");
    r.maxShininess = lightExponent ? Integer(GL_MAX_SHININESS_NV) : 0;
    r.maxSpotExponent = lightExponent ? Integer(GL_MAX_SPOT_EXPONENT_NV) : 0;
    r.maxRectangleTextureSize = has("GL_NV_texture_rectangle") ? Integer(GL_MAX_RECTANGLE_TEXTURE_SIZE_NV) : 0;
    r.maxVertexArrayRangeElements =
        has("GL_NV_vertex_array_range") ? Integer(GL_MAX_VERTEX_ARRAY_RANGE_ELEMENT_NV) : 0;
    r.maxPNTrianglesTesselationLevel =
        has("GL_ATI_pn_triangles") ? Integer(GL_MAX_PN_TRIANGLES_TESSELATION_LEVEL_ATI) : 0;
    if (has("GL_ARB_vertex_program")) {
        // Need throws when the entry point is missing; the fields assigned above are filled by
        // then and those below keep their old values.
        auto getProgram = Need(_glGetProgramivARB);
        r.maxProgramMatrices = Integer(GL_MAX_PROGRAM_MATRICES_ARB);
        r.maxVertexAttribs = Integer(GL_MAX_VERTEX_ATTRIBS_ARB);
        r.maxProgramMatrixStackDepth = Integer(GL_MAX_PROGRAM_MATRIX_STACK_DEPTH_ARB);
        // The position in this list is the index in vertexProgramLimits, so the order must match
        // the one documented at that field.
        static constexpr GLenum kLimits[12] = {
            GL_MAX_PROGRAM_INSTRUCTIONS_ARB,      GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB,
            GL_MAX_PROGRAM_TEMPORARIES_ARB,       GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB,
            GL_MAX_PROGRAM_PARAMETERS_ARB,        GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB,
            GL_MAX_PROGRAM_ATTRIBS_ARB,           GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB,
            GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB,
            GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB,  GL_MAX_PROGRAM_ENV_PARAMETERS_ARB};
        for (int i = 0; i < 12; ++i) getProgram(GL_VERTEX_PROGRAM_ARB, kLimits[i], &r.vertexProgramLimits[i]);
    }
    if (has("GL_ARB_fragment_program")) {
        r.maxTextureCoords = Integer(GL_MAX_TEXTURE_COORDS_ARB);
        r.maxTextureImageUnits = Integer(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
        // Tested rather than demanded through Need: without the entry point
        // maxFragmentInstructions keeps its value and the fill goes on.
        if (_glGetProgramivARB)
            _glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_INSTRUCTIONS_ARB, &r.maxFragmentInstructions);
    }

    // ReadPixelFormats appends at this count, so without the reset a second fill of the same
    // record would write past its 256 entries.
    r.pixelFormatCount = 0;
    ReadPixelFormats(r);
    // A display device's modes: none on a headless display.
    r.displayModes.clear();
    // A query the context does not know leaves an error behind: none of them
    // is the caller's.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return 1;
}

}  // namespace OGL_KIV7_AVX
