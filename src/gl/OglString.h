// The GL toolkit's own text class and its exception classes.
//
// String is a small value class used to take file names and descriptions
// apart.  Characters are single bytes, positions and lengths are int, and -1
// stands for "not found".  Backslash and slash are both path separators; the
// last separator is whichever of the two comes later.  Formatted text is cut at
// 4095 characters.
//
// The exceptions all derive from std::exception.  OpenGLError,
// FramebufferError and OpenGLDebug write their text into one shared message
// buffer of 4096 bytes; each such call replaces the text an earlier one
// returned, so a caller that keeps a message copies it.
#pragma once
#include <exception>
#include <string>

#include "common/KIV7_AVX.h"

namespace OGL_KIV7_AVX {

class KIV7_AVX_API String {
public:
    String() = default;
    String(const String& other) = default;
    String(const std::string& text) : fText(text) {}
    // With a null format the text is empty; otherwise the printf result.
    String(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual ~String();
    String& operator=(const String& other) = default;

    // Replaces the text by the printf result; a null format changes nothing.
    String& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    int GetLength() const { return static_cast<int>(fText.size()); }
    void Empty() { fText.clear(); }
    String& MakeLower();
    String& MakeUpper();
    const char* c_str() const { return fText.c_str(); }
    operator const char*() const { return fText.c_str(); }
    const std::string& str() const { return fText; }
    bool operator==(const String& other) const { return fText == other.fText; }
    bool operator<(const String& other) const { return fText < other.fText; }

    int FindFirst(char c) const;
    int Find(char c, int start) const;
    int ReverseFind(char c) const;
    bool Contains(const char* text) const;
    bool IsContainedIn(const char* text) const;
    bool EndsWith(const char* text) const;

    String Left(int count) const;
    // Throws std::out_of_range for a start below 0 or beyond the length.
    String Mid(int start, int count) const;
    String Path() const;
    String FileName() const;
    String Extension() const;
    String& RemoveExtension();
    String& ReplaceFileExtension(const char* extension);
    String RemoveLastSubDir();
    String RemoveFirstSubDir();

    // Replaces the first text by the second, searching again from the start
    // after each replacement (runs collapse).  When the second contains the
    // first, each occurrence is replaced once, left to right.
    String Replace(const char* from, const char* to) const;
    // Replaces every character of the set by the given character.
    String Replace(const char* set, char with) const;
    // Runs of backslashes, then of slashes, shrink to one.
    void FixPath();

private:
    int LastSeparator() const;
    std::string fText;
};

// A process-wide empty String, made on the first call.
KIV7_AVX_API const String& GetEmptyString();
// A process-wide text: SetGlobalText stores it literally; GetGlobalText
// answers it when it holds a character, else the empty string.
KIV7_AVX_API void SetGlobalText(const char* text);
KIV7_AVX_API const String& GetGlobalText();
// The library's master folder: the "MasterDirectory" value of the company key
// in the settings, kept once read; the empty string while none was read.
KIV7_AVX_API const String& GetMasterDirectory();

// A message the thrower keeps alive (a literal or a member of the thrower).
class KIV7_AVX_API Error : public std::exception {
public:
    explicit Error(const char* message) : fMessage(message) {}
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    ~Error() override;
    const char* what() const noexcept override { return fMessage ? fMessage : ""; }

private:
    const char* fMessage;
};

// A GL entry point or feature that an operation needs is missing.
class KIV7_AVX_API Unsupported : public std::exception {
public:
    Unsupported() = default;
    ~Unsupported() override;
    const char* what() const noexcept override;
};

// Rendering into textures is not available.
class KIV7_AVX_API OffscreenUnsupported : public std::exception {
public:
    OffscreenUnsupported() = default;
    ~OffscreenUnsupported() override;
    const char* what() const noexcept override;
};

// A GL error code.  With code 0 the text is empty; otherwise "OpenGL error:\n"
// and the GLU description (or "Unknown OpenGL error."), then, with a text,
// "\n", the text, ": " and the number.
class KIV7_AVX_API OpenGLError : public std::exception {
public:
    explicit OpenGLError(int code = 0, const char* text = nullptr, int number = 0)
        : fCode(code), fText(text), fNumber(number) {}
    OpenGLError(const OpenGLError&) = default;
    OpenGLError& operator=(const OpenGLError&) = default;
    ~OpenGLError() override;
    const char* what() const noexcept override;
    int Code() const { return fCode; }

private:
    int fCode;
    const char* fText;
    int fNumber;
};

// A frame-buffer status: its name, then, with a text, "\n", the text, ": "
// and the number.
class KIV7_AVX_API FramebufferError : public std::exception {
public:
    explicit FramebufferError(int status = 0, const char* text = nullptr, int number = 0)
        : fStatus(status), fText(text), fNumber(number) {}
    FramebufferError(const FramebufferError&) = default;
    FramebufferError& operator=(const FramebufferError&) = default;
    ~FramebufferError() override;
    const char* what() const noexcept override;
    // The name of a frame-buffer status code.
    static const char* StatusName(int status);

private:
    int fStatus;
    const char* fText;
    int fNumber;
};

// A debugging message, copied into the shared message buffer.
class KIV7_AVX_API OpenGLDebug : public std::exception {
public:
    explicit OpenGLDebug(const char* text);
    OpenGLDebug(const OpenGLDebug&) = default;
    OpenGLDebug& operator=(const OpenGLDebug&) = default;
    ~OpenGLDebug() override;
    const char* what() const noexcept override;
};

}  // namespace OGL_KIV7_AVX
