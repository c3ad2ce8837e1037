/*
 * Tests shader compiling, program linking and uniforms on the worker's context. A Shader keeps its
 * source until it is initialised, a Program links its attached shaders on the first Apply, and a
 * Uniform takes its location from a linked program. The program in use is also held in a record
 * shared with the rest of the state code, and Apply trusts that record over GL. The second test
 * follows compile and link failures until the source is replaced.
 */
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gl/GlContext.h"
#include "gl/GlState.h"
#include "gl/GlWorker.h"
#include "gl/Glsl.h"

namespace GlslTests {
namespace ogl = OGL_KIV7_AVX;
namespace glsl = OGL_KIV7_AVX::GLSL;
using kivtest::OnWorker;

namespace {

// Both uniforms feed the output. A linker may drop unused ones, and setting them by name would
// then fail.
const char* kFragment = "uniform float level; uniform vec4 tint;\n"
                        "void main() { gl_FragColor = tint * level; }\n";

// Overwrites any file of that name and returns the full path; the caller removes the file.
std::string WriteFile(const char* name, const std::string& text) {
    std::string path = std::string("/tmp/") + name;
    std::FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(Glsl, ProgramsLinkOnceAndAreUsedOnlyWhenNotInUse) {
    OnWorker([] {
        ogl::SetDefault();
        glsl::Shader fragment(GL_FRAGMENT_SHADER, kFragment);
        glsl::Program program;
        EXPECT_FALSE(program.IsCurrent());  // id 0, record 0
        program.Attach(fragment);
        EXPECT_TRUE(program.NeedsLink());
        program.Apply();
        EXPECT_FALSE(program.NeedsLink());
        EXPECT_TRUE(program.IsCurrent());
        GLint current = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, int(program));

        // Behind the toolkit's back: the record keeps its value and a second
        // Apply makes no GL call.
        ogl::Need(ogl::_glUseProgram)(0);
        program.Apply();
        glGetIntegerv(GL_CURRENT_PROGRAM, &current);
        EXPECT_EQ(current, 0);
        glsl::OGLProgram record;
        // OGLProgram reads the toolkit's record and still gives the program's id, while
        // Program::Retrieve below gives 0, the value set directly in GL.
        record.Retrieve();
        EXPECT_EQ(record.Id(), int(program));
        glsl::Program seen;
        seen.Retrieve();
        EXPECT_EQ(int(seen), 0);
        glsl::OGLProgram::Disable();
        EXPECT_EQ(glsl::OGLProgram::sCurrent, 0u);
        EXPECT_EQ(ogl::CurrentProgramRecord(), 0u);  // one record with State's

        // Disable has set the record to 0, so this Apply really binds the program again, and the
        // uniform calls below have it in use.
        program.Apply();
        EXPECT_TRUE(ogl::SetUniform1f(int(program), "level", 0.5f));
        EXPECT_TRUE(ogl::SetUniform4f(int(program), "tint", 0.25f));
        // A name the program does not have is reported as false, not thrown.
        EXPECT_FALSE(ogl::SetUniform1i(int(program), "absent", 3));
        float level = 0;
        ogl::_glGetUniformfv(GLuint(int(program)), ogl::_glGetUniformLocation(GLuint(int(program)), "level"), &level);
        EXPECT_EQ(level, 0.5f);

        glsl::Uniform tint("tint", GL_FLOAT_VEC4);
        EXPECT_FALSE(tint.IsAttached());
        glsl::Program empty;
        // There is no linked program to ask for a location yet, so attaching throws.
        EXPECT_THROW(tint.Attach(empty), ogl::Error);
        tint.Attach(program);
        EXPECT_TRUE(tint.IsAttached());
        int location = int(tint);
        glsl::Program other;
        other.Attach(fragment);
        other.Apply();
        tint.Attach(other);  // keeps the first program's location
        EXPECT_EQ(int(tint), location);
        // GL only marks a program for deletion while it is in use, so it is unbound before
        // Finalize.
        glsl::OGLProgram::Disable();
        program.Finalize();
        other.Finalize();
        EXPECT_EQ(int(program), 0);
        ogl::SetDefault();
    });
}

TEST(Glsl, CompileAndLinkErrorsCarryTheLog) {
    std::string good = WriteFile("kiv_glsl_good.frag", kFragment);
    std::string empty = WriteFile("kiv_glsl_empty.frag", "");
    OnWorker([&] {
        // Constructing a shader with bad source does not throw; the error appears in Initialize.
        glsl::Shader broken(GL_FRAGMENT_SHADER, "void main() { this is not glsl }");
        try {
            broken.Initialize();
            ADD_FAILURE() << "no compile error";
        } catch (const ogl::Error& e) {
            // rfind with position 0 looks only at the start, so this tests for a prefix.
            EXPECT_EQ(std::string(e.what()).rfind("GLSL Compile Error:\n", 0), 0u) << e.what();
            // The heading with its line break is 20 characters long, so a longer message shows
            // that the compiler's log follows it.
            EXPECT_GT(std::string(e.what()).size(), 20u);
        }
        // A failed compile is reported again on every use until the source
        // changes; a new source compiles without a Finalize.
        EXPECT_THROW(broken.Initialize(), ogl::Error);
        // A file that cannot be opened does not clear the earlier failure, so Initialize goes on
        // throwing.
        EXPECT_FALSE(broken.LoadFile("/nonexistent/x.frag"));
        EXPECT_THROW(broken.Initialize(), ogl::Error);
        EXPECT_TRUE(broken.LoadFile(good.c_str()));
        EXPECT_EQ(broken.Source(), kFragment);
        EXPECT_NO_THROW(broken.Initialize());
        EXPECT_FALSE(broken.HasFailed());
        EXPECT_NE(broken.Id(), 0u);
        // Finalize keeps the source, so the shader can be compiled again without loading the file.
        broken.Finalize();
        EXPECT_NO_THROW(broken.Initialize());
        EXPECT_NE(broken.Id(), 0u);
        glsl::Shader blank(GL_FRAGMENT_SHADER, "x");
        EXPECT_FALSE(blank.LoadFile(empty.c_str()));
        EXPECT_EQ(blank.Source(), "");

        // A vertex and a fragment shader that disagree on a varying's type.
        glsl::Shader vertex(GL_VERTEX_SHADER, "varying vec4 v; void main() { v = vec4(1.0); gl_Position = ftransform(); }");
        glsl::Shader fragment(GL_FRAGMENT_SHADER, "varying vec3 v; void main() { gl_FragColor = vec4(v, 1.0); }");
        glsl::Program program;
        // Each shader is valid alone; the clash between vec4 and vec3 can only show up when they
        // are linked.
        program.Attach(vertex);
        program.Attach(fragment);
        try {
            program.Apply();
            ADD_FAILURE() << "no link error";
        } catch (const ogl::Error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("GLSL Link Error:\n", 0), 0u) << e.what();
        }
        // A failed link still counts as done, so NeedsLink alone does not tell whether the program
        // can be used.
        EXPECT_FALSE(program.NeedsLink());
        EXPECT_THROW(program.Apply(), ogl::Error);  // still failed: reported again
        glsl::OGLProgram::Disable();
        // glGetError hands out one recorded error per call, so it is repeated until none is left
        // for later tasks to trip over.
        while (glGetError() != GL_NO_ERROR) {
        }
        program.Finalize();
    });
    std::remove(good.c_str());
    std::remove(empty.c_str());
}
}  // namespace GlslTests
