// Byte sources and sinks of the XML reader and writer, and their file forms.
#pragma once
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

namespace XML {

// A file that could not be opened, read or written; carries the system
// error number.
class FileException : public std::exception {
public:
    FileException(int systemError, const std::string& path);
    const char* what() const noexcept override { return fMessage.c_str(); }
    int GetSystemError() const noexcept { return fSystemError; }

private:
    int fSystemError;
    std::string fMessage;
};

class InputStream {
public:
    InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    // Places up to size bytes in the buffer; answers how many (0 at the end).
    virtual int32_t Read(void* buffer, int32_t size) = 0;
    virtual ~InputStream();
};

// A buffered file opened by path for reading.
class FileInputStream : public InputStream {
public:
    // Throws FileException when the file cannot be opened.
    explicit FileInputStream(const std::string& path);
    ~FileInputStream() override;
    int32_t Read(void* buffer, int32_t size) override;

private:
    std::FILE* fFile;
};

// Reads a block of memory owned by the caller (documents built in memory).
class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* data, size_t size) : fData(static_cast<const char*>(data)), fSize(size) {}
    int32_t Read(void* buffer, int32_t size) override;

private:
    const char* fData;
    size_t fSize;
    size_t fPosition = 0;
};

class OutputStream {
public:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    // Writes all bytes given.
    virtual void Write(const void* data, int32_t length) = 0;
    virtual ~OutputStream();
};

// A buffered file opened by path for writing; an existing file is replaced.
//
// The text goes to a temporary file beside the target, which replaces the
// target only when the stream is closed normally: a failed write, or a
// stream destroyed while an exception unwinds, leaves the old file as it
// was and removes the temporary one.  A failed write throws FileException.
class FileOutputStream : public OutputStream {
public:
    // Throws FileException when the file cannot be created (also when an
    // existing target is not writable).
    explicit FileOutputStream(const std::string& path);
    ~FileOutputStream() override;
    void Write(const void* data, int32_t length) override;
    // Flushes and moves the file into place; throws FileException on
    // failure.  The destructor closes a stream not closed yet.
    void Close();

private:
    void Discard();

    std::string fPath;
    std::string fTemporaryPath;
    std::FILE* fFile;
    int fUncaughtAtOpen;
    bool fFailed = false;
};

// The text written to a string (documents built in memory).
class StringOutputStream : public OutputStream {
public:
    void Write(const void* data, int32_t length) override;
    const std::string& Text() const { return fText; }

private:
    std::string fText;
};

}  // namespace XML

KIV_END_DEPTH
