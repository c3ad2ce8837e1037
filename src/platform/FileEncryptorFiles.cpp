// The file-to-file operations of the scrambled form (a tool's work, not a
// reader's): they write a converted copy beside the input and tell the user
// through the UI services which stream failed.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/FileEncryptor.h"
#include "platform/UiServices.h"

namespace kivplat {

namespace {

void CloseBoth(std::FILE* input, std::FILE* output) {
    if (input) std::fclose(input);
    if (output) std::fclose(output);
}

}  // namespace

int CFileEncryptor::EncryptFile(const char* name, bool replace) {
    // WriteBlock looks at fDecrypting to decide about trimming, so the two directions must not
    // overlap on one object.
    if (fDecrypting) return 0;
    fEncrypting = 1;
    // A null name means the one stored earlier with SetFileName.
    if (name && !SetFileName(name)) {
        fEncrypting = 0;
        return 0;
    }
    // Room for the longest case: 1023 characters, the 4 of " DEC" and the terminator make 1028 of
    // 1032 bytes.
    char output[kNameCapacity + 8];
    InsertBeforeExtension(fName, "ENC", output, sizeof output);
    std::FILE* in = OpenRegularForReading(fName);
    std::FILE* out = in ? std::fopen(output, "wb") : nullptr;
    if (!in || !out || WriteHeader(out) == 0) {
        Finish(in, out);
        return 0;
    }
    unsigned char block[8], cipher[8];
    for (;;) {
        const int status = ReadBlock(block, in);
        if (status == 0) break;
        EncipherBlock(block, cipher, fKey);
        if (!WriteBlock(out, status, cipher)) {
            Finish(in, out);
            return 0;
        }
    }
    // ReadBlock gives 0 both at the end and on an error, so the stream has to be asked, and before
    // it is closed.
    const bool inputFailed = std::ferror(in) != 0;
    // Closing flushes the buffered bytes, so a full disk may show up only here.
    const bool closed = std::fclose(out) == 0;
    // The stream is gone even if closing failed; it must not reach Finish, which would close it
    // again.
    out = nullptr;
    if (inputFailed || !closed) {
        Finish(in, nullptr);
        std::remove(output);
        return 0;
    }
    std::fclose(in);
    fEncrypting = 0;
    if (replace) {
        // rename replaces the input in one step: it is never lost half-way.
        std::error_code ec;
        std::filesystem::rename(output, fName, ec);
        // After a failed rename the input is still in place and the converted copy stays under its
        // own name.
        if (ec) return 0;
    }
    return 1;
}

int CFileEncryptor::DecryptFile(const char* name) {
    if (fEncrypting) return 0;
    fDecrypting = 1;
    if (name && !SetFileName(name)) {
        fDecrypting = 0;
        return 0;
    }
    char output[kNameCapacity + 8];
    InsertBeforeExtension(fName, " DEC", output, sizeof output);
    std::FILE* in = OpenRegularForReading(fName);
    // The tag is checked before the output is opened, because opening with "wb" would already
    // create or empty that file.
    if (!in || ReadHeader(in) == 0) {
        // Not scrambled (or unreadable): nothing is written.
        if (in) std::fclose(in);
        Finish(nullptr, nullptr);
        return 0;
    }
    std::FILE* out = std::fopen(output, "wb");
    if (!out) {
        Finish(in, nullptr);
        return 0;
    }
    unsigned char block[8], plain[8];
    for (;;) {
        const int status = ReadBlock(block, in);
        if (status == 0) break;
        DecipherBlock(block, plain, fKey);
        // The status goes along so that the padding is dropped: a 55-byte file gives blocks with
        // 8, 8 and kLastBlock, and a 20-byte text loses its 4 zeros again.
        if (!WriteBlock(out, status, plain)) {
            Finish(in, out);
            return 0;
        }
    }
    if (std::ferror(in)) {
        Finish(in, out);
        return 0;
    }
    std::fclose(in);
    const bool closed = std::fclose(out) == 0;
    fDecrypting = 0;
    return closed ? 1 : 0;
}

void CFileEncryptor::Finish(std::FILE* input, std::FILE* output) {
    // Both error states are read before closing, since a closed stream can no longer be asked. A
    // stream that was never opened is null and brings up no message.
    const bool inputError = input && std::ferror(input);
    const bool outputError = output && std::ferror(output);
    CloseBoth(input, output);
    // With the name emptied, a later call with a null name fails until a new one is stored.
    std::memset(fName, 0, sizeof fName);
    fEncrypting = 0;
    fDecrypting = 0;
    auto tell = [](const char* text) {
        kivplat::MessageBoxRequest request;
        request.text = text;
        kivplat::GetUiServices().ShowMessageBox(request);
    };
    if (inputError) tell("Error in Stream 1, CFileEncryptor.");
    if (outputError) tell("Error in Stream 2, CFileEncryptor.");
}

}  // namespace kivplat
