/*
 * Answers questions about the graphics card, such as its name, version, extensions and memory, and
 * derives card classes and a hardware report from them. The GL queries go through the ThreadQueue
 * functions, and when those return false the query runs on the calling thread. Most answers are
 * held in Kept objects, which compute once and return a fallback until a computation succeeds. The
 * card-class tests consult the override name first and otherwise build on GetCard, treating its
 * fallback "Unknown" as no answer yet. The parsing functions that take a string keep no state.
 */
#include "gl/GlCard.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "gl/GlContext.h"
#include "gl/GlThread.h"
#include "platform/Settings.h"

namespace OGL_KIV7_AVX {

namespace {

// Thrown inside a first-call computation that could not get its answer: the
// once-flag stays unset and the next call tries again.
struct NotAnswered {};

// A kept answer: computed once, by the first call that can; a computation
// that throws NotAnswered keeps nothing and the next call tries again.  (A
// mutex and a flag rather than std::call_once: a once-flag cannot be retried
// reliably after its callable has thrown.)
template <class T>
struct Kept {
    // The initial value is what callers receive until a computation succeeds.
    explicit Kept(T initial) : value(std::move(initial)) {}
    std::mutex mutex;
    std::atomic<bool> answered{false};
    T value;
    template <class F>
    T Get(F compute) {
        // The acquire load pairs with the release store below: once the flag is seen set, value is
        // complete and no longer changes, so it can be read without the lock.
        if (answered.load(std::memory_order_acquire)) return value;
        // Held during compute, so other threads wait for the one computation. A computation may
        // use other Kept objects, as IsBasicQuadro uses sQuadro and that uses sCard, but never its
        // own, since std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex);
        // Tested again because another thread may have stored the answer while this one waited for
        // the lock.
        if (!answered.load(std::memory_order_relaxed)) {
            try {
                value = compute();
                answered.store(true, std::memory_order_release);
            } catch (const NotAnswered&) {
            }
        }
        return value;
    }
};

void QueryExtension(const char* name, bool* flag) {
    // A true result means the call was passed on, and nothing more is done here. Callers pass the
    // address of a local and read it straight afterwards.
    if (ThreadQueue2(QueryExtension, name, flag)) return;
    std::string text;
    if (const GLubyte* gl = glGetString(GL_EXTENSIONS)) text = reinterpret_cast<const char*>(gl);
    // The window-system extension string is empty on this platform.
    *flag = name && text.find(name) != std::string::npos;
}

// Copies a GL string into the buffer (at most size - 1 characters and a
// terminating zero); leaves the buffer alone when GL has none.
void QueryGLString(GLenum name, char* buffer, int size) {
    if (ThreadQueue3(QueryGLString, name, buffer, size)) return;
    const GLubyte* text = glGetString(name);
    // Returning without writing is what lets GLString tell a missing string from an empty one.
    if (!text || size <= 0) return;
    std::strncpy(buffer, reinterpret_cast<const char*>(text), size_t(size - 1));
    buffer[size - 1] = '\0';
}

void QueryGLInteger(GLenum name, int* value) {
    if (ThreadQueue2(QueryGLInteger, name, value)) return;
    // Starts at 0, so a query GL rejects yields 0.
    GLint v = 0;
    glGetIntegerv(name, &v);
    *value = v;
}

// A GL string of the worker's context; throws NotAnswered when the worker
// could not run the query.
std::string GLString(GLenum name) {
    char buffer[1024] = "";
    bool ran = false;
    try {
        // The marker survives when the query writes nothing, and that becomes NotAnswered. An
        // empty GL string overwrites it and is a valid answer. Strings are cut to 1023 characters.
        buffer[0] = '\x01';  // marks "not written"
        buffer[1] = '\0';
        QueryGLString(name, buffer, sizeof buffer);
        ran = buffer[0] != '\x01';
    } catch (...) {
        // Any failure becomes NotAnswered, the one exception Kept absorbs; another type would
        // reach the caller of GetCard and its kin.
        throw NotAnswered();
    }
    if (!ran) throw NotAnswered();
    return buffer;
}

bool ExtensionKept(Kept<bool>& kept, const char* name) {
    return kept.Get([name] {
        bool flag = false;
        try {
            QueryExtension(name, &flag);
        } catch (...) {
            // Only an exception leaves the question open; a plain false is an answer and is kept.
            throw NotAnswered();
        }
        return flag;
    });
}

Kept<bool> sFloat{false}, sHalfFloat{false}, sFrameBuffer{false},
    sDepthTexture{false};
Kept<bool> sQuadro{false}, sBasicQuadro{false}, sGeforceGTX{false}, sATI{false};
// "Unknown" is more than display text: the card-class tests and HardwareInfoString compare with it
// to see whether the renderer name has been read.
Kept<std::string> sVendor{"Unknown"}, sCard{"Unknown"}, sVersion{"Unknown"},
    sDriver{"Unknown"}, sReport{""};
Kept<long> sSeries{0}, sMajor{0}, sMinor{0};
// 128 MB, that is 128 * 1048576 bytes.
Kept<unsigned> sMemory{134217728u};
// Starts true, so 16-bit textures count as supported until a thread with a context has run the
// test.
Kept<bool> sShort{true};

bool CardContains(const char* text) {
    std::string card = GetCard();
    return card.find(text) != std::string::npos;
}

const char kOpenGLEffects[] = "";  // no effect of this package renders with OpenGL yet

}  // namespace

bool IsExtensionSupported(const char* name) {
    // Nothing is kept here: each call queries again, and a failure reads as false for that call
    // alone.
    bool flag = false;
    try {
        QueryExtension(name, &flag);
    } catch (...) {
        return false;
    }
    return flag;
}

bool IsShortSupported() {
    return sShort.Get([] {
        // This test is not queued, so it is answered only on a thread that has a context current.
        if (!RootContext::HasContext()) throw NotAnswered();
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (texture == 0) throw NotAnswered();
        // The caller's texture binding is saved here and put back after the test, which has to
        // bind its own texture.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16, 32, 32, 0, GL_RGBA, GL_UNSIGNED_SHORT, nullptr);
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
        glDeleteTextures(1, &texture);
        // GL may substitute another format for the one requested. Only an exact GL_RGBA16 read
        // back from the small test texture counts as support.
        return format == GL_RGBA16;
    });
}

bool IsFloatSupported() { return ExtensionKept(sFloat, "GL_ARB_texture_float"); }
bool IsHalfFloatSupported() { return ExtensionKept(sHalfFloat, "GL_ARB_half_float_pixel"); }
bool IsFrameBufferSupported() { return ExtensionKept(sFrameBuffer, "GL_EXT_framebuffer_object"); }
bool IsDepthTextureSupported() { return ExtensionKept(sDepthTexture, "GL_ARB_depth_texture"); }

namespace {
// The renderer name that the card-class tests read instead of the card's own
// (tests only); empty for none.
std::mutex sOverrideMutex;
std::string sCardOverride;

// Whether an override is set, and then whether its name contains the text.
bool OverrideContains(const char* text, bool& contains) {
    // The result says whether an override is set; contains is written only in that case.
    std::lock_guard<std::mutex> lock(sOverrideMutex);
    if (sCardOverride.empty()) return false;
    contains = sCardOverride.find(text) != std::string::npos;
    return true;
}
}  // namespace

void SetCardClassOverride(const char* renderer) {
    std::lock_guard<std::mutex> lock(sOverrideMutex);
    // Null removes the override. Kept answers are not touched by an override, so the tests then
    // return to those of the real card.
    sCardOverride = renderer ? renderer : "";
}

// The card tests read the renderer string, which is kept once it is known.
bool IsQuadro() {
    bool contains = false;
    if (OverrideContains("Quadro", contains)) return contains;
    return sQuadro.Get([] {
        // Without this check, a call made before the name is known would keep false for good.
        if (GetCard() == "Unknown") throw NotAnswered();
        return CardContains("Quadro");
    });
}
bool IsBasicQuadro() {
    bool quadro = false, series = false;
    if (OverrideContains("Quadro", quadro)) {
        // Each number is looked up separately and the hits are combined. An override of "Quadro
        // 3500" gives quadro true and a hit on "3500", hence true; "3500" without "Quadro" gives
        // false.
        for (const char* number : {"1500", "3500", "4500", "5500"}) {
            bool has = false;
            OverrideContains(number, has);
            series = series || has;
        }
        return quadro && series;
    }
    return sBasicQuadro.Get([] {
        if (GetCard() == "Unknown") throw NotAnswered();
        return IsQuadro() && (CardContains("1500") || CardContains("3500") || CardContains("4500") ||
                              CardContains("5500"));
    });
}
bool IsGeforceGTX() {
    bool contains = false;
    if (OverrideContains("GeForce GTX", contains)) return contains;
    return sGeforceGTX.Get([] {
        if (GetCard() == "Unknown") throw NotAnswered();
        return CardContains("GeForce GTX");
    });
}
bool IsATI() {
    bool contains = false;
    // FrameBuffer::Make and Recycle choose between pooling and deleting by this answer, so an
    // override should not change between the two calls for one frame buffer.
    if (OverrideContains("ATI", contains)) return contains;
    return sATI.Get([] {
        if (GetCard() == "Unknown") throw NotAnswered();
        return CardContains("ATI");
    });
}
bool IsMacATI() { return false; }

std::string GetVendor() { return sVendor.Get([] { return GLString(GL_VENDOR); }); }
std::string GetCard() { return sCard.Get([] { return GLString(GL_RENDERER); }); }
std::string GetVersion() { return sVersion.Get([] { return GLString(GL_VERSION); }); }
std::string GetDriver() { return sDriver.Get([] { return DriverFromVersion(GLString(GL_VERSION).c_str()); }); }

long GetCardSeries(const char* renderer) {
    if (!renderer) return 0;
    // Tries to read a number at each position and returns the first that is not 0. In "Quadro
    // 3500" the letters give 0, then atol at the space skips it and reads 3500. A name without
    // digits gives 0.
    for (const char* p = renderer; *p; ++p) {
        long n = std::atol(p);
        if (n != 0) return n;
    }
    return 0;
}

long GetVersionMajorNumber(const char* version) {
    if (!version || !*version) return 0;
    // The text before the first dot, or all of it when there is none: "4.6.0" gives 4.
    std::string first(version, std::strcspn(version, "."));
    return long(std::atof(first.c_str()));
}

long GetVersionMinorNumber(const char* version) {
    if (!version || !*version) return 0;
    const char* dot = std::strchr(version, '.');
    if (!dot) return 0;
    // The text between the first and second dot: "4.6.0" gives 6. In "2.1 abc" the piece is "1
    // abc", and atof reads the leading 1.
    std::string second(dot + 1, std::strcspn(dot + 1, "."));
    return long(std::ceil(std::atof(second.c_str())));
}

bool VersionEqualOrBetterThan(const char* version, int major, int minor) {
    long ma = GetVersionMajorNumber(version), mi = GetVersionMinorNumber(version);
    // The minor number counts only when the majors are equal: 3.0 passes for 2.5, 2.1 does not.
    // Minors compare as whole numbers, so 1.10 passes for 1.5.
    return ma > major || (ma == major && mi >= minor);
}

long GetCardSeries() { return sSeries.Get([] { return GetCardSeries(GLString(GL_RENDERER).c_str()); }); }
long GetVersionMajorNumber() {
    return sMajor.Get([] { return GetVersionMajorNumber(GLString(GL_VERSION).c_str()); });
}
long GetVersionMinorNumber() {
    return sMinor.Get([] { return GetVersionMinorNumber(GLString(GL_VERSION).c_str()); });
}
bool VersionEqualOrBetterThan(int major, int minor) {
    // Both numbers are 0 until the version string can be read, so a requirement such as 2.0 fails
    // until then.
    long ma = GetVersionMajorNumber(), mi = GetVersionMinorNumber();
    return ma > major || (ma == major && mi >= minor);
}

unsigned int GetCardMemorySize() {
    // This computation never throws NotAnswered, so its first result is final, even when it is the
    // 128 MB fallback.
    return sMemory.Get([] {
        std::int64_t bytes = 0;
        // The range is checked before narrowing to 32 bits: 4294967296 would otherwise become 0.
        if (kivplat::ReadSettingInt(kDisplayAdapterKey, kMemorySizeValue, bytes) && bytes >= 0 &&
            bytes <= std::int64_t(0xFFFFFFFFu))
            return unsigned(bytes);
        return 134217728u;
    });
}

std::string DriverFromVersion(const char* version) {
    if (!version) return std::string();
    std::string text(version);
    // The driver is what follows the first space, without a leading group in parentheses. Both
    // "2.1 abc 7" and "2.1 (x) abc 7" give "abc 7"; a version without a space, or with an unclosed
    // parenthesis there, gives an empty string.
    size_t space = text.find(' ');
    if (space == std::string::npos) return std::string();
    std::string rest = text.substr(space + 1);
    if (!rest.empty() && rest[0] == '(') {
        size_t close = rest.find(')');
        rest = close == std::string::npos ? std::string() : rest.substr(close + 1);
        size_t start = rest.find_first_not_of(' ');
        rest = start == std::string::npos ? std::string() : rest.substr(start);
    }
    return rest;
}

const char* HardwareStatus(const std::string& card, unsigned int memory) {
    if (card.find("geforce2") != std::string::npos) return "Unsupported model";
    // The division drops the remainder: 33554431 bytes count as 31 MB and are insufficient,
    // 33554432 as 32 and pass.
    if (memory / 1048576u < 32) return "Insufficient texture memory";
    return "No error";
}

std::string HardwareReport(const std::string& card, const std::string& version, const std::string& driver,
                           bool textureRectangle, unsigned int memory, int maxTextureSize) {
    std::string r;
    r += "Graphics Card:     " + card + "\n";
    r += "OpenGL Version:    " + version + "\n";
    r += "Driver Version:    " + driver + "\n";
    r += std::string("Texture Rectangle: ") + (textureRectangle ? "true" : "false") + "\n";
    r += "Texture Memory:    " + std::to_string(memory / 1048576u) + " MB\n";
    r += "Texture Dimension: " + std::to_string(maxTextureSize) + " x " + std::to_string(maxTextureSize) + "\n";
    // The status is recognised by its text, so "No error" must stay identical here and in
    // HardwareStatus.
    if (std::strcmp(HardwareStatus(card, memory), "No error") != 0) {
        r += "\nA component of your system has been detected which is not officially supported by Qorvane for "
             "OpenGL renders. This means that you cannot use the OpenGL filters (";
        r += kOpenGLEffects;
        r += ").\n";
    }
    return r;
}

std::string HardwareInfoString() {
    return sReport.Get([] {
        std::string card = GetCard();
        // Until the card's name is known the caller gets the empty initial report, and a later
        // call builds the real one.
        if (card == "Unknown") throw NotAnswered();
        int size = 0;
        try {
            QueryGLInteger(GL_MAX_TEXTURE_SIZE, &size);
        } catch (...) {
            // A failed size query does not hold the report back; its dimension line then reads 0 x
            // 0.
            size = 0;
        }
        return HardwareReport(card, GetVersion(), GetDriver(), IsExtensionSupported("GL_ARB_texture_rectangle"),
                              GetCardMemorySize(), size);
    });
}

}  // namespace OGL_KIV7_AVX
