// Effect programs: the unit in which the toolkit runs GLSL.  An effect program
// is a GLSL program assembled from up to 16 shader pieces (not owned, usually
// statics shared by several programs) and the shared function library, with
// a table of its active uniforms read from the linked program and addressed
// by name.  It is described once, attaches, compiles and links its pieces the
// first time it is applied on the GL worker thread, and then takes uniform
// values of many types, each converted to the uniform's declared GLSL type.
//
// A failed compile or link is reported by every Apply until a piece's source
// changes.  Finalize gives the GL program back and keeps the list of pieces,
// so the next Apply builds the same program again.
#pragma once
#include <GL/gl.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "common/KIV7_AVX.h"
#include "gl/GlState.h"
#include "gl/Glsl.h"
#include "gl/Region.h"
#include "gl/Vector.h"

namespace OGL_KIV7_AVX {

// Integer vectors and small float matrices as uniform values.
template <class T, int N>
using vec = std::array<T, N>;
template <int N>
using matf = std::array<float, N * N>;

class KIV7_AVX_API EffectProgram : public Resource {
public:
    static constexpr int kMaxShaders = 16;

    explicit EffectProgram(GLSL::Shader* s1 = nullptr, GLSL::Shader* s2 = nullptr, GLSL::Shader* s3 = nullptr,
                           GLSL::Shader* s4 = nullptr, GLSL::Shader* s5 = nullptr);
    // The copy builds a uniform table of its own on its next Apply.
    EffectProgram(const EffectProgram& other);
    EffectProgram& operator=(const EffectProgram&) = delete;
    ~EffectProgram() override;

    // Appends a piece that is not null, not listed yet, while fewer than 16
    // are listed; otherwise nothing.
    void AddShader(GLSL::Shader* shader);
    // Finalize, and the list of pieces emptied (for owners that change them).
    void RemoveShaders() {
        ReleaseProgram();
        fCount = 0;
    }
    int ShaderCount() const { return fCount; }
    GLSL::Shader* GetShader(int i) const { return i >= 0 && i < fCount ? fShaders[i] : nullptr; }
    const GLSL::Program& GetProgram() const { return fProgram; }
    int Id() const { return int(fProgram); }

    // Puts the program in use: attaches, compiles and links on first use and
    // rebuilds the uniform table when pending.  Error for a failed compile or
    // link, Unsupported for a missing entry point.
    void Apply() const;

    // The region as one textured triangle strip, coordinates 0..1, given to
    // the current texture coordinate and to every unit from GL_TEXTURE0 to
    // lastUnit.
    static void DrawRegion(const Region& region, unsigned lastUnit);

    // False without a table; otherwise whether the name was ever asked for or
    // is an active uniform.
    bool HasUniform(const char* name) const;
    // Null without a table; records the name (null when the program does not
    // have it); attaches a found uniform on first use.
    GLSL::Uniform* GetUniform(const char* name) const;

    // The value converted to the uniform's type; nothing for a null uniform
    // or a type the value cannot go to.
    void SetUniform(GLSL::Uniform* uniform, const unsigned char& value) const;
    void SetUniform(GLSL::Uniform* uniform, const int& value) const;
    void SetUniform(GLSL::Uniform* uniform, const unsigned int& value) const;
    void SetUniform(GLSL::Uniform* uniform, const float& value) const;
    void SetUniform(GLSL::Uniform* uniform, const double& value) const;
    void SetUniform(GLSL::Uniform* uniform, const Color& value) const;
    void SetUniform(GLSL::Uniform* uniform, const p2f& value) const;
    void SetUniform(GLSL::Uniform* uniform, const p3f& value) const;
    void SetUniform(GLSL::Uniform* uniform, const p4f& value) const;
    void SetUniform(GLSL::Uniform* uniform, const vec<int, 2>& value) const;
    void SetUniform(GLSL::Uniform* uniform, const vec<int, 3>& value) const;
    void SetUniform(GLSL::Uniform* uniform, const vec<int, 4>& value) const;
    void SetUniform(GLSL::Uniform* uniform, const matf<2>& value) const;
    void SetUniform(GLSL::Uniform* uniform, const matf<3>& value) const;
    void SetUniform(GLSL::Uniform* uniform, const matf<4>& value) const;
    // Applies the unit (selects it, binds its texture) whatever the uniform's
    // type; then an int or sampler uniform gets the unit's number.
    void SetUniform(GLSL::Uniform* uniform, const TextureUnit& value) const;

    // By name: nothing when the program does not have the uniform.
    template <class T>
    void SetUniform(const char* name, const T& value) const {
        GLSL::Uniform* uniform = GetUniform(name);
        if (!uniform) return;
        if constexpr (!std::is_same_v<T, TextureUnit>) uniform->Attach(fProgram);
        SetUniform(uniform, value);
    }

    void Finalize() override;
    const char* Name() const override;
    void Dump() const override {}

    static GLSL::Shader sVertexShader;
    static GLSL::Shader sMultiTexture;
    static GLSL::Shader sLibrary;
    // The glow programs (ImageComposite.cpp), rectangle samplers read at
    // gl_TexCoord[0]:
    //   sThreshold: "threshold_source", "threshold_luma" - the texel, or
    //     transparent where its luma is below the threshold;
    //   sHorizBlur, sVertBlur: "blur_source", "blur_size", "blur_radius" -
    //     taps at 1.5, 3.5, ... texels weighted 1 - offset^2 / radius^2,
    //     clamped to the size;
    //   sGlow: "glow_source", "glow_blurred", "glow_intensity" - the blurred
    //     colour scaled by its alpha and the intensity, added to the source.
    static EffectProgram sThreshold, sHorizBlur, sVertBlur, sGlow;

private:
    using UniformTable = std::map<std::string, std::unique_ptr<GLSL::Uniform>>;
    void InitializeUniforms() const;
    void FinalizeUniforms() const { fUniforms.reset(); }
    void ReleaseProgram();

    GLSL::Program fProgram;
    int fCount = 0;
    GLSL::Shader* fShaders[kMaxShaders] = {};
    mutable std::unique_ptr<UniformTable> fUniforms;
    mutable bool fAttachPending = true;
    mutable bool fUniformsPending = true;
};

}  // namespace OGL_KIV7_AVX
