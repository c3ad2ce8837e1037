// GLSL shader, program and uniform objects.  Shaders and programs make their
// GL object lazily, the first time it is needed, on the GL worker thread;
// delete it in Finalize (or in their destructor when that runs on the worker);
// and report a failed compile or link as Error carrying the driver's log.
// OGLProgram is a plain program name; its record of the program in use (the
// toolkit's one record, which State and PushRasterMode also save) spares a
// glUseProgram for a program already in use.
#pragma once
#include <GL/gl.h>

#include <string>

#include "common/KIV7_AVX.h"
#include "gl/Resource.h"
#include "gl/Uniforms.h"

namespace OGL_KIV7_AVX {
namespace GLSL {

class KIV7_AVX_API OGLProgram {
public:
    OGLProgram() = default;
    explicit OGLProgram(int id) : fId(id) {}
    OGLProgram(const OGLProgram&) = default;
    OGLProgram& operator=(const OGLProgram&) = default;
    bool operator==(const OGLProgram& other) const { return fId == other.fId; }
    bool IsValid() const { return fId != 0; }
    int Id() const { return fId; }

    // The record (no GL query).
    void Retrieve() { fId = int(sCurrent); }
    // glUseProgram only when the record holds another program.
    void Apply() const;
    static void Disable() { NoProgram.Apply(); }

    static const OGLProgram NoProgram;
    // The program last put in use through the toolkit.
    static GLuint& sCurrent;

protected:
    int fId = 0;
};

class KIV7_AVX_API Shader : public Resource {
public:
    Shader(unsigned type, const char* source) : fType(type), fSource(source ? source : "") {}
    ~Shader() override;

    // Replaces the source by a file's text (cut at 128 MiB less one byte and
    // at its first NUL); false, and nothing changed, when the file cannot be
    // opened; false for an empty file.
    bool LoadFile(const char* path);
    // Compiles once; a failed compile throws Error "GLSL Compile Error:\n" and
    // the log, and every later call throws it again until the source changes
    // (LoadFile) or Finalize.
    void Initialize() const;
    operator int() const {
        Initialize();
        return int(fId);
    }
    unsigned Type() const { return fType; }
    const std::string& Source() const { return fSource; }
    const std::string& ErrorText() const { return fError; }
    GLuint Id() const { return fId; }
    bool HasFailed() const { return fFailed; }

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

private:
    void CheckStatus() const;

    unsigned fType;
    std::string fSource;
    mutable GLuint fId = 0;
    mutable std::string fError;
    mutable bool fFailed = false;
    bool fSourceChanged = false;
    // The context the GL shader was made in; a name from an earlier context
    // (the worker was released) is forgotten, not deleted.
    mutable int fContext = 0;
};

class KIV7_AVX_API Program : public OGLProgram, public Resource {
public:
    Program() = default;
    ~Program() override;

    void Attach(const Shader& shader);
    void Detach(const Shader& shader);
    // Creates, links when the shaders changed, and puts the program in use.
    // A failed link throws Error "GLSL Link Error:\n" and the log, and so
    // does every later Apply until a shader is attached or detached.
    void Apply() const;
    bool IsCurrent() const { return sCurrent != 0 && GLuint(fId) == sCurrent; }
    // The program GL has in use (the record is not changed).
    void Retrieve();
    operator int() const { return fId; }
    bool NeedsLink() const { return fRelink; }
    const std::string& ErrorText() const { return fError; }

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

protected:
    void Initialize() const;

private:
    void Link() const;
    void CheckStatus() const;

    mutable bool fRelink = false;
    mutable bool fLinkFailed = false;
    mutable std::string fError;
    mutable int fContext = 0;

public:
    // Whether the GL program was made in an earlier context than the current
    // one; such a program is forgotten by Apply and Attach.
    bool IsStale() const;
    void Forget() const;
};

class KIV7_AVX_API Uniform {
public:
    Uniform(const std::string& name, unsigned type) : fName(name), fType(type) {}
    const std::string& Name() const { return fName; }
    unsigned Type() const { return fType; }
    operator int() const { return fLocation; }
    bool IsAttached() const { return fLocation != -1; }
    // Error "No Program for Uniform Variable" for a program without a GL
    // object; nothing when already attached (to whichever program).
    void Attach(const Program& program) const;

protected:
    // Error "No Location for Uniform Variable" when not attached.
    bool Validate() const;

private:
    std::string fName;
    unsigned fType;
    mutable int fLocation = -1;
};

}  // namespace GLSL
}  // namespace OGL_KIV7_AVX
