/*
 * Builds a GLSL program from shared shader pieces on first use, then sends it values by uniform
 * name and draws rectangles. Two flags drive the work: Apply attaches the pieces if fAttachPending
 * is set, makes the program current, then lists its active uniforms if fUniformsPending is set.
 * Apply must therefore come before any uniform is looked up or set. Releasing the program sets
 * both flags again, so the next Apply rebuilds everything from the same pieces.
 */
#include "gl/EffectProgram.h"

#include "gl/GlContext.h"
#include "gl/GlThread.h"
#include "gl/Texture.h"

namespace OGL_KIV7_AVX {

// Passes on the position only; a fragment piece that reads gl_TexCoord needs sMultiTexture
// instead.
GLSL::Shader EffectProgram::sVertexShader(GL_VERTEX_SHADER, "void main( ) { gl_Position = ftransform(); }\n");

GLSL::Shader EffectProgram::sMultiTexture(GL_VERTEX_SHADER,
                                          "void main( )\n"
                                          "{\n"
                                          "    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;\n"
                                          "    gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;\n"
                                          "    gl_TexCoord[2] = gl_TextureMatrix[2] * gl_MultiTexCoord2;\n"
                                          "    gl_TexCoord[3] = gl_TextureMatrix[3] * gl_MultiTexCoord3;\n"
                                          "    gl_Position = ftransform();\n"
                                          "}\n");

// Apply attaches this to every program, so a piece must not define a function with the same
// signature. rand repeats for the same texture coordinate until the random uniform changes. blur
// needs a radius above 0, as it divides by its fourth power; with radius 2 the offset (1, 2)
// weighs 1 - 4 / 16 = 0.75 and a corner weighs 0. Texels under the threshold still count in the
// weights, so they darken the result.
GLSL::Shader EffectProgram::sLibrary(
    GL_FRAGMENT_SHADER,
    "uniform vec2 random;\n"
    "float luma( vec4 pixel ) { return pixel.r * 0.30 + pixel.g * 0.59 + pixel.b * 0.11; }\n"
    "float saturation( vec4 pixel )\n"
    "{\n"
    "    return max( pixel.r, max( pixel.g, pixel.b ) ) - min( pixel.r, min( pixel.g, pixel.b ) );\n"
    "}\n"
    "float rand() { return fract( sin( dot( gl_TexCoord[0].st, random ) ) * 43758.5453 ); }\n"
    "vec4 blur( sampler2DRect source, vec2 position, float threshold, float radius )\n"
    "{\n"
    "    vec4 sum = vec4( 0.0 );\n"
    "    float weights = 0.0;\n"
    "    float r4 = radius * radius * radius * radius;\n"
    "    for ( float dy = -radius; dy <= radius; dy += 1.0 )\n"
    "        for ( float dx = -radius; dx <= radius; dx += 1.0 ) {\n"
    "            float w = 1.0 - dx * dx * dy * dy / r4;\n"
    "            vec4 texel = texture2DRect( source, position + vec2( dx, dy ) );\n"
    "            weights += w;\n"
    "            if ( dot( texel.rgb, vec3( 0.299, 0.587, 0.114 ) ) >= threshold ) sum += texel * w;\n"
    "        }\n"
    "    return sum / weights;\n"
    "}\n");

EffectProgram::EffectProgram(GLSL::Shader* s1, GLSL::Shader* s2, GLSL::Shader* s3, GLSL::Shader* s4,
                             GLSL::Shader* s5) {
    AddShader(s1);
    AddShader(s2);
    AddShader(s3);
    AddShader(s4);
    AddShader(s5);
}

EffectProgram::EffectProgram(const EffectProgram& other) : Resource(), fCount(other.fCount) {
    // The copy shares the pieces and builds its own GL program on first use
    // (two owners of one GL program would delete it twice).
    for (int i = 0; i < fCount; ++i) fShaders[i] = other.fShaders[i];
}

EffectProgram::~EffectProgram() {
    fUniforms.reset();
    // The program part deletes its GL program on the worker only.
}

// Null, repeated and surplus pieces are dropped silently. The pieces are not owned and must
// outlive the program. Add them before the first Apply, since adding does not ask for a new
// attachment.
void EffectProgram::AddShader(GLSL::Shader* shader) {
    if (!shader || fCount >= kMaxShaders) return;
    for (int i = 0; i < fCount; ++i)
        if (fShaders[i] == shader) return;
    fShaders[fCount++] = shader;
}

// The uniform table goes with the program, because locations are valid only for the program they
// were read from.
void EffectProgram::ReleaseProgram() {
    fProgram.Finalize();
    FinalizeUniforms();
    fAttachPending = true;
    fUniformsPending = true;
}

void EffectProgram::Finalize() { ReleaseProgram(); }

const char* EffectProgram::Name() const { return RuntimeName(typeid(*this)); }

void EffectProgram::Apply() const {
    auto* self = const_cast<EffectProgram*>(this);
    if (fProgram.IsStale()) {
        // Made in a context that is gone: build it again in this one.
        fProgram.Forget();
        // The old locations are useless in the new context; the flags send control through the
        // full build below.
        FinalizeUniforms();
        fAttachPending = true;
        fUniformsPending = true;
    }
    if (fAttachPending) {
        try {
            for (int i = 0; i < fCount; ++i) self->fProgram.Attach(*fShaders[i]);
            self->fProgram.Attach(sLibrary);
        } catch (...) {
            // A piece that does not compile: nothing half attached stays, and
            // the next Apply tries (and reports) again.
            self->ReleaseProgram();
            throw;
        }
        // Attach above set the program's relink flag.
        fAttachPending = false;
    }
    fProgram.Apply();
    // This has to follow fProgram.Apply, since GL knows the active uniforms only once the program
    // is linked.
    if (fUniformsPending) InitializeUniforms();
}

// Records the name and type of each active uniform; locations are resolved later, in GetUniform. A
// uniform the shaders declare but do not use is not active, so it gets no entry.
void EffectProgram::InitializeUniforms() const {
    FinalizeUniforms();
    auto getProgram = Need(_glGetProgramiv);
    auto getActive = Need(_glGetActiveUniform);
    GLuint id = GLuint(int(fProgram));
    GLint n = 0;
    getProgram(id, GL_ACTIVE_UNIFORMS, &n);
    for (GLint i = 0; i < n; ++i) {
        char name[128] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        // GL cuts a name to fit the buffer, and length leaves out the terminator.
        getActive(id, GLuint(i), sizeof name, &length, &size, &type, name);
        if (!fUniforms) fUniforms = std::make_unique<UniformTable>();
        std::string key(name, std::size_t(length > 0 ? length : 0));
        // Arrays are reported as "name[0]"; they are addressed by their name.
        if (key.size() > 3 && key.compare(key.size() - 3, 3, "[0]") == 0) key.resize(key.size() - 3);
        (*fUniforms)[key] = std::make_unique<GLSL::Uniform>(key, unsigned(type));
    }
    // A program without uniforms still gets an empty table.
    if (!fUniforms) fUniforms = std::make_unique<UniformTable>();
    fUniformsPending = false;
}

bool EffectProgram::HasUniform(const char* name) const {
    if (!fUniforms || !name) return false;
    return fUniforms->count(name) != 0;
}

// Returns null before the first Apply and for a name that is not active; the SetUniform overloads
// ignore null. The location is fetched on the first request and reused until the table is rebuilt.
GLSL::Uniform* EffectProgram::GetUniform(const char* name) const {
    if (!fUniforms || !name) return nullptr;
    auto& entry = (*fUniforms)[name];
    if (entry && !entry->IsAttached()) entry->Attach(fProgram);
    return entry.get();
}

// Texture coordinates run from 0 to 1 whatever the size. A region at (10, 20) of 30 by 40 gives
// the corners (10, 20), (40, 20), (10, 60), (40, 60), the order a strip needs for two triangles.
// With lastUnit GL_TEXTURE2, units 0 to 2 get the same coordinates; a value below GL_TEXTURE0 sets
// only the plain ones.
void EffectProgram::DrawRegion(const Region& region, unsigned lastUnit) {
    const float x = float(region.x), y = float(region.y), w = float(region.width), h = float(region.height);
    const float corners[4][4] = {{0, 0, x, y}, {1, 0, x + w, y}, {0, 1, x, y + h}, {1, 1, x + w, y + h}};
    auto multi = lastUnit >= GL_TEXTURE0 ? _glMultiTexCoord2fv : nullptr;
    glBegin(GL_TRIANGLE_STRIP);
    glNormal3f(0, 0, 1);
    for (const auto& c : corners) {
        glTexCoord2fv(c);
        if (lastUnit >= GL_TEXTURE0) {
            if (!multi) {
                // The primitive is closed before throwing, as most GL calls are errors between
                // glBegin and glEnd.
                glEnd();
                throw Unsupported();
            }
            for (unsigned unit = GL_TEXTURE0; unit <= lastUnit; ++unit) multi(unit, c);
        }
        // The vertex goes last: it takes the coordinates and normal current at that moment.
        glVertex2f(c[2], c[3]);
    }
    glEnd();
}

// ---------------------------------------------------------------- uniform values
namespace {
// Samplers are left out, so a plain number sent to one is ignored; they are set through the
// TextureUnit overload.
bool IsIntLike(unsigned type) { return type == GL_INT || type == GL_BOOL; }

void Send1i(GLint location, int v) { Need(_glUniform1i)(location, v); }
void Send1f(GLint location, float v) { Need(_glUniform1f)(location, v); }

// Follows the type declared in the shader, not that of the argument: 3 reaches a float uniform as
// 3.0. Other types are ignored.
template <class I>
void SendInteger(GLSL::Uniform* u, I value) {
    if (!u) return;
    if (IsIntLike(u->Type())) Send1i(int(*u), int(value));
    else if (u->Type() == GL_FLOAT) Send1f(int(*u), float(value));
}

template <class F>
void SendReal(GLSL::Uniform* u, F value) {
    if (!u) return;
    // Truncated toward zero for an int; a bool takes no real value.
    if (u->Type() == GL_INT) Send1i(int(*u), int(value));
    else if (u->Type() == GL_FLOAT) Send1f(int(*u), float(value));
}

// The caller has checked u for null. The shader's type decides how many components are read: a p2f
// arrives in a vec3 as (x, y, 0) and in a vec4 as (x, y, 0, 1).
void SendVector(GLSL::Uniform* u, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    switch (u->Type()) {
    case GL_FLOAT_VEC2: Need(_glUniform2fv)(int(*u), 1, v); break;
    case GL_FLOAT_VEC3: Need(_glUniform3fv)(int(*u), 1, v); break;
    case GL_FLOAT_VEC4: Need(_glUniform4fv)(int(*u), 1, v); break;
    default: break;
    }
}
}  // namespace

void EffectProgram::SetUniform(GLSL::Uniform* u, const unsigned char& v) const { SendInteger(u, v); }
void EffectProgram::SetUniform(GLSL::Uniform* u, const int& v) const { SendInteger(u, v); }
void EffectProgram::SetUniform(GLSL::Uniform* u, const unsigned int& v) const { SendInteger(u, v); }
void EffectProgram::SetUniform(GLSL::Uniform* u, const float& v) const { SendReal(u, v); }
void EffectProgram::SetUniform(GLSL::Uniform* u, const double& v) const { SendReal(u, v); }

// Sends three or four floats starting at r, so the colour's components must stay adjacent in
// memory. A vec3 drops the last one.
void EffectProgram::SetUniform(GLSL::Uniform* u, const Color& c) const {
    if (!u) return;
    if (u->Type() == GL_FLOAT_VEC3) Need(_glUniform3fv)(int(*u), 1, &c.r);
    else if (u->Type() == GL_FLOAT_VEC4) Need(_glUniform4fv)(int(*u), 1, &c.r);
}

void EffectProgram::SetUniform(GLSL::Uniform* u, const p2f& p) const {
    if (u) SendVector(u, p.x, p.y, 0, 1);
}

void EffectProgram::SetUniform(GLSL::Uniform* u, const p3f& p) const {
    if (u) SendVector(u, p.x, p.y, p.z, 1);
}

// A vec4 gets the point unchanged; smaller vectors get it divided by w, so (2, 4, 6, 2) arrives as
// (1, 2, 3). In that case w must not be 0.
void EffectProgram::SetUniform(GLSL::Uniform* u, const p4f& p) const {
    if (!u) return;
    if (u->Type() == GL_FLOAT_VEC4) {
        SendVector(u, p.x, p.y, p.z, p.w);
        return;
    }
    const float k = 1.0f / p.w;
    SendVector(u, p.x * k, p.y * k, p.z * k, 1);
}

// The integer vectors and matrices below need an exact match of type; anything else is ignored.
void EffectProgram::SetUniform(GLSL::Uniform* u, const vec<int, 2>& v) const {
    if (u && u->Type() == GL_INT_VEC2) Need(_glUniform2iv)(int(*u), 1, v.data());
}
void EffectProgram::SetUniform(GLSL::Uniform* u, const vec<int, 3>& v) const {
    if (u && u->Type() == GL_INT_VEC3) Need(_glUniform3iv)(int(*u), 1, v.data());
}
void EffectProgram::SetUniform(GLSL::Uniform* u, const vec<int, 4>& v) const {
    if (u && u->Type() == GL_INT_VEC4) Need(_glUniform4iv)(int(*u), 1, v.data());
}
// GL_FALSE means no transposition: GL reads the data column by column, so the matrices must be
// stored that way.
void EffectProgram::SetUniform(GLSL::Uniform* u, const matf<2>& m) const {
    if (u && u->Type() == GL_FLOAT_MAT2) Need(_glUniformMatrix2fv)(int(*u), 1, GL_FALSE, m.data());
}
void EffectProgram::SetUniform(GLSL::Uniform* u, const matf<3>& m) const {
    if (u && u->Type() == GL_FLOAT_MAT3) Need(_glUniformMatrix3fv)(int(*u), 1, GL_FALSE, m.data());
}
void EffectProgram::SetUniform(GLSL::Uniform* u, const matf<4>& m) const {
    if (u && u->Type() == GL_FLOAT_MAT4) Need(_glUniformMatrix4fv)(int(*u), 1, GL_FALSE, m.data());
}

// Also makes the unit active, unless u is null. The shader wants the index of the unit, not its
// enum: GL_TEXTURE2 is sent as 2.
void EffectProgram::SetUniform(GLSL::Uniform* u, const TextureUnit& unit) const {
    if (!u) return;
    unit.Apply();
    if (u->Type() == GL_INT || u->Type() == GL_SAMPLER_2D || u->Type() == GL_SAMPLER_2D_RECT_ARB) {
        u->Attach(fProgram);
        Send1i(int(*u), int(unit.unit - GL_TEXTURE0));
    }
}

}  // namespace OGL_KIV7_AVX
