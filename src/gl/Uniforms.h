// Setting a uniform of a GLSL program by name.  The value goes to the program
// in use (by GL's rules); the program given serves only to find the location,
// so the caller puts that program in use first.  Each answers whether the
// program has the uniform (a name it does not have is ignored by GL).
// Unsupported when the GLSL entry points are missing.
#pragma once
#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

KIV7_AVX_API bool SetUniform1i(int program, const char* name, int value);
KIV7_AVX_API bool SetUniform1f(int program, const char* name, float value);
// The value in all four components.
KIV7_AVX_API bool SetUniform4f(int program, const char* name, float value);
KIV7_AVX_API bool SetUniform4fv(int program, const char* name, int count, const float* values);

}  // namespace OGL_KIV7_AVX
