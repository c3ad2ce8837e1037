/*
 * Holds single-byte texts, takes file paths apart and words the messages of the GL exceptions.
 * Printf-style input goes through FormatText, while pieces cut from a text use the std::string
 * constructor, so a percent sign in a path stays literal. The path methods build on LastSeparator
 * and ReverseFind, and the text Replace and FixPath on ReplaceAll. The what() methods that compose
 * a message build it in a local string and hand it to SetMessage, which copies it into sMessage
 * and returns that buffer.
 */
#include "gl/OglString.h"

#include <GL/glu.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/Settings.h"

namespace OGL_KIV7_AVX {

namespace {

constexpr int kFormatBytes = 4096;

// vsnprintf returns the length the full text would have had: for 5000 characters n is 5000, the
// buffer holds 4095, and 4095 are copied. A negative n reports a formatting error and gives an
// empty text.
std::string FormatText(const char* format, va_list args) {
    char buffer[kFormatBytes];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return std::string();
    return std::string(buffer, n < kFormatBytes ? size_t(n) : size_t(kFormatBytes - 1));
}

// The shared message buffer: always a terminated text of at most 4095 bytes.
char sMessage[kFormatBytes];

const char* SetMessage(const std::string& text) {
    size_t n = text.size() < kFormatBytes - 1 ? text.size() : kFormatBytes - 1;
    std::memcpy(sMessage, text.data(), n);
    sMessage[n] = '\0';
    return sMessage;
}

// Replaces from by to, searching again from the start after each
// replacement; when to contains from, each occurrence is replaced once.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    // Rescanning would not end here: replacing a by aa keeps producing a new a. The scan therefore
    // moves past each hit in the source and collects the result in a separate string.
    if (to.find(from) != std::string::npos) {
        std::string out;
        size_t pos = 0;
        for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
            out.append(text, pos, hit - pos);
            out += to;
        }
        out.append(text, pos, std::string::npos);
        return out;
    }
    // Starting over lets a replacement join its neighbours into a new hit: with // to /, a////b
    // becomes a///b, a//b and then a/b, where one pass would leave a//b.
    for (size_t hit; (hit = text.find(from)) != std::string::npos;) text.replace(hit, from.size(), to);
    return text;
}

}  // namespace

String::String(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    fText = FormatText(format, args);
    va_end(args);
}

String::~String() = default;

String& String::Format(const char* format, ...) {
    if (!format) return *this;
    va_list args;
    va_start(args, format);
    // The new text is complete before it is assigned, so an argument may point into this object's
    // own text.
    fText = FormatText(format, args);
    va_end(args);
    return *this;
}

