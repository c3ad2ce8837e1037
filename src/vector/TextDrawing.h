// Text drawn into pixel worlds as antialiased vector glyphs: multi-line
// labels in an outline font, optionally over a drop shadow, placed at one
// of 18 positions of the world or of a point.  The shell's message frames,
// the pixel chooser's hints, the previews and the reactor's frames draw
// through here.  One process-wide mutex (the font mutex) serialises every
// call, since fonts and their glyph caches are shared.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "vector/FixedMath.h"
#include "platform/FontRaster.h"

KIV_BEGIN_DEPTH

class XGWorld;

// Style flag: a drop shadow, black with the text's alpha, a twentieth of
// the size below the text.
constexpr int16_t kTextShadowed = 0x10;

struct TextLabelStyle {
    const unsigned char* faceName = nullptr;  // length-prefixed, or null for the default face
    int16_t flags = 0;                        // bit 0 bold, bit 1 italic, kTextShadowed
    float size = 0.0f;                        // pixels per em; 0 means 36
    int32_t positionCode = 0;                 // 0..17 (kivplat::PlaceText)
};

// Draws byteCount bytes of text, split into lines at CR and LF (each one a
// line break; lines 1.5 em apart), into the world in the colour (8-bit b,
// g, r, a).  Without a style: the default face, size 36, position code 0.
// False, with the reason in error, only when no font can be had or the size
// is unusable; nothing is drawn then.  Only pixels inside the world change.
bool DrawTextLines(XGWorld& world, Pixel32 colour, int32_t byteCount, const char* text,
                   const TextLabelStyle* style, kivplat::TextPosition position, std::string* error = nullptr);

// Point size of a label: 2 x world width / (3 x scale).
float LabelPointSize(int32_t worldWidth, float scale);

// A white, shadowed label in the default face at the given alpha (0..255)
// and LabelPointSize, placed by the anchor code (13..17 relative to point).
// False, with the reason, for a scale that is not positive or when the text
// cannot be drawn.
bool DrawLabel(XGWorld& world, const char* text, float scale, int32_t alpha, int32_t anchor,
               kivplat::TextPosition point = {}, std::string* error = nullptr);

// Up to two captions (either may be null), white at alpha 192, shadowed, in
// the default face: the title centred at a twelfth of the world's height,
// the subtitle a quarter of the height below the centre at a 24th.  False
// when a caption could not be drawn.
bool DrawCaptions(XGWorld& world, const char* title, const char* subtitle);

// The shell's label drawer: DrawLabel at (0, 0); a label that cannot be
// drawn is reported on standard error with its text.
void DrawFrameLabel(XGWorld& world, const char* text, int32_t scale, int32_t alpha, int32_t anchor);

KIV_END_DEPTH
