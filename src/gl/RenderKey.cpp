/*
 * Turns addresses of 32-bit values into key entries, copying the raw bits without regard to type.
 */
#include "gl/RenderKey.h"

#include <cstdarg>
#include <cstring>

namespace OGL_KIV7_AVX {

OglRenderKey::OglRenderKey(int count, ...) {
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) AddParameter(va_arg(args, const void*));
    va_end(args);
}

void OglRenderKey::AddParameter(const void* value) {
    uint32_t bits = 0;
    // A null address appends 0, keeping later positions.
    if (value) std::memcpy(&bits, value, sizeof bits);
    fValues.push_back(bits);
}

void OglRenderKey::Add(float value) { AddParameter(&value); }

}  // namespace OGL_KIV7_AVX
