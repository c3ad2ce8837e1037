/*
 * Cuts shader descriptions into lines and the lines into tokens. ParseFile loads a text into one
 * buffer, turns line ends into zero bytes, and GetNextLine copies out the stretches between them.
 * ParseString takes a private copy of a text, because GetNext writes a zero byte over the
 * delimiter that ends each token. Both keep a read position that only moves forward, so calls must
 * follow the order of the text.
 */
#include "gl/ShaderText.h"

#include <cstring>
#include <new>

#include "platform/FileEncryptor.h"

namespace OGL_KIV7_AVX {

namespace {

// strchr also finds the set's closing zero, so without the first test a zero byte would belong to
// every set.
bool In(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// A description file is text: larger files are not read.
constexpr unsigned kMaxFileBytes = 256u * 1024 * 1024;

}  // namespace

ParseString::ParseString(const char* text) {
    const std::size_t length = text ? std::strlen(text) : 0;
    fText.reset(new char[length + 1]);
    if (length) std::memcpy(fText.get(), text, length);
    fText[length] = '\0';
    fLength = int32_t(length);
}

bool ParseString::HasDelim(const char* set) const {
    if (!set) return false;
    for (int32_t i = fPosition; i < fLength; ++i)
        if (In(set, fText[i])) return true;
    return false;
}

char* ParseString::GetNext(const char* delimiters, const char* skip, bool quoted) {
    if (!delimiters) return fText.get() + fTokenStart;
    const bool skipIsDelimiters = skip == nullptr;
    const char* passed = skip ? skip : delimiters;
    // The fallback answer: if only skip characters follow, the rest is returned from here.
    fTokenStart = fPosition;
    int32_t start = -1;
    bool afterOpening = false;
    for (int32_t i = fPosition; i < fLength; ++i) {
        const char c = fText[i];
        if (start >= 0) {
            if (In(delimiters, c)) {
                fText[i] = '\0';
                fPosition = i + 1;
                fTokenStart = start;
                return fText.get() + start;
            }
            continue;
        }
        if (afterOpening) {
            // Further delimiters after the opening one are passed over. For "[ab] c" with brackets
            // as delimiters, '[' sets afterOpening, the token starts at 'a', and ']' ends it as
            // "ab".
            if (In(delimiters, c)) fPosition = i + 1;
            else start = i;
            continue;
        }
        if (In(passed, c)) continue;
        if (skipIsDelimiters) start = i;
        else if (quoted) start = i + 1;
        else if (!In(delimiters, c)) start = i;
        else afterOpening = true;
    }
    if (start >= 0) fTokenStart = start;
    if (fTokenStart < fLength) {
        // One past the end, so that the next call finds nothing and answers null.
        fPosition = fLength + 1;
        return fText.get() + fTokenStart;
    }
    return nullptr;
}

ParseFile::ParseFile(const char* path) {
    fBuffer = kivplat::ReadTextFile(path, kMaxFileBytes, fLength);
    FixNewLines();
}

ParseFile::ParseFile(const char* data, int length) {
    if (!data || length <= 0) return;
    fBuffer.reset(new (std::nothrow) unsigned char[std::size_t(length) + 1]());
    if (!fBuffer) return;
    const auto* source = reinterpret_cast<const unsigned char*>(data);
    kivplat::CFileEncryptor reader;
    // Input that is not deciphered is taken as plain text.
    if (!reader.DecryptBuffer(source, unsigned(length), fBuffer.get(), unsigned(length)))
        std::memcpy(fBuffer.get(), source, std::size_t(length));
    fLength = length;
    FixNewLines();
}

void ParseFile::FixNewLines() {
    for (int32_t i = 0; i < fLength; ++i)
        if (fBuffer[i] == '\r' || fBuffer[i] == '\n') fBuffer[i] = 0;
}

int ParseFile::GetNextLine(char* line, int capacity) {
    while (fPosition < fLength && fBuffer[fPosition] == 0) ++fPosition;
    if (fPosition >= fLength || !line || capacity <= 0) return 0;
    const char* text = reinterpret_cast<const char*>(fBuffer.get()) + fPosition;
    const int length = int(std::strlen(text));  // the buffer ends in a zero byte
    std::strncpy(line, text, std::size_t(capacity));
    line[capacity - 1] = '\0';
    // Moves by the full length, even if the copy was cut: "hello" with capacity 4 gives "hel" and
    // answers 5.
    fPosition += length;
    return length;
}

}  // namespace OGL_KIV7_AVX
