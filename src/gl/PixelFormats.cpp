/*
 * Translates image descriptions (colour-space code, bit depth, white level) into GL format, type
 * and internal format, and checks images before use. The GetColorSpaceFormat that takes the three
 * numbers does the main work, using the internal-format table and, where a code leaves the type
 * open, TypeFromBitDepth. The image overload adds a scale, which NeedToConvert uses and
 * GetFormatType drops. GetInternalFormat picks the texture format from the resulting pair. A type
 * of 0 means that no GL transfer type is known, and AssertTransferType turns it into an exception.
 */
#include "gl/PixelFormats.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/GlCard.h"
#include "gl/GlContext.h"

namespace OGL_KIV7_AVX {

OwnedError::~OwnedError() = default;

bool IsValid(const XIImage* image) {
    if (!image) return false;
    long long width = image->GetWidth();
    long long height = image->GetHeight();
    long long depth = image->GetBitDepth();
    long long rowBytes = image->GetRowBytes();
    void* base = image->GetBaseAddress();
    if (width < 1 || width > 16383 || height < 1 || height > 16383) return false;
    if (!base) return false;
    // The row must hold the pixels without padding: 100 pixels of 24 bits need 300 bytes, and more
    // is accepted.
    return rowBytes >= width * depth / 8;
}

void AssertValidImage(const XIImage* image, const char* name) {
    if (IsValid(image)) return;
    throw OwnedError(std::string(name ? name : "") + " error.");
}

void AssertOptionalImage(const XIImage* image, const char* name) {
    if (image) AssertValidImage(image, name);
}

namespace {

int ComponentsOf(unsigned format) {
    switch (format) {
        case GL_DEPTH_COMPONENT:
        case GL_ALPHA:
        case GL_LUMINANCE: return 1;
        case GL_RGB:
        case GL_BGR: return 3;
        case GL_RGBA:
        case GL_BGRA: return 4;
        default: return 0;
    }
}

unsigned TypeFromBitDepth(unsigned format, int bitDepth, int whiteLevel) {
    int components = ComponentsOf(format);
    // Formats without a component count, such as GL_COLOR_INDEX, stop here, as the division below
    // would be by zero.
    if (components == 0) return 0;
    // n is the number of bytes per component, and the white level separates types of equal size.
    // RGBA at 64 bits gives 64 / 32 = 2, which is GL_HALF_FLOAT for white level 1 and
    // GL_UNSIGNED_SHORT for 65535.
    int n = bitDepth / (8 * components);
    switch (n) {
        case 1: return GL_UNSIGNED_BYTE;
        case 2:
            if (whiteLevel == 1) return GL_HALF_FLOAT;
            return whiteLevel > 0x4000 ? GL_UNSIGNED_SHORT : GL_SHORT;
        case 4: return whiteLevel == 1 ? GL_FLOAT : GL_UNSIGNED_INT;
        default: return 0;
    }
}

// The internal-format table; false when the format is not listed.
bool InternalFormatPair(unsigned internalFormat, unsigned& format, unsigned& type) {
    switch (internalFormat) {
        case GL_DEPTH_COMPONENT: format = GL_DEPTH_COMPONENT, type = GL_FLOAT; return true;
        // Type 0 with a true result means that the format is known but unsized; the caller has to
        // settle the type.
        case GL_ALPHA: format = GL_ALPHA, type = 0; return true;
        case GL_LUMINANCE: format = GL_LUMINANCE, type = 0; return true;
        case GL_ALPHA8: format = GL_ALPHA, type = GL_UNSIGNED_BYTE; return true;
        case GL_ALPHA12:
        case GL_ALPHA16: format = GL_ALPHA, type = GL_UNSIGNED_SHORT; return true;
        case GL_LUMINANCE8: format = GL_LUMINANCE, type = GL_UNSIGNED_BYTE; return true;
        case GL_LUMINANCE12:
        case GL_LUMINANCE16: format = GL_LUMINANCE, type = GL_UNSIGNED_SHORT; return true;
        case GL_RGB8: format = GL_RGB, type = GL_UNSIGNED_BYTE; return true;
        case GL_RGB12:
        case GL_RGB16: format = GL_RGB, type = GL_UNSIGNED_SHORT; return true;
        case GL_RGBA8: format = GL_RGBA, type = GL_UNSIGNED_BYTE; return true;
        case GL_RGBA12:
        case GL_RGBA16: format = GL_RGBA, type = GL_UNSIGNED_SHORT; return true;
        case GL_DEPTH_COMPONENT16: format = GL_DEPTH_COMPONENT, type = GL_UNSIGNED_SHORT; return true;
        case GL_DEPTH_COMPONENT24:
        case GL_DEPTH_COMPONENT32: format = GL_DEPTH_COMPONENT, type = GL_UNSIGNED_INT; return true;
        case GL_RGBA32F_ARB: format = GL_RGBA, type = GL_FLOAT; return true;
        case GL_RGB32F_ARB: format = GL_RGB, type = GL_FLOAT; return true;
        case GL_ALPHA32F_ARB: format = GL_ALPHA, type = GL_FLOAT; return true;
        case GL_LUMINANCE32F_ARB: format = GL_LUMINANCE, type = GL_FLOAT; return true;
        case GL_RGBA16F_ARB: format = GL_RGBA, type = GL_HALF_FLOAT; return true;
        case GL_RGB16F_ARB: format = GL_RGB, type = GL_HALF_FLOAT; return true;
        case GL_ALPHA16F_ARB: format = GL_ALPHA, type = GL_HALF_FLOAT; return true;
        case GL_LUMINANCE16F_ARB: format = GL_LUMINANCE, type = GL_HALF_FLOAT; return true;
        // Both outputs are set here too, because the first GetColorSpaceFormat below ignores the
        // result.
        default: format = GL_RGBA, type = 0; return false;
    }
}

}  // namespace

void GetColorSpaceFormat(unsigned internalFormat, unsigned& format, unsigned& type) {
    InternalFormatPair(internalFormat, format, type);
}

// A case that sets a type fixes it; otherwise the type stays 0 and may be worked out at the end.
// GL_ALPHA at 16 bits with white level 1 reaches the default, gets format GL_ALPHA and type 0 from
// the table, and ends as GL_HALF_FLOAT.
void GetColorSpaceFormat(int colorSpace, int bitDepth, int whiteLevel, unsigned& format, unsigned& type) {
    format = GL_RGBA;
    type = 0;
    bool fromDepth = true;
    switch (uint32_t(colorSpace)) {
        case 1: format = GL_ALPHA; break;
        case 2: case 4: case 8: case 33: case 34: case 36: case 40:
            format = GL_COLOR_INDEX;
            fromDepth = false;
            break;
        // Packed types must be named here: TypeFromBitDepth would compute 16 / 24 = 0 bytes per
        // component and find no type.
        case 16: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_5_5_1; break;
        case 24: format = GL_RGB; break;
        case 32:
            if (bitDepth == 32) format = GL_BGRA, type = GL_UNSIGNED_INT_8_8_8_8;
            else if (bitDepth == 64) format = GL_RGBA, type = GL_UNSIGNED_SHORT;
            else format = GL_RGBA, type = GL_FLOAT;
            break;
        case 0x32344247: format = GL_BGR; break;                                  // 24BG
        case 0x35353531: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_5_5_1; break;  // 5551
        case 0x41424752: format = GL_BGRA; break;                                 // ABGR
        case 0x42475241: format = GL_BGRA; break;                                 // BGRA
        case 0x42353635: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5_REV; break;
        case 0x4C353535: format = GL_RGB, type = GL_UNSIGNED_SHORT_1_5_5_5_REV; break;
        case 0x4C353635: format = GL_RGB, type = GL_UNSIGNED_SHORT_5_6_5; break;
        case 0x52474241: format = GL_RGBA; break;  // RGBA
        case 0x32767579: case 0x55595659: case 0x59323131: case 0x59343131:
        case 0x59565539: case 0x59565955: case 0x79757673: case 0x79757675:
            format = GL_RGBA;  // YUV codes
            break;
        // The unsized GL formats name their own channel order.
        case GL_RGB: case GL_BGR: case GL_RGBA: case GL_BGRA:
            format = unsigned(colorSpace);
            break;
        // A depth image is described by its own bit depth: a float pair would
        // read four bytes a pixel from an 8- or 16-bit buffer.
        case GL_DEPTH_COMPONENT: format = GL_DEPTH_COMPONENT; break;
        default:
            if (!InternalFormatPair(unsigned(colorSpace), format, type)) {
                type = 0;  // an unknown code has no GL description
                fromDepth = false;
            }
            break;
    }
    if (type == 0 && fromDepth) type = TypeFromBitDepth(format, bitDepth, whiteLevel);
}

void GetColorSpaceFormat(const XIImage* image, unsigned& format, unsigned& type, float& scale) {
    format = GL_RGBA;
    type = 0;
    scale = 1.0f;
    // Also covers null; the caller then sees GL_RGBA, type 0 and scale 1.
    if (!IsValid(image)) return;
    GetColorSpaceFormat(image->GetColorSpace(), image->GetBitDepth(), image->GetWhiteLevel(), format, type);
    int w = image->GetWhiteLevel();
    // The scale is the white level as a fraction of the type's full range. For GL_SHORT with white
    // level 4095 it is 4095 / 32767, about 0.125; float types keep 1.
    switch (type) {
        case GL_UNSIGNED_BYTE:
        case GL_UNSIGNED_INT_8_8_8_8:
        case GL_UNSIGNED_INT_8_8_8_8_REV: scale = w >= 255 ? 1.0f : float(w) * 0.003921569f; break;
        case GL_SHORT: scale = w >= 32767 ? 1.0f : float(w) * (1.0f / 32767.0f); break;
        case GL_UNSIGNED_SHORT: scale = w >= 65535 ? 1.0f : float(w) * (1.0f / 65535.0f); break;
        case GL_UNSIGNED_INT:
            scale = uint32_t(w) == 0xFFFFFFFFu ? 1.0f : float(double(uint32_t(w)) * (1.0 / 4294967296.0));
            break;
        default: scale = 1.0f; break;
    }
}

void GetFormatType(const XIImage* image, unsigned& format, unsigned& type) {
    float scale;
    GetColorSpaceFormat(image, format, type, scale);
}

// Colour data of the listed types is widened to four channels, so one-channel bytes also get
// GL_RGBA8. Packed 16-bit types and type 0 end in the default, GL_RGB8.
unsigned GetInternalFormat(unsigned format, unsigned type) {
    if (format == GL_DEPTH_COMPONENT) return GL_DEPTH_COMPONENT24;
    switch (type) {
        case GL_BYTE:
        case GL_UNSIGNED_BYTE:
        case GL_UNSIGNED_INT_8_8_8_8:
        case GL_UNSIGNED_INT_8_8_8_8_REV: return GL_RGBA8;
        case GL_SHORT:
        case GL_UNSIGNED_SHORT: return GL_RGBA16;
        case GL_HALF_FLOAT:
            // Without half floats the choice falls to 32-bit floats, and without those to 16-bit
            // integers.
            if (IsHalfFloatSupported()) return GL_RGBA16F_ARB;
            [[fallthrough]];
        case GL_UNSIGNED_INT:
        case GL_FLOAT: return IsFloatSupported() ? GL_RGBA32F_ARB : GL_RGBA16;
        default: return GL_RGB8;
    }
}

unsigned GetInternalFormat(const XIImage* image) {
    if (!IsValid(image)) return GL_RGBA8;
    unsigned format, type;
    GetFormatType(image, format, type);
    return GetInternalFormat(format, type);
}

// Queries the first colour attachment of the bound framebuffer and returns 0 when it is neither a
// texture nor a renderbuffer. The attached object is bound in order to ask for its format and
// stays bound, so a caller that needs its earlier binding must set it again. A texture is queried
// as a rectangle texture.
unsigned GetCurrentInternalFormat() {
    auto attachment = Need(_glGetFramebufferAttachmentParameterivEXT);
    auto bindRender = Need(_glBindRenderbufferEXT);
    auto renderParameter = Need(_glGetRenderbufferParameterivEXT);
    GLint objectType = 0, name = 0;
    attachment(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, &objectType);
    attachment(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
    GLint internal = 0;
    if (objectType == GL_TEXTURE) {
        glBindTexture(GL_TEXTURE_RECTANGLE, GLuint(name));
        glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    } else if (objectType == GL_RENDERBUFFER_EXT) {
        bindRender(GL_RENDERBUFFER_EXT, GLuint(name));
        renderParameter(GL_RENDERBUFFER_EXT, GL_RENDERBUFFER_INTERNAL_FORMAT_EXT, &internal);
    }
    return unsigned(internal);
}

namespace {

// What an image must match to be used unconverted: referenceType is the required type, accepted
// the formats allowed.
struct ConvertRow {
    unsigned reference;
    unsigned referenceType;
    unsigned accepted[3];
};

}  // namespace

// Tells whether the pixels must be rewritten for the given 16-bit or float target; other types and
// formats answer false. For GL_RGBA with GL_HALF_FLOAT, a 64-bit RGBA image needs no conversion at
// white level 1 but does at 65535, where its type is GL_UNSIGNED_SHORT.
bool NeedToConvert(const XIImage* image, unsigned format, unsigned type) {
    bool shortType = type == GL_SHORT || type == GL_UNSIGNED_SHORT;
    if (!shortType && type != GL_HALF_FLOAT && type != GL_FLOAT) return false;
    ConvertRow row{};
    switch (format) {
        case GL_ALPHA:
        case GL_LUMINANCE:
        case GL_DEPTH_COMPONENT: {
            unsigned f, t;
            InternalFormatPair(format, f, t);
            row.reference = f;
            // The table names GL_FLOAT for depth, so that is required whatever type was asked for;
            // alpha and luminance have type 0 there and follow the request, with GL_SHORT counted
            // as GL_UNSIGNED_SHORT.
            row.referenceType = t != 0 ? t : (shortType ? unsigned(GL_UNSIGNED_SHORT) : type);
            row.accepted[0] = GL_ALPHA;
            row.accepted[1] = GL_LUMINANCE;
            row.accepted[2] = f;
            break;
        }
        case GL_RGBA:
            row = {GL_RGBA, shortType ? unsigned(GL_UNSIGNED_SHORT) : type, {GL_ALPHA, GL_RGBA, GL_LUMINANCE}};
            break;
        case GL_BGRA:
            row = {GL_BGRA, shortType ? unsigned(GL_UNSIGNED_SHORT) : type, {GL_ALPHA, GL_LUMINANCE, GL_BGRA}};
            break;
        default: return false;
    }
    if (!image) return false;
    if (uint32_t(image->GetColorSpace()) == kCodeARGB) return image->GetBitDepth() != 32;
    unsigned imageFormat, imageType;
    float scale;
    GetColorSpaceFormat(image, imageFormat, imageType, scale);
    bool accepted = imageFormat == row.accepted[0] || imageFormat == row.accepted[1] || imageFormat == row.accepted[2];
    // A matching format and type is not enough: 16-bit unsigned data with white level 32768 has a
    // scale near 0.5 and needs conversion.
    return !accepted || imageType != row.referenceType || scale != 1.0f;
}

long long CalculateTextureSize(int width, int height, unsigned internalFormat) {
    long long bits;
    switch (internalFormat) {
        case GL_ALPHA8:
        case GL_LUMINANCE8: bits = 8; break;
        case GL_ALPHA12: case GL_ALPHA16: case GL_LUMINANCE12: case GL_LUMINANCE16:
        case GL_DEPTH_COMPONENT16: case GL_ALPHA16F_ARB: case GL_LUMINANCE16F_ARB: bits = 16; break;
        case GL_RGB8: case GL_DEPTH_COMPONENT24: bits = 24; break;
        case GL_DEPTH_COMPONENT: case GL_ALPHA: case GL_LUMINANCE: case GL_RGBA8: case GL_DEPTH_COMPONENT32:
        case GL_ALPHA32F_ARB: case GL_LUMINANCE32F_ARB: bits = 32; break;
        case GL_RGB12: case GL_RGB16: case GL_RGB16F_ARB: bits = 48; break;
        case GL_RGBA12: case GL_RGBA16: case GL_RGBA16F_ARB: bits = 64; break;
        case GL_RGB32F_ARB: bits = 96; break;
        case GL_RGBA32F_ARB: bits = 128; break;
        default: return 0;
    }
    if (width <= 0 || height <= 0) return 0;
    long long rowBytes = ((width * bits + 3) & ~3LL) / 8;
    // The total is rounded up to 64 bytes: 10 x 10 in GL_RGB8 has 30-byte rows, 300 bytes, hence
    // 320. A result of 0 stands for an unknown format, an empty size or one above
    // kMaxTextureBytes.
    long long size = (height * rowBytes + 63) & ~63LL;
    return size > kMaxTextureBytes ? 0 : size;
}

// Counts the format the texture would get, so GL_ALPHA with GL_UNSIGNED_BYTE is counted as
// GL_RGBA8, 32 bits a pixel.
long long CalculateTextureSize(int width, int height, unsigned format, unsigned type) {
    return CalculateTextureSize(width, height, GetInternalFormat(format, type));
}

// Compares layout, not pixels. Equal row bytes are required too, so images that differ only in
// padding do not match; a null or invalid image matches nothing, itself included.
bool IsMatchingFormat(const XIImage* a, const XIImage* b) {
    if (!IsValid(a) || !IsValid(b)) return false;
    return a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight() &&
           a->GetRowBytes() == b->GetRowBytes() && a->GetColorSpace() == b->GetColorSpace() &&
           a->GetBitDepth() == b->GetBitDepth() && a->GetWhiteLevel() == b->GetWhiteLevel() &&
           a->IsBottomUp() == b->IsBottomUp();
}

// Error stores only the pointer, so the message has to be a literal or otherwise outlive the
// exception.
void AssertTransferType(unsigned type) {
    if (type == 0) throw Error("Image format not supported for a GL transfer.");
}

}  // namespace OGL_KIV7_AVX
