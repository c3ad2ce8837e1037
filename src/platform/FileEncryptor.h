// The scrambled file form: a fixed tag line followed by 8-byte blocks of text
// enciphered with TEA under one fixed project key.  It keeps files such as
// shader descriptions and the preference file from being read at a glance; it
// is obfuscation for compatibility with existing files, not protection, and
// its key is a project constant, not a secret.  Plain files stay readable:
// every reader reports "not scrambled" and its caller reads the bytes as they
// stand.
//
// CFileEncryptor reads the form from a file or a buffer into a buffer, and
// converts whole files both ways.  One object handles one file or buffer at a
// time; each user owns its own.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

namespace kivplat {

class CFileEncryptor {
public:
    // The tag line: 30 characters and a line feed.
    static constexpr char kHeaderLine[] = "QorvaneSdrEnc10@U*&7$CKHP@a2fa\n";
    static constexpr unsigned kHeaderLength = 31;
    static constexpr unsigned kNameCapacity = 1024;
    // ReadBlock's status of the last block of a file.
    static constexpr int kLastBlock = -1;

    CFileEncryptor() { Reset(); }

    // Empty name, no operation running, key set.  Answers the name buffer.
    char* Reset();
    void SetKey();
    void SetKey0(uint32_t word) { fKey[0] = word; }
    void SetKey1(uint32_t word) { fKey[1] = word; }
    void SetKey2(uint32_t word) { fKey[2] = word; }
    void SetKey3(uint32_t word) { fKey[3] = word; }

    // 1 when a name of 1 to 1023 characters was stored; 0 (nothing stored)
    // for null or any other length.
    int SetFileName(const char* name);
    // Copies the name into out (kNameCapacity bytes); 0 when it is empty.
    int GetFileName(char* out) const;
    const char* FileName() const { return fName; }
    // Size in bytes, 0 when the path is null or the file cannot be opened.
    static unsigned GetFileSize(const char* path);

    // At position 0 of a sound file: when the first line is exactly the tag
    // line, answers 31 and leaves the file after it; otherwise rewinds and
    // answers 0.
    static long ReadHeader(std::FILE* file);
    // 31 when the buffer (at least `length` bytes) starts with the tag line.
    static unsigned CheckHeader(const unsigned char* buffer, unsigned length);
    // Writes the tag line at position 0; 31, or 0 after rewinding.
    static long WriteHeader(std::FILE* file);
    // Reads one block: 8, the count of a partial block (the rest zero),
    // kLastBlock for a whole block that ends the file, 0 when nothing remains.
    static int ReadBlock(unsigned char block[8], std::FILE* file);
    // Writes a block; while deciphering, a last block stops at its first
    // zero byte (the padding).  0 on a write error, a null file or status 0.
    int WriteBlock(std::FILE* file, int status, const unsigned char block[8]) const;

    static void EncipherBlock(const unsigned char in[8], unsigned char out[8], const uint32_t key[4]);
    static void DecipherBlock(const unsigned char in[8], unsigned char out[8], const uint32_t key[4]);
    const uint32_t* Key() const { return fKey; }

    // Deciphers a scrambled file into buffer (cleared first).  False for a
    // null buffer, size 0, a file that cannot be opened, is shorter than size
    // or is not scrambled.  A null path means the object's name.
    bool DecryptFileToBuffer(unsigned char* buffer, unsigned size, const char* path);
    // Deciphers a scrambled image of `length` bytes into destination, which
    // holds size >= length bytes.  False when the source is not scrambled.
    bool DecryptBuffer(const unsigned char* source, unsigned length, unsigned char* destination, unsigned size);

    // Writes the scrambled form of the file as the name with "ENC" before its
    // extension; with replace, that file then takes the input's place.
    int EncryptFile(const char* name, bool replace);
    // Writes the plain form of a scrambled file as the name with " DEC"
    // before its extension.
    int DecryptFile(const char* name);

    // Ends a failed file-to-file operation: closes both files, empties the
    // name, clears the flags and says which stream failed.
    void Finish(std::FILE* input, std::FILE* output);

    bool Encrypting() const { return fEncrypting != 0; }
    bool Decrypting() const { return fDecrypting != 0; }

private:
    char fName[kNameCapacity];
    uint32_t fKey[4];
    int32_t fEncrypting;
    int32_t fDecrypting;
};

// The output name of the file-to-file operations: tag inserted before the
// extension of the file name part (appended when it has none).
void InsertBeforeExtension(const char* name, const char* tag, char* out, unsigned capacity);

// A regular file opened for binary reading (a FIFO or device is refused, so
// that a reader never blocks or reads without end); null when it cannot.
std::FILE* OpenRegularForReading(const char* path);

// The whole text of a regular file: deciphered when it is in the scrambled
// form (the text, then zero bytes up to the file's size), as stored
// otherwise.  length gives the bytes held; one more zero byte follows them.
// Null, with length 0, for a file that cannot be read, is empty or holds more
// than maxBytes.
std::unique_ptr<unsigned char[]> ReadTextFile(const char* path, unsigned maxBytes, int32_t& length);

}  // namespace kivplat
