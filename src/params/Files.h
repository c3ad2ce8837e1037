// Buffered text files named by a FileSpec.
//
// FileInputSimple reads a text file line by line or in blocks; a CR LF pair
// reads as a single LF, so files written with either line end read alike.
// FileOutputSimple writes a text file that replaces any file of that name:
// the text goes to a temporary file beside it, which is put in place when the
// writer is committed or destroyed after every write succeeded, so a failed
// write never leaves a half-written file.  A writer destroyed while an
// exception unwinds the stack removes its text and keeps the old file.  Both constructors throw
// FileExceptionSimple, carrying the system error number, when the file cannot
// be opened.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FileSpec;

class FileExceptionSimple : public std::runtime_error {
public:
    // what(): "<action> \"<path>\": <system message>".
    FileExceptionSimple(int errorNumber, const std::string& action, const std::string& path);
    int GetErrorNumber() const noexcept { return fErrorNumber; }

private:
    int fErrorNumber;
};

class FileInputSimple {
public:
    explicit FileInputSimple(const FileSpec& spec);
    FileInputSimple(const FileInputSimple&) = delete;
    FileInputSimple& operator=(const FileInputSimple&) = delete;

    virtual ~FileInputSimple();
    // Reads up to length bytes; answers the bytes read (fewer at the end).
    virtual size_t Read(void* buffer, size_t length);
    // Reads one line of at most size - 1 characters, keeping its line end,
    // and NUL-terminates it; null at the end of the file (or when size < 2).
    virtual char* ReadLine(char* buffer, int size);
    virtual std::FILE* GetFile();

private:
    // The next character with CR LF read as LF; EOF at the end.
    int NextChar();

    std::FILE* fFile = nullptr;
};

class FileOutputSimple {
public:
    explicit FileOutputSimple(const FileSpec& spec);
    FileOutputSimple(const FileOutputSimple&) = delete;
    FileOutputSimple& operator=(const FileOutputSimple&) = delete;

    // Puts the text in place when every write succeeded, else removes it and
    // keeps the old file; also removes it when destroyed by an exception
    // thrown after the writer was made.
    virtual ~FileOutputSimple();
    // Nothing for an empty string, else Write of its bytes; answers the
    // bytes written.
    virtual size_t WriteString(const std::string& text);
    virtual size_t Write(const void* data, size_t length);
    // The length written so far; the write position is kept.
    virtual int64_t GetLength();

    // Puts the text in place now and closes the writer.  Throws
    // FileExceptionSimple when a write failed or the file could not be
    // replaced; the old file is then kept.  Nothing when already closed.
    void Commit();
    bool IsOpen() const { return fFile != nullptr; }

private:
    std::FILE* fFile = nullptr;
    bool fFailed = false;
    int fUncaughtAtOpen = 0;  // exceptions in flight when the writer was made
    std::string fTarget;
    std::string fTemporary;
};

KIV_END_DEPTH
