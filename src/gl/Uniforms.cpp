/*
 * Looks up shader uniforms by name and sets them, reporting whether the name was found. OpenGL
 * writes to the program in use, so the program passed in must be the current one.
 */
#include "gl/Uniforms.h"

#include "gl/GlContext.h"

namespace OGL_KIV7_AVX {

namespace {
// A missing name or program gives -1, a location that glUniform calls silently ignore, so the
// setters need no check.
GLint Location(int program, const char* name) {
    auto locate = Need(_glGetUniformLocation);
    if (!name || program <= 0) return -1;
    return locate(GLuint(program), name);
}
}  // namespace

bool SetUniform1i(int program, const char* name, int value) {
    auto set = Need(_glUniform1i);
    GLint location = Location(program, name);
    set(location, value);
    return location >= 0;
}

bool SetUniform1f(int program, const char* name, float value) {
    auto set = Need(_glUniform1f);
    GLint location = Location(program, name);
    set(location, value);
    return location >= 0;
}

// Spreads one value over all four components.
bool SetUniform4f(int program, const char* name, float value) {
    auto set = Need(_glUniform4f);
    GLint location = Location(program, name);
    set(location, value, value, value, value);
    return location >= 0;
}

bool SetUniform4fv(int program, const char* name, int count, const float* values) {
    auto set = Need(_glUniform4fv);
    GLint location = Location(program, name);
    // An empty or null array is skipped, yet the result still tells whether the uniform exists.
    if (location >= 0 && values && count > 0) set(location, count, values);
    return location >= 0;
}

}  // namespace OGL_KIV7_AVX
