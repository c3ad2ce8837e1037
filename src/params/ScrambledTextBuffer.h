// A small settings text file held whole in memory, deciphered when it is in
// the scrambled form and as stored otherwise, with every CR and LF turned into
// a zero byte so that it hands out its lines one by one.  A missing, empty or
// unreadable file gives no lines; nothing is reported.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/FileEncryptor.h"

KIV_BEGIN_DEPTH

using kivplat::CFileEncryptor;

class ScrambledTextBuffer {
public:
    explicit ScrambledTextBuffer(const char* path);
    ScrambledTextBuffer(const ScrambledTextBuffer&) = delete;
    ScrambledTextBuffer& operator=(const ScrambledTextBuffer&) = delete;

    // Passes over zero bytes; copies the next line into out (at most
    // capacity - 1 characters, zero-terminated), moves past what it copied and
    // answers the count; 0 when no text remains.
    int ReadNextLine(char* out, int capacity);

    int32_t Length() const { return fLength; }
    const unsigned char* Text() const { return fText.get(); }

private:
    std::unique_ptr<unsigned char[]> fText;
    int32_t fPosition = 0;
    int32_t fLength = 0;
};

// The user preferences' name of the same loader.
class TextLineFile : public ScrambledTextBuffer {
public:
    explicit TextLineFile(const char* path) : ScrambledTextBuffer(path) {}
    int ReadLine(char* destination, int maximum) { return ReadNextLine(destination, maximum); }
};

KIV_END_DEPTH
