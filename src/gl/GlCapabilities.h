// A diagnostic record of what the GL context current on the calling thread
// offers: its strings, its limits and those its extensions add, the pixel
// formats of its display and the display's modes.  The toolkit itself never
// fills one; support tools call FillCapabilityRecord for a report.
//
// On this platform the pixel formats are the EGL configurations of the
// current display (the window-system formats do not exist), and a headless
// display has no display modes: the record then holds none.
#pragma once
#include <cstdint>
#include <vector>

#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

// The value the record's first field must hold for FillCapabilityRecord to
// fill it.
inline constexpr uint64_t kCapabilityRecordTag = 14376;

enum class PixelFormatAcceleration : int32_t {
    FullHardware = 0,
    GenericAccelerated = 1,
    GenericSoftware = 2,
};

struct PixelFormatRecord {
    int32_t colorBits = 0, depthBits = 0, stencilBits = 0;
    bool colorIndex = false;
    PixelFormatAcceleration acceleration = PixelFormatAcceleration::FullHardware;
    bool supportsOpenGL = false, drawsToWindow = false, drawsToBitmap = false, doubleBuffered = false;
};

struct DisplayModeRecord {
    int32_t width = 0, height = 0, bitsPerPixel = 0, frequency = 0;
};

struct CapabilityRecord {
    uint64_t tag = kCapabilityRecordTag;
    char vendor[64] = {}, version[64] = {}, renderer[64] = {};
    // GL_EXTENSIONS and the window-system extensions (none here), cut at the
    // first character outside 32..127.
    char extensions[8192] = {};

    int32_t maxLights = 0, maxClipPlanes = 0;
    int32_t maxModelViewStackDepth = 0, maxProjectionStackDepth = 0, maxTextureStackDepth = 0,
            maxAttribStackDepth = 0;
    int32_t subPixelBits = 0, maxTextureSize = 0, maxPixelMapTable = 0, maxNameStackDepth = 0,
            maxListNesting = 0, maxEvalOrder = 0;
    int32_t maxViewportDims[2] = {};
    float pointSizeRange[2] = {}, pointSizeGranularity = 0, lineWidthRange[2] = {}, lineWidthGranularity = 0;
    int32_t auxBuffers = 0;
    bool rgbaMode = false, indexMode = false, doubleBuffer = false, stereo = false;

    // What extensions add (the value given when the extension is absent).
    int32_t maxTextureUnits = 1;                 // GL_ARB_multitexture
    int32_t compressedFormatCount = 0;           // GL_ARB_texture_compression
    int32_t compressedFormats[64] = {};          // the first 64 of them
    int32_t maxVertexUnits = 1;                  // GL_ARB_vertex_blend
    int32_t maxCubeMapTextureSize = 0;           // GL_ARB_texture_cube_map
    float maxAnisotropy = 0;                     // GL_EXT_texture_filter_anisotropic
    int32_t maxElementsVertices = 0, maxElementsIndices = 0;  // GL_EXT_draw_range_elements
    int32_t maxShininess = 0, maxSpotExponent = 0;            // GL_NV_light_max_exponent
    int32_t maxRectangleTextureSize = 0;         // GL_NV_texture_rectangle
    int32_t maxVertexArrayRangeElements = 0;     // GL_NV_vertex_array_range
    int32_t maxPNTrianglesTesselationLevel = 0;  // GL_ATI_pn_triangles
    // GL_ARB_vertex_program: program matrices, vertex attributes, the
    // program matrix stack depth, then the program limits of
    // GL_VERTEX_PROGRAM_ARB (instructions, native instructions, temporaries,
    // native temporaries, parameters, native parameters, attributes, native
    // attributes, address registers, native address registers, local
    // parameters, environment parameters).
    int32_t maxProgramMatrices = 0, maxVertexAttribs = 0, maxProgramMatrixStackDepth = 0;
    int32_t vertexProgramLimits[12] = {};
    // GL_ARB_fragment_program: texture coordinates, texture image units and
    // the program's instructions.
    int32_t maxTextureCoords = 0, maxTextureImageUnits = 0, maxFragmentInstructions = 0;

    // At most 256 formats are examined.
    int32_t pixelFormatCount = 0;
    PixelFormatRecord pixelFormats[256] = {};

    std::vector<DisplayModeRecord> displayModes;
};

// Fills the record from the context current on the calling thread: 1, or 0
// (and nothing touched) when the record's tag is not kCapabilityRecordTag or
// no context is current.  Throws Unsupported when GL_ARB_vertex_program is
// listed but its entry point is missing.
KIV7_AVX_API int FillCapabilityRecord(CapabilityRecord* record);

}  // namespace OGL_KIV7_AVX
