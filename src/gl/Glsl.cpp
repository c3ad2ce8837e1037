/*
 * Compiles shaders, links them into programs and puts those in use, putting each step off until a
 * call needs it. Program::Attach compiles the shader before attaching it, and Program::Apply
 * creates, links and selects the program in that order. A created GL id is kept with the
 * RootContext::CreatedContexts value of its making, so that an id from an earlier context can be
 * told apart and dropped. Failures are kept as flags and text, which lets a repeated call throw
 * the same error without asking the driver again.
 */
#include "gl/Glsl.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "common/XSync.h"
#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/GlThread.h"
#include "gl/PixelFormats.h"

namespace OGL_KIV7_AVX {
namespace GLSL {

const OGLProgram OGLProgram::NoProgram;
GLuint& OGLProgram::sCurrent = CurrentProgramRecord();

// With 5 in the record, applying program 5 makes no GL call, while applying 7 calls
// glUseProgram(7) and leaves 7 in the record. Code that calls glUseProgram directly must keep the
// record in step, or a needed switch is skipped here.
void OGLProgram::Apply() const {
    if (GLuint(fId) != sCurrent) Need(_glUseProgram)(GLuint(fId));
    sCurrent = GLuint(fId);
}

// ---------------------------------------------------------------- shaders
namespace {
constexpr std::size_t kShaderFileBuffer = 134217728;

// The mutex is allocated once and not deleted, so it stays usable while static objects are being
// destroyed.
KIV7_AVX::XSyncMutex& ShaderFileLock() {
    static KIV7_AVX::XSyncMutex* sLock = new KIV7_AVX::XSyncMutex;
    return *sLock;
}

// The driver's log behind the prefix; empty when it has none.
template <class GetLog>
std::string LogText(GLint length, GetLog get) {
    if (length <= 0) return std::string();
    // The extra zero byte ends the text even if the driver fills all of length. A length of 1, a
    // lone terminator, gives an empty string.
    std::vector<char> log(std::size_t(length) + 1, '\0');
    get(length, log.data());
    return std::string(log.data());
}
}  // namespace

Shader::~Shader() {
    // The function pointer is tested directly because a destructor must not throw. Off the worker,
    // or after a context change, the id is just dropped.
    if (fId != 0 && fContext == RootContext::CreatedContexts() && Shared::IsThread() && _glDeleteShader)
        _glDeleteShader(fId);
    fId = 0;
}

void Shader::Finalize() {
    // The flags are cleared even without a GL object, so the next Initialize compiles the present
    // source afresh.
    fFailed = false;
    fSourceChanged = false;
    if (fId == 0) return;
    if (fContext == RootContext::CreatedContexts()) Need(_glDeleteShader)(fId);
    fId = 0;
}

const char* Shader::Name() const { return RuntimeName(typeid(*this)); }

bool Shader::LoadFile(const char* path) {
    KIV7_AVX::StLock lock(ShaderFileLock(), KIV7_AVX::kWaitForever);
    if (!path) return false;
    std::FILE* file = std::fopen(path, "r");
    if (!file) return false;
    // A buffer of the file's size (up to the cap), not of the cap.
    std::size_t size = kShaderFileBuffer - 1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        // One byte is kept back for the terminator: a 10-byte file gets an 11-byte buffer.
        if (end >= 0 && std::size_t(end) < size) size = std::size_t(end);
        std::rewind(file);
    }
    std::unique_ptr<char[]> buffer(new char[size + 1]);
    std::size_t read = std::fread(buffer.get(), 1, size, file);
    // Text mode may shorten line ends on some platforms, so the terminator follows the bytes read,
    // not the size measured.
    buffer[read] = '\0';
    std::fclose(file);
    fSource.assign(buffer.get());  // up to the first NUL
    fSourceChanged = true;
    return read > 0;
}

void Shader::Initialize() const {
    // A failure recorded in an earlier context is dropped with its id, so the source gets a new
    // compile in this one.
    if (fId != 0 && fContext != RootContext::CreatedContexts()) {
        fId = 0;
        fFailed = false;
    }
    if (fId != 0) {
        if (!fFailed) return;
        // A failed compile stays failed until the source changes.
        if (!fSourceChanged) throw OwnedError(fError);
        const_cast<Shader*>(this)->Finalize();
    }
    auto create = Need(_glCreateShader);
    auto source = Need(_glShaderSource);
    auto compile = Need(_glCompileShader);
    fId = create(fType);
    // Id and context are recorded before compiling, so a shader that fails to compile can still be
    // deleted later.
    fContext = RootContext::CreatedContexts();
    const GLchar* text = fSource.data();
    const GLint length = GLint(fSource.size());
    source(fId, 1, &text, &length);
    compile(fId);
    CheckStatus();
}

void Shader::CheckStatus() const {
    auto get = Need(_glGetShaderiv);
    GLint status = 0;
    get(fId, GL_COMPILE_STATUS, &status);
    if (status != 0) {
        fFailed = false;
        return;
    }
    fFailed = true;
    // From here on Initialize throws the stored error until LoadFile sets this flag again.
    const_cast<Shader*>(this)->fSourceChanged = false;
    GLint length = 0;
    get(fId, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        auto log = Need(_glGetShaderInfoLog);
        fError = "GLSL Compile Error:\n" + LogText(length, [&](GLint n, char* out) { log(fId, n, nullptr, out); });
    }
    throw OwnedError(fError);
}

// ---------------------------------------------------------------- programs
Program::~Program() {
    if (fId != 0 && !IsStale() && Shared::IsThread() && _glDeleteProgram) _glDeleteProgram(GLuint(fId));
    fId = 0;
}

void Program::Finalize() {
    if (fId != 0 && !IsStale()) Need(_glDeleteProgram)(GLuint(fId));
    fId = 0;
    fRelink = false;
    fLinkFailed = false;
}

const char* Program::Name() const { return RuntimeName(typeid(*this)); }

bool Program::IsStale() const { return fId != 0 && fContext != RootContext::CreatedContexts(); }

void Program::Forget() const {
    const_cast<Program*>(this)->fId = 0;
    fRelink = false;
    fLinkFailed = false;
}

void Program::Initialize() const {
    // Forgetting the old id first makes the test below fall through to a new program.
    if (IsStale()) Forget();
    if (fId != 0) return;
    const_cast<Program*>(this)->fId = int(Need(_glCreateProgram)());
    fContext = RootContext::CreatedContexts();
    fRelink = true;
}

void Program::Attach(const Shader& shader) {
    Initialize();
    auto attach = Need(_glAttachShader);
    // A compile error throws here, before the attach and the flag changes, so the program's set of
    // shaders stays as it was.
    shader.Initialize();
    attach(GLuint(fId), shader.Id());
    fRelink = true;
    fLinkFailed = false;
}

void Program::Detach(const Shader& shader) {
    auto detach = Need(_glDetachShader);
    shader.Initialize();
    detach(GLuint(fId), shader.Id());
    fRelink = true;
    fLinkFailed = false;
}

void Program::Apply() const {
    Initialize();
    Link();
    // The qualified call reaches the base version, which selects the program; an unqualified one
    // would recurse.
    OGLProgram::Apply();
}

void Program::Link() const {
    if (fLinkFailed && !fRelink) throw OwnedError(fError);
    if (!fRelink || fId == 0) return;
    Need(_glLinkProgram)(GLuint(fId));
    // Cleared before the check because CheckStatus throws on failure. The next Apply then finds
    // fLinkFailed set and fRelink clear, and rethrows without linking again.
    fRelink = false;
    CheckStatus();
}

void Program::CheckStatus() const {
    auto get = Need(_glGetProgramiv);
    GLint status = 0;
    get(GLuint(fId), GL_LINK_STATUS, &status);
    fLinkFailed = status == 0;
    if (status != 0) return;
    GLint length = 0;
    get(GLuint(fId), GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        auto log = Need(_glGetProgramInfoLog);
        fError = "GLSL Link Error:\n" + LogText(length, [&](GLint n, char* out) { log(GLuint(fId), n, nullptr, out); });
    }
    throw OwnedError(fError);
}

void Program::Retrieve() {
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    fId = int(current);
}

// ---------------------------------------------------------------- uniforms
void Uniform::Attach(const Program& program) const {
    if (int(program) == 0) throw Error("No Program for Uniform Variable");
    if (fLocation != -1) return;
    // GL also answers -1 for a name that is not an active uniform, so such a uniform stays
    // unattached: the next Attach looks it up again and Validate throws.
    fLocation = Need(_glGetUniformLocation)(GLuint(int(program)), fName.c_str());
}

bool Uniform::Validate() const {
    if (fLocation == -1) throw Error("No Location for Uniform Variable");
    return true;
}

}  // namespace GLSL
}  // namespace OGL_KIV7_AVX
