/*
 * Reads and writes the scrambled file form: a 31-byte tag line, then 8-byte blocks run through
 * TEA. The stream helpers check the tag and hand out blocks with a status that marks the end of
 * the file, and the cipher functions turn one block at a time. The two decrypt methods combine
 * these steps for a file or for memory, restoring the project key first. ReadTextFile sits on top:
 * it tries the scrambled form and falls back to the bytes as stored.
 */
#include "platform/FileEncryptor.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <filesystem>
#include <system_error>

namespace kivplat {

namespace {

// The project key of the scrambled form, set word by word at run time.
constexpr uint32_t kKeyWord0 = 0x4B495637u;
constexpr uint32_t kKeyWord1 = 0x53637261u;
constexpr uint32_t kKeyWord2 = 0x6D626C65u;
constexpr uint32_t kKeyWord3 = 0x54657874u;

// TEA's usual constant and cycle count. Both directions must share them, or stored files no longer
// decipher.
constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

// Lowest byte first whatever the machine's byte order, so files move between platforms: bytes 01
// 02 03 04 load as 0x04030201. Store32 is the exact inverse.
uint32_t Load32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Store32(uint32_t v, unsigned char* p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

// stat follows symbolic links, so a link to a regular file is accepted.
std::FILE* OpenRegularForReading(const char* path) {
    struct stat st {};
    if (!path || !*path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::fopen(path, "rb");
}

// The constructor relies on this to give every member its first value, since none has an
// initialiser.
char* CFileEncryptor::Reset() {
    std::memset(fName, 0, sizeof fName);
    fEncrypting = 0;
    fDecrypting = 0;
    SetKey();
    return fName;
}

void CFileEncryptor::SetKey() {
    SetKey0(kKeyWord0);
    SetKey1(kKeyWord1);
    SetKey2(kKeyWord2);
    SetKey3(kKeyWord3);
}

int CFileEncryptor::SetFileName(const char* name) {
    if (!name) return 0;
    const size_t length = std::strlen(name);
    if (length < 1 || length >= kNameCapacity) return 0;
    // The extra byte copies the terminator; with the limit of 1023 characters it still fits the
    // 1024-byte buffer.
    std::memcpy(fName, name, length + 1);
    return 1;
}

int CFileEncryptor::GetFileName(char* out) const {
    if (!out) return 0;
    std::memcpy(out, fName, kNameCapacity);
    return fName[0] != 0 ? 1 : 0;
}

// Only stat is asked, so the answer does not show that the file can be opened. 0 also stands for
// an empty file.
unsigned CFileEncryptor::GetFileSize(const char* path) {
    struct stat st {};
    if (!path || !*path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    // Larger files than an unsigned counts are not ours to read.
    if (st.st_size < 0 || uint64_t(st.st_size) > 0xFFFFFFFFu) return 0;
    return unsigned(st.st_size);
}

long CFileEncryptor::ReadHeader(std::FILE* file) {
    if (!file || std::ftell(file) != 0 || std::ferror(file) || std::feof(file)) return 0;
    // The tag line holds a single line feed, at its end, so the first line
    // equals it exactly when the first 31 bytes do.
    char line[kHeaderLength];
    if (std::fread(line, 1, kHeaderLength, file) == kHeaderLength && std::memcmp(line, kHeaderLine, kHeaderLength) == 0)
        return kHeaderLength;
    // A file shorter than the tag has hit its end here; clearing that state and rewinding lets the
    // caller read it as plain text from the first byte.
    std::clearerr(file);
    std::rewind(file);
    return 0;
}

unsigned CFileEncryptor::CheckHeader(const unsigned char* buffer, unsigned length) {
    if (!buffer || length < kHeaderLength) return 0;
    return std::memcmp(buffer, kHeaderLine, kHeaderLength) == 0 ? kHeaderLength : 0;
}

long CFileEncryptor::WriteHeader(std::FILE* file) {
    if (!file) return 0;
    if (std::ftell(file) == 0 && !std::ferror(file) && !std::feof(file) &&
        std::fwrite(kHeaderLine, 1, kHeaderLength, file) == kHeaderLength)
        return kHeaderLength;
    std::rewind(file);
    return 0;
}

int CFileEncryptor::ReadBlock(unsigned char block[8], std::FILE* file) {
    if (!block || !file || std::feof(file) || std::ferror(file)) return 0;
    std::memset(block, 0, 8);
    for (int i = 0; i < 8; ++i) {
        const int c = std::getc(file);
        if (c == EOF) return i;
        block[i] = (unsigned char)c;
    }
    // Looks one byte ahead to learn whether a whole block ends the file. With 16 bytes left the
    // calls answer 8, kLastBlock, 0; with 20 they answer 8, 8, 4, 0. A read error can also cut a
    // block short or give 0, so callers check ferror afterwards.
    const int next = std::getc(file);
    if (next == EOF) return kLastBlock;
    std::ungetc(next, file);
    return 8;
}

int CFileEncryptor::WriteBlock(std::FILE* file, int status, const unsigned char block[8]) const {
    if (!file || !block || status == 0) return 0;
    for (int i = 0; i < 8; ++i) {
        // Only deciphering trims the padding. Enciphering writes all 8 bytes even for a partial
        // block, because a cut cipher block could not be deciphered: 20 bytes of text become 31 +
        // 24 = 55.
        if (fDecrypting && status == kLastBlock && block[i] == 0) break;
        if (std::fputc(block[i], file) == EOF) return 0;
    }
    return 1;
}

void CFileEncryptor::EncipherBlock(const unsigned char in[8], unsigned char out[8], const uint32_t key[4]) {
    uint32_t l = Load32(in), r = Load32(in + 4), sum = 0;
    for (int i = 0; i < kCycles; ++i) {
        sum += kDelta;
        l += ((r << 4) + key[0]) ^ (r + sum) ^ ((r >> 5) + key[1]);
        r += ((l << 4) + key[2]) ^ (l + sum) ^ ((l >> 5) + key[3]);
    }
    Store32(l, out);
    Store32(r, out + 4);
}

void CFileEncryptor::DecipherBlock(const unsigned char in[8], unsigned char out[8], const uint32_t key[4]) {
    // Starts from the sum that enciphering ends with, 32 * 0x9E3779B9 modulo 2^32 = 0xC6EF3720,
    // and undoes each cycle backwards: r before l, then the sum.
    uint32_t l = Load32(in), r = Load32(in + 4), sum = kDelta * uint32_t(kCycles);
    for (int i = 0; i < kCycles; ++i) {
        r -= ((l << 4) + key[2]) ^ (l + sum) ^ ((l >> 5) + key[3]);
        l -= ((r << 4) + key[0]) ^ (r + sum) ^ ((r >> 5) + key[1]);
        sum -= kDelta;
    }
    Store32(l, out);
    Store32(r, out + 4);
}

bool CFileEncryptor::DecryptFileToBuffer(unsigned char* buffer, unsigned size, const char* path) {
    if (!buffer || size == 0) return false;
    if (!path) path = fName;
    fDecrypting = 1;
    // Puts the project words back, replacing whatever SetKey0 to SetKey3 had set.
    SetKey();
    std::memset(buffer, 0, size);
    std::FILE* file = OpenRegularForReading(path);
    bool ok = file != nullptr;
    if (ok) {
        struct stat st {};
        ok = ::fstat(fileno(file), &st) == 0 && st.st_size >= 0 && uint64_t(st.st_size) >= size &&
             ReadHeader(file) != 0;
    }
    if (ok) {
        unsigned char block[8], plain[8];
        unsigned at = 0;
        while (ReadBlock(block, file) != 0 && at < size) {
            DecipherBlock(block, plain, fKey);
            // The last copy is cut to the room left: size 20 takes 8, 8 and 4 bytes. When size is
            // the whole file's length, the tag's 31 bytes carry no text, so the buffer's end keeps
            // its zeros.
            const unsigned n = size - at < 8 ? size - at : 8;
            std::memcpy(buffer + at, plain, n);
            at += n;
        }
        ok = !std::ferror(file);
        // A read error midway leaves no partial text behind.
        if (!ok) std::memset(buffer, 0, size);
    }
    if (file) std::fclose(file);
    fDecrypting = 0;
    return ok;
}

bool CFileEncryptor::DecryptBuffer(const unsigned char* source, unsigned length, unsigned char* destination,
                                   unsigned size) {
    if (!source || !destination || length < kHeaderLength || size < length) return false;
    if (CheckHeader(source, length) == 0) return false;
    fDecrypting = 1;
    SetKey();
    unsigned char block[8], plain[8];
    unsigned out = 0;
    // A short tail is padded with zeros before deciphering. For length 55, at runs 31, 39, 47 and
    // 24 bytes come out; the destination beyond them is not touched.
    for (unsigned at = kHeaderLength; at < length; at += 8) {
        const unsigned n = length - at < 8 ? length - at : 8;
        std::memset(block, 0, 8);
        std::memcpy(block, source + at, n);
        DecipherBlock(block, plain, fKey);
        std::memcpy(destination + out, plain, 8);  // out + 8 <= length - 23 <= size
        out += 8;
    }
    fDecrypting = 0;
    return true;
}

void InsertBeforeExtension(const char* name, const char* tag, char* out, unsigned capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (!name || !tag) return;
    const char* slash = std::strrchr(name, '/');
    // The dot is looked for after the last slash only, so a dot in a folder name is not taken for
    // an extension: "a.b/clip" with "ENC" gives "a.b/clipENC", and "a.b/clip.txt" gives
    // "a.b/clipENC.txt".
    const char* base = slash ? slash + 1 : name;
    const char* dot = std::strrchr(base, '.');
    const size_t stem = dot ? size_t(dot - name) : std::strlen(name);
    std::snprintf(out, capacity, "%.*s%s%s", int(stem), name, tag, dot ? dot : "");
}

std::unique_ptr<unsigned char[]> ReadTextFile(const char* path, unsigned maxBytes, int32_t& length) {
    length = 0;
    const unsigned size = CFileEncryptor::GetFileSize(path);
    if (size == 0 || size > maxBytes || size > unsigned(INT32_MAX)) return nullptr;
    // The extra byte and the zero fill provide the terminator that follows the text in both
    // branches.
    std::unique_ptr<unsigned char[]> text(new (std::nothrow) unsigned char[size_t(size) + 1]());
    if (!text) return nullptr;
    CFileEncryptor reader;
    // This must come first: the plain read below accepts any bytes and would return a scrambled
    // file as it stands.
    if (reader.DecryptFileToBuffer(text.get(), size, path)) {
        length = int32_t(size);
        return text;
    }
    std::FILE* file = OpenRegularForReading(path);
    if (!file) return nullptr;
    // A file that shrank meanwhile keeps what was read.
    const size_t got = std::fread(text.get(), 1, size, file);
    const bool failed = got == 0 || std::ferror(file);
    std::fclose(file);
    if (failed) return nullptr;
    length = int32_t(got);
    return text;
}

}  // namespace kivplat