String& String::MakeLower() {
    // The cast to unsigned char is required: where char is signed, bytes above 127 are negative,
    // and tolower is undefined for negative values other than EOF.
    for (char& c : fText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *this;
}

String& String::MakeUpper() {
    for (char& c : fText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return *this;
}

int String::FindFirst(char c) const { return Find(c, 0); }

int String::Find(char c, int start) const {
    if (start < 0) start = 0;
    size_t pos = fText.find(c, static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int String::ReverseFind(char c) const {
    size_t pos = fText.rfind(c);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

bool String::Contains(const char* text) const {
    return !fText.empty() && text && fText.find(text) != std::string::npos;
}

bool String::IsContainedIn(const char* text) const {
    return !fText.empty() && text && *text && std::strstr(text, fText.c_str()) != nullptr;
}

bool String::EndsWith(const char* text) const {
    if (!text || !*text) return false;
    size_t n = std::strlen(text);
    // The length test must come first, as the unsigned subtraction would wrap for a longer text.
    return n <= fText.size() && fText.compare(fText.size() - n, n, text) == 0;
}

String String::Left(int count) const {
    if (count <= 0) return String();
    return String(fText.substr(0, static_cast<size_t>(count)));
}

String String::Mid(int start, int count) const {
    // A start equal to the length is allowed and gives an empty text. The check precedes the count
    // test, so a bad start throws even with count 0.
    if (start < 0 || static_cast<size_t>(start) > fText.size()) throw std::out_of_range("String::Mid");
    if (count <= 0) return String();
    return String(fText.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

int String::LastSeparator() const {
    int back = ReverseFind('\\');
    int slash = ReverseFind('/');
    return back > slash ? back : slash;
}

// Keeps the separator, so Path and FileName together give back the whole text: a/b/c.txt splits
// into a/b/ and c.txt.
String String::Path() const {
    int p = LastSeparator();
    return p < 0 ? String() : String(fText.substr(0, size_t(p) + 1));
}

String String::FileName() const {
    int p = LastSeparator();
    return p < 0 ? *this : String(fText.substr(size_t(p) + 1));
}

String String::Extension() const {
    int dot = ReverseFind('.');
    // Without a dot the whole text is taken as the extension; RemoveExtension follows the same
    // rule and leaves nothing.
    String result = dot < 0 ? *this : String(fText.substr(size_t(dot) + 1));
    result.MakeLower();
    return result;
}

String& String::RemoveExtension() {
    int dot = ReverseFind('.');
    if (dot < 0) fText.clear();
    else fText.resize(size_t(dot));
    return *this;
}

String& String::ReplaceFileExtension(const char* extension) {
    RemoveExtension();
    if (!extension) extension = "";
    // Accepts png and .png alike: a.txt becomes a.png for both. A null or empty extension leaves a
    // trailing dot.
    if (extension[0] != '.') fText += '.';
    fText += extension;
    return *this;
}

// Cuts out the folder nearest the file name and returns it: a/b/c.txt gives head a/b and file
// c.txt, returns b and leaves a/c.txt. FixPath runs first because a doubled separator would
// otherwise yield an empty folder name.
String String::RemoveLastSubDir() {
    FixPath();
    int p = LastSeparator();
    if (p < 0) return String();
    String head(fText.substr(0, size_t(p)));
    std::string file = fText.substr(size_t(p) + 1);
    int q = head.LastSeparator();
    String result = q < 0 ? head : String(head.fText.substr(size_t(q) + 1));
    fText = (q < 0 ? std::string() : head.fText.substr(0, size_t(q) + 1)) + file;
    return result;
}

String String::RemoveFirstSubDir() {
    int back = FindFirst('\\');
    int slash = FindFirst('/');
    int p = back > slash ? back : slash;
    if (p < 0) return String();
    String result(fText.substr(0, size_t(p)));
    fText.erase(0, size_t(p) + 1);
    return result;
}

String String::Replace(const char* from, const char* to) const {
    if (!from || !*from) return *this;
    return String(ReplaceAll(fText, from, to ? to : ""));
}

String String::Replace(const char* set, char with) const {
    String result(*this);
    if (!set) return result;
    // strchr also finds the terminator of the set, so a null byte inside the text is excluded
    // explicitly; otherwise it would be replaced.
    for (char& c : result.fText)
        if (c != '\0' && std::strchr(set, c)) c = with;
    return result;
}

void String::FixPath() {
    fText = ReplaceAll(fText, "\\\\", "\\");
    fText = ReplaceAll(fText, "//", "/");
}

const String& GetEmptyString() {
    static const String* sEmpty = new String();
    return *sEmpty;
}

namespace {
String& GlobalText() {
    static String* sText = new String();
    return *sText;
}
}  // namespace

// Wrapping in std::string picks the literal constructor; a bare pointer would pick the printf one
// and interpret percent signs.
void SetGlobalText(const char* text) { GlobalText() = String(std::string(text ? text : "")); }

const String& GetGlobalText() {
    const String& text = GlobalText();
    return text.GetLength() > 0 ? text : GetEmptyString();
}

// A value is kept only after a successful read of fewer than 1024 bytes. After a failure sMaster
// stays null and the next call reads the settings again.
const String& GetMasterDirectory() {
    static String* sMaster = nullptr;
    if (sMaster) return *sMaster;
    std::string value;
    if (kivplat::ReadSettingString("Software\\Qorvane, Inc.\\", "MasterDirectory", value) && value.size() < 1024)
        sMaster = new String(value);
    return sMaster ? *sMaster : GetEmptyString();
}

Error::~Error() = default;

Unsupported::~Unsupported() = default;
const char* Unsupported::what() const noexcept {
    return "Required feature of graphic card is not supported.\nConsider upgrading graphics card or driver.";
}

OffscreenUnsupported::~OffscreenUnsupported() = default;
const char* OffscreenUnsupported::what() const noexcept {
    return "Offscreen rendering is not supported.\nConsider upgrading graphics card or driver.";
}

OpenGLError::~OpenGLError() = default;
const char* OpenGLError::what() const noexcept {
    if (fCode == 0) return SetMessage(std::string());
    std::string text = "OpenGL error:\n";
    // gluErrorString returns null for a code it does not know. fText below is a stored pointer
    // that is read only now, so its text must outlive the exception.
    const GLubyte* glu = gluErrorString(static_cast<GLenum>(fCode));
    text += glu ? reinterpret_cast<const char*>(glu) : "Unknown OpenGL error.";
    if (fText) text += "\n" + std::string(fText) + ": " + std::to_string(fNumber);
    return SetMessage(text);
}

const char* FramebufferError::StatusName(int status) {
    switch (status) {
        case 0x0506: return "GL_INVALID_FRAMEBUFFER_OPERATION_EXT";
        case 0x8CD5: return "GL_FRAMEBUFFER_COMPLETE_EXT";
        case 0x8CD6: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT";
        case 0x8CD7: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT";
        case 0x8CD9: return "GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT";
        case 0x8CDA: return "GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT";
        case 0x8CDB: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT";
        case 0x8CDC: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT";
        case 0x8CDD: return "GL_FRAMEBUFFER_UNSUPPORTED_EXT";
        case 0x8D56: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
        case 0x8DA8: return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
        default: return "GL_FRAMEBUFFER Unknow error";
    }
}

FramebufferError::~FramebufferError() = default;
const char* FramebufferError::what() const noexcept {
    std::string text = StatusName(fStatus);
    if (fText) text += "\n" + std::string(fText) + ": " + std::to_string(fNumber);
    return SetMessage(text);
}

OpenGLDebug::OpenGLDebug(const char* text) { SetMessage(text ? text : ""); }
OpenGLDebug::~OpenGLDebug() = default;
// Returns what the buffer holds now, so a message composed by another exception after construction
// shows up here instead.
const char* OpenGLDebug::what() const noexcept { return sMessage; }

}  // namespace OGL_KIV7_AVX
