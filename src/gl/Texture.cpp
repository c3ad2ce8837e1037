/*
 * Gives textures their GL storage and moves pixels between that storage and images. A Texture
 * holds only a key and sizes until something needs storage; CreateTexture then takes a
 * TextureBuffer from the calling thread's pool, and the buffer makes its GL texture, clears it and
 * makes its own frame buffer when first used as a render target. Uploads write to whatever texture
 * is bound, and read-backs normally read the current frame buffer, so Bind, MakeCurrent or Select
 * has to come before them. Selecting a buffer changes frame buffer, viewport and matrices without
 * undoing it, so callers that must not disturb GL state save it first. The rest sets filters,
 * wrapping, texture matrices and per-unit parameters on the active unit.
 */
#include "gl/Texture.h"

#include <algorithm>
#include <atomic>

#include "gl/GlCard.h"
#include "gl/GlSnapshot.h"
#include "gl/PixelFormats.h"

namespace OGL_KIV7_AVX {

template <>
TextureBufferFactory::ThreadTable& TextureBufferFactory::Table() {
    // Allocated on the first call and not deleted, so the pools can still be reached while static
    // objects are being destroyed.
    static ThreadTable* sTable = new ThreadTable;
    return *sTable;
}
TextureBufferFactory* ThreadTextureBufferFactory() { return TextureBufferFactory::GetThreadFactory(); }

namespace {
// One switch for all threads: it lets Read use glGetTexImage when a transfer covers the whole
// texture.
std::atomic<bool> fUseGetTexImage{false};

// Runs the saved state's Apply on the way out, also for an exception.
struct RestoreState {
    // Held by reference: the State must be retrieved before the guard is built and declared ahead
    // of it, so that it still exists when the guard runs.
    State& state;
    ~RestoreState() {
        // A destructor that lets an exception out ends the program, so a failing Apply is
        // swallowed.
        try {
            state.Apply();
        } catch (...) {
        }
    }
};
}  // namespace

// ---------------------------------------------------------------- keys
long long TextureKey::Size() const { return CalculateTextureSize(width, height, internalFormat); }

// The formats must be equal, not just compatible. A 1920 x 1080 request that is not exact takes a
// 2048 x 1080 candidate; the same request marked exact refuses it.
bool TextureKey::IsAcceptable(const TextureKey& candidate) const {
    if (candidate.target != target || candidate.internalFormat != internalFormat) return false;
    if (exact) return candidate.width == width && candidate.height == height;
    return candidate.width >= width && candidate.height >= height;
}

// ---------------------------------------------------------------- texture buffers
TextureBuffer* TextureBuffer::Make(const TextureKey& key) {
    // Rounding is done on a copy, so the caller's key keeps the size it asked for. Each side is
    // raised on its own: 640 x 480 becomes 2048 x 1080, and 4096 x 100 becomes 4096 x 1080.
    TextureKey request = key;
    if (!request.exact) {
        request.width = std::max(request.width, 2048);
        request.height = std::max(request.height, 1080);
    }
    if (request.width <= 0 || request.height <= 0) return nullptr;
    return ThreadTextureBufferFactory()->Acquire(request);
}

void TextureBuffer::Recycle(TextureBuffer* buffer) {
    if (buffer) ThreadTextureBufferFactory()->Recycle(buffer);
}

void TextureBuffer::UseGetTexImage(bool use) { fUseGetTexImage = use; }
bool TextureBuffer::UsingGetTexImage() { return fUseGetTexImage; }

TextureBuffer::TextureBuffer(const TextureKey& key) : fKey(key) {
    try {
        // The destructor does not run for an object whose constructor throws, so the texture and
        // frame buffer are given back here before the exception passes on.
        Initialize();
    } catch (...) {
        if (fTexture != 0) glDeleteTextures(1, &fTexture);
        fTexture = 0;
        FrameBuffer::Recycle(fFrameBuffer);
        fFrameBuffer = nullptr;
        throw;
    }
}

TextureBuffer::~TextureBuffer() {
    if (fTexture != 0) glDeleteTextures(1, &fTexture);
    fTexture = 0;
    try {
        FrameBuffer::Recycle(fFrameBuffer);
    } catch (...) {
    }
    fFrameBuffer = nullptr;
}

void TextureBuffer::Finalize() {
    if (fTexture != 0) glDeleteTextures(1, &fTexture);
    fTexture = 0;
    // The member is cleared before the frame buffer is handed back, so an exception from Recycle
    // cannot leave a pointer that would be recycled a second time. The key stays, which lets
    // Initialize make the texture again later.
    FrameBuffer* frameBuffer = fFrameBuffer;
    fFrameBuffer = nullptr;
    FrameBuffer::Recycle(frameBuffer);
}

const char* TextureBuffer::Name() const { return RuntimeName(typeid(*this)); }

void TextureBuffer::Initialize() const {
    // Besides making repeated calls cheap, this ends the recursion from the clear below: Select
    // reaches Bind and Attach, which call Initialize only while fTexture is 0.
    if (fTexture != 0) return;
    glGenTextures(1, &fTexture);
    if (fTexture == 0) throw OpenGLError();
    {
        Push<TextureBinding> binding;
        glBindTexture(fKey.target, fTexture);
        unsigned format = 0, type = 0;
        GetColorSpaceFormat(fKey.internalFormat, format, type);
        bool bgraStorage = false;
        if (fKey.internalFormat == GL_RGBA8) {
            // Frames arrive as B G R A bytes.  Asked for by the unsized format
            // with a BGRA hint, the driver keeps 8-bit texels in that order,
            // so uploads and read-backs of such frames copy rows as they are
            // instead of swapping every pixel's red and blue.
            glTexImage2D(fKey.target, 0, GL_RGBA, fKey.width, fKey.height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         nullptr);
            // The unsized format leaves the choice of storage to the driver, so the result is
            // queried. Anything but 8-bit red and alpha under an RGBA format is rejected.
            GLint red = 0, alpha = 0, internal = 0;
            glGetTexLevelParameteriv(fKey.target, 0, GL_TEXTURE_RED_SIZE, &red);
            glGetTexLevelParameteriv(fKey.target, 0, GL_TEXTURE_ALPHA_SIZE, &alpha);
            glGetTexLevelParameteriv(fKey.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
            bgraStorage = red == 8 && alpha == 8 && (internal == GL_RGBA || internal == GL_RGBA8);
        }
        // Reached for the other formats and for a rejected BGRA attempt, whose level 0 this call
        // replaces.
        if (!bgraStorage)
            glTexImage2D(fKey.target, 0, GLint(fKey.internalFormat), fKey.width, fKey.height, 0, format, type, nullptr);
        GLint width = 0, height = 0, internal = 0;
        glGetTexLevelParameteriv(fKey.target, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(fKey.target, 0, GL_TEXTURE_HEIGHT, &height);
        // A glTexImage2D that failed leaves level 0 without the requested size, so comparing sizes
        // detects it. fTexture is zeroed before the throw so the constructor's handler does not
        // delete the name again.
        if (width != fKey.width || height != fKey.height) {
            // GL could not make it at this size: nothing of it is kept.
            glDeleteTextures(1, &fTexture);
            fTexture = 0;
            throw OpenGLError();
        }
        // The key takes the format GL reports, and Serves compares later requests with that value.
        // BGRA storage is entered as GL_RGBA8 so that GL_RGBA8 requests still match it.
        glGetTexLevelParameteriv(fKey.target, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        // The unsized answer of 8-bit BGRA storage is GL_RGBA8 in size and kind.
        fKey.internalFormat = bgraStorage ? unsigned(GL_RGBA8) : unsigned(internal);
        // Storage allocated from a null pointer has undefined content, so colour textures are
        // cleared. Depth textures are skipped because Select attaches the texture as a colour
        // attachment.
        if (format != GL_DEPTH_COMPONENT) {
            State state(2);
            state.Retrieve();
            RestoreState restore{state};
            TextureBuffer* self = const_cast<TextureBuffer*>(this);
            // A failed Select finalizes the buffer, so Initialize can return normally with
            // fTexture at 0; Bind tests it again for that reason.
            if (self->Select()) {
                // The attribute group includes the clear colour, so the caller's value survives.
                glPushAttrib(GL_COLOR_BUFFER_BIT);
                glClearColor(0, 0, 0, 0);
                glClear(GL_COLOR_BUFFER_BIT);
                glPopAttrib();
                self->Deselect();
            }
        }
    }
}

void TextureBuffer::Bind() const {
    // Fixed-function texturing prefers an enabled rectangle target to a 2-D one, so one left on
    // would hide a 2-D texture.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE);
    if (fTexture == 0) Initialize();
    if (fTexture != 0) {
        glEnable(fKey.target);
        glBindTexture(fKey.target, fTexture);
    }
}

bool TextureBuffer::IsResident() const {
    GLboolean resident = GL_FALSE;
    // GL leaves the array untouched when every texture asked about is resident, so the answer is
    // the return value and not the array element.
    return fTexture != 0 && glAreTexturesResident(1, &fTexture, &resident);
}

void TextureBuffer::Attach(unsigned attachment) const {
    if (fTexture == 0) Initialize();
    auto attach = Need(_glFramebufferTexture2DEXT);
    // The parameters go to the texture bound to the target, so this one must be bound already, as
    // MakeCurrent does. Nearest filtering needs no mipmap levels, and only level 0 is allocated.
    glTexParameteri(fKey.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(fKey.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    attach(GL_FRAMEBUFFER_EXT, attachment, fKey.target, fTexture, 0);
}

// The order matters: Bind makes the texture and leaves it bound for the filters Attach sets, Apply
// binds the frame buffer that receives the attachment, and completeness is tested last. The frame
// buffer is made once and kept until Finalize or destruction.
bool TextureBuffer::MakeCurrent() const {
    if (fKey.width == 0 || fKey.height == 0) return false;
    Bind();
    if (!FrameBuffer::IsSupported()) throw OffscreenUnsupported();
    auto status = Need(_glCheckFramebufferStatusEXT);
    if (!fFrameBuffer) fFrameBuffer = FrameBuffer::Make();
    if (!fFrameBuffer) return false;
    fFrameBuffer->Apply();
    Attach(GL_COLOR_ATTACHMENT0_EXT);
    return status(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

bool TextureBuffer::Select() {
    if (MakeCurrent()) {
        SetDefault();
        Orthogonal(-10000, 10000);
        return true;
    }
    Finalize();
    return false;
}

void TextureBuffer::Reset() const {
    SetDefault();
    Orthogonal(-10000, 10000);
}

// Maps one unit to one texel with the origin at the lower left, using the buffer's size and not
// the texture's. In a 2048 x 1080 buffer, a 640 x 480 texture therefore covers exactly (0, 0) to
// (640, 480). The modelview matrix is reset too and its mode left current.
void TextureBuffer::Orthogonal(double nearPlane, double farPlane) const {
    if (fKey.width == 0 || fKey.height == 0) return;
    Viewport(0, 0, fKey.width, fKey.height).Apply();
    MatrixMode(GL_PROJECTION).Apply();
    Matrix::LoadIdentity();
    Matrix::Ortho(0, float(fKey.width), 0, float(fKey.height), float(nearPlane), float(farPlane));
    MatrixMode(GL_MODELVIEW).Apply();
    Matrix::LoadIdentity();
}

namespace {

// Whether the transfer can run: OpenGLError for a null image; false without
// pixels or with an invalid region; Error for a rectangle outside the image.
bool CheckTransfer(const XIImage* image, const Region& source, const Region& destination, unsigned type) {
    if (!image) throw OpenGLError();
    // Tested before the type and the rectangle, so an image without pixels is skipped quietly even
    // when its rectangle would be out of range.
    if (!image->GetBaseAddress() || !source.valid || !destination.valid) return false;
    AssertTransferType(type);
    // Summed in 64 bits so that a huge width cannot wrap round and pass. An edge that touches the
    // limit is allowed: x 100 and width 540 give 540 + 100 = 640, which fits an image 640 wide.
    long long right = static_cast<long long>(source.x) + source.width;
    long long top = static_cast<long long>(source.y) + source.height;
    if (source.x < 0 || source.y < 0 || right > image->GetWidth() || top > image->GetHeight() ||
        image->GetBitDepth() < 8)
        throw Error("Image region outside the image.");
    return true;
}

// Renames the layout without touching a byte, so red and blue trade places: a pixel with bytes 10
// 20 30 255, described as BGRA, uploads with 10 in red. Packed 8-bit types become plain bytes so
// that components are taken in memory order. Reading back with the same rewrite restores the
// original bytes.
void RewriteAsRgba(unsigned& format, unsigned& type) {
    if (format == GL_BGR) format = GL_RGB;
    if (format == GL_BGRA) {
        format = GL_RGBA;
        if (type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV) type = GL_UNSIGNED_BYTE;
    }
}

}  // namespace

void TextureBuffer::Upload(const XIImage* image, const Region& source, unsigned format, unsigned type,
                           const Region& destination) const {
    if (!CheckTransfer(image, source, destination, type)) return;
    // The pointer given to GL is the image's base address, so the offset to the source corner
    // comes from this object, which has to live until the call returns.
    PushPixelUnpack unpack(image, source.x, source.y);
    glTexSubImage2D(fKey.target, 0, destination.x, destination.y, GLsizei(source.width), GLsizei(source.height),
                    format, type, image->GetBaseAddress());
}

void TextureBuffer::LoadImageNative(const XIImage* image, const Region& source, const Region& destination) const {
    if (!image) throw OpenGLError();
    unsigned format, type;
    GetFormatType(image, format, type);
    Upload(image, source, format, type, destination);
}

void TextureBuffer::LoadImageAsRgba(const XIImage* image, const Region& source, unsigned format, unsigned type,
                                    const Region& destination) const {
    // Tested ahead of Upload's own check so that a null image throws before a texture is created
    // for it.
    if (!image) throw OpenGLError();
    if (fTexture == 0) Initialize();
    RewriteAsRgba(format, type);
    Upload(image, source, format, type, destination);
}

void TextureBuffer::Read(const XIImage* image, const Region& source, unsigned format, unsigned type,
                         const Region& destination) const {
    if (!CheckTransfer(image, source, destination, type)) return;
    PushPixelPack pack(image, source.x, source.y);
    // glGetTexImage returns all of level 0 and takes no rectangle, so it fits only when both
    // corners are at the origin and the size equals the buffer's. A 1920 x 1080 frame in a 2048 x
    // 1080 buffer goes through glReadPixels.
    bool whole = source.x == 0 && source.y == 0 && destination.x == 0 && destination.y == 0 &&
                 int(source.width) == fKey.width && int(source.height) == fKey.height && format != GL_LUMINANCE;
    if (fUseGetTexImage && whole) {
        Push<TextureBinding> binding;
        Bind();
        glGetTexImage(fKey.target, 0, format, type, image->GetBaseAddress());
    } else {
        // Reads the current read frame buffer, so this texture must be attached there for its own
        // pixels to come back.
        glReadPixels(destination.x, destination.y, GLsizei(source.width), GLsizei(source.height), format, type,
                     image->GetBaseAddress());
    }
}

void TextureBuffer::ReadImageNative(const XIImage* image, const Region& source, const Region& destination) const {
    if (!image) throw OpenGLError();
    unsigned format, type;
    GetFormatType(image, format, type);
    Read(image, source, format, type, destination);
}

void TextureBuffer::ReadImageAsRgba(const XIImage* image, const Region& source, unsigned format, unsigned type,
                                    const Region& destination) const {
    if (!image) throw OpenGLError();
    RewriteAsRgba(format, type);
    Read(image, source, format, type, destination);
}

// ---------------------------------------------------------------- textures
const Texture Texture::Disabled;

Texture::Texture() = default;

// Context and Resource start fresh instead of being copied. When the other texture has no buffer
// yet there is nothing to share, and each later takes its own.
Texture::Texture(const Texture& other)
    : Context(), Resource(), fLoaded(other.fLoaded), fBuffer(other.fBuffer), fKey(other.fKey),
      fBinding(other.fBinding), fWidth(other.fWidth), fHeight(other.fHeight), fFormat(other.fFormat),
      fType(other.fType), fLoadProcessing(other.fLoadProcessing), fFit(other.fFit) {}

Texture& Texture::operator=(const Texture& other) {
    if (this == &other) return *this;
    fLoaded = other.fLoaded;
    fBuffer = other.fBuffer;
    fKey = other.fKey;
    fBinding = other.fBinding;
    fWidth = other.fWidth;
    fHeight = other.fHeight;
    fFormat = other.fFormat;
    fType = other.fType;
    fLoadProcessing = other.fLoadProcessing;
    fFit = other.fFit;
    return *this;
}

Texture::~Texture() {
    try {
        Finalize();
    } catch (...) {
    }
}

void Texture::Finalize() {
    // The last texture that shares the buffer gives it back.
    fBuffer.reset();
    // The next buffer from the pool will not hold this texture's image. Key and size remain, so
    // CreateTexture can take one at once.
    fLoaded = false;
}

const char* Texture::Name() const { return RuntimeName(typeid(*this)); }

// Only records the description. CreateTexture looks at the key just when there is no buffer, so a
// texture that already holds one must be finalised before a new type takes effect.
void Texture::SetType(unsigned target, int width, int height, unsigned format, unsigned type, unsigned char exact) {
    fWidth = width;
    fHeight = height;
    fFormat = format;
    fType = type;
    fKey = TextureKey(target, width, height, GetInternalFormat(format, type), exact);
}

unsigned Texture::GetBestType() {
    // Asked once and kept for the whole process, so a GL context must be current at the first
    // call.
    static const bool sHalf = IsExtensionSupported("GL_ARB_half_float_pixel");
    static const bool sFloat = IsExtensionSupported("GL_ARB_texture_float");
    // This group never gets GL_FLOAT. For other cards, a GeForce GTX with float textures gets
    // GL_FLOAT, while a card with only the half-float extension gets GL_HALF_FLOAT.
    if (IsBasicQuadro()) return sHalf ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE;
    if (sFloat && (IsQuadro() || IsGeforceGTX())) return GL_FLOAT;
    if (sHalf) return GL_HALF_FLOAT;
    if (IsFloatSupported()) return GL_FLOAT;
    return GL_UNSIGNED_BYTE;
}

bool Texture::CreateTexture() const {
    if (!fBuffer) {
        TextureBuffer* buffer = TextureBuffer::Make(fKey);
        if (!buffer) return false;
        // The deleter hands the buffer to the pool of whichever thread drops the last copy, so
        // that should be the thread that took it.
        fBuffer.reset(buffer, [](TextureBuffer* b) { TextureBuffer::Recycle(b); });
    }
    return true;
}

bool Texture::Select() {
    if (!CreateTexture()) return false;
    // After a failure the buffer is still held but its GL texture is gone; the next bind makes it
    // again.
    return fBuffer->Select();
}

bool Texture::Deselect() { return fBuffer ? fBuffer->Deselect() : false; }

void Texture::Reset() const {
    if (!fBuffer) return;
    SetDefault();
    fBuffer->Orthogonal(-10000, 10000);
}

bool Texture::MakeCurrent() const {
    if (!CreateTexture()) return false;
    return fBuffer->MakeCurrent();
}

void Texture::BindTexture() const {
    if (!CreateTexture()) return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_RECTANGLE);
    if (fBuffer->GetTexture() == 0) fBuffer->Initialize();
    if (fBuffer->GetTexture() != 0) {
        glEnable(fBuffer->Key().target);
        glBindTexture(fBuffer->Key().target, fBuffer->GetTexture());
    }
    // Records the binding just made, so that Apply can put it back later.
    fBinding.Retrieve();
}

void Texture::AttachTexture() const {
    // Unlike BindTexture, this does not take a buffer on demand. The attachment goes to the frame
    // buffer the caller has bound.
    if (!fBuffer) throw OpenGLError();
    fBuffer->Attach(GL_COLOR_ATTACHMENT0_EXT);
}

bool Texture::IsResident() const { return fBuffer ? fBuffer->IsResident() : false; }

// Like the wrap setters below, this changes whichever texture is bound to the key's target, so
// bind this one first.
void Texture::ApplyNearest() const {
    glTexParameteri(fKey.target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(fKey.target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}
void Texture::ApplyLinear() const {
    glTexParameteri(fKey.target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(fKey.target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}
void Texture::ApplyClamp() const {
    glTexParameteri(fKey.target, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(fKey.target, GL_TEXTURE_WRAP_T, GL_CLAMP);
}
// With GL_CLAMP, linear filtering at the edge mixes in the border colour; clamping to the edge
// samples only real texels.
void Texture::ApplyClampToEdge() const {
    glTexParameteri(fKey.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(fKey.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}
// The environment mode belongs to the active texture unit, not to this texture, so it also affects
// textures bound there later.
void Texture::ApplyDecal() const { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL); }
void Texture::ApplyModulate() const { glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); }

namespace {
const GLenum kTargets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE, GL_TEXTURE_CUBE_MAP};

// Runs the operation on the texture matrix and puts the matrix mode back.
template <class F>
void OnTextureMatrix(F f) {
    GLenum previous = MatrixMode::sCurrent;
    MatrixMode(GL_TEXTURE).Apply();
    f();
    MatrixMode(previous).Apply();
}
}  // namespace

void Texture::Disable() {
    for (GLenum target : kTargets) glDisable(target);
    for (GLenum target : kTargets) glBindTexture(target, 0);
}

// Leaves the bindings in place, unlike Texture::Disable, so enabling a target again brings its
// texture back.
void TextureBinding::Disable() {
    for (GLenum target : kTargets) glDisable(target);
}

void Texture::ClearTransform() {
    OnTextureMatrix([] { Matrix::LoadIdentity(); });
}
void Texture::SetTransform(float sx, float sy, float tx, float ty) {
    OnTextureMatrix([=] {
        Matrix::LoadIdentity();
        // GL applies the last matrix call to the coordinate first, so the scale precedes the
        // shift: with sx 0.5 and tx 0.25, s = 1 becomes 0.75.
        Matrix::Translate(tx, ty, 0);
        Matrix::Scale(sx, sy, 0);
    });
}
// Multiplies onto the current texture matrix without an identity first, as do the two mirror
// versions, so it combines with an earlier SetTransform and a second call undoes it. t becomes 1 -
// t, for example 0.25 becomes 0.75, which suits coordinates from 0 to 1.
void Texture::FlipTransform() {
    OnTextureMatrix([] {
        glTranslated(0, 1, 0);
        glScaled(1, -1, 1);
    });
}
void Texture::MirrorTransform() {
    OnTextureMatrix([] {
        glTranslated(1, 0, 0);
        glScaled(-1, 1, 1);
    });
}
void Texture::FlipMirrorTransform() {
    OnTextureMatrix([] {
        glTranslated(1, 1, 0);
        glScaled(-1, -1, 1);
    });
}

// Does nothing without a buffer instead of taking one. It uses MakeCurrent, not Select, so
// viewport and matrices stay as they are, and the clear covers the whole buffer, not just the
// texture's own size, within the scissor and colour mask in force.
void Texture::ClearTexture(const Color& color) const {
    if (!fBuffer) return;
    Push<FrameBufferState> frameBuffer;
    fBuffer->MakeCurrent();
    glPushAttrib(GL_COLOR_BUFFER_BIT);
    glClearColor(color.r, color.g, color.b, color.a);
    glClear(GL_COLOR_BUFFER_BIT);
    glPopAttrib();
}

bool Texture::WriteToFile(const char*, int, const Region&) const {
    State state(2);
    state.Retrieve();
    RestoreState restore{state};
    Texture* self = const_cast<Texture*>(this);
    if (self->Select()) self->Deselect();
    return false;
}

// ---------------------------------------------------------------- texture units
namespace {
// The target comes from the unit's texture, so a unit without one is left alone.
void UnitParameters(const TextureUnit& unit, GLenum name, GLint value) {
    if (!unit.texture) return;
    unsigned target = unit.texture->Key().target;
    glTexParameteri(target, name, value);
}
}  // namespace

void TextureUnit::ApplyNearest() const {
    // Must come first: glTexParameteri changes the texture bound on the active unit.
    SetUnit();
    UnitParameters(*this, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    UnitParameters(*this, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
}
void TextureUnit::ApplyLinear() const {
    SetUnit();
    UnitParameters(*this, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    UnitParameters(*this, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}
void TextureUnit::ApplyClamp() const {
    SetUnit();
    UnitParameters(*this, GL_TEXTURE_WRAP_S, GL_CLAMP);
    UnitParameters(*this, GL_TEXTURE_WRAP_T, GL_CLAMP);
}
void TextureUnit::ApplyClampToEdge() const {
    SetUnit();
    UnitParameters(*this, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    UnitParameters(*this, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}
void TextureUnit::TexCoord(const p2f& coordinate) const {
    // The call names its unit, so the active unit does not change; unit must hold a
    // GL_TEXTURE0-based value.
    Need(_glMultiTexCoord2f)(unit, coordinate.x, coordinate.y);
}

}  // namespace OGL_KIV7_AVX
