/*
 * Reads and replaces text files through stdio. Read and ReadLine both take their input from
 * NextChar, so they see the same line ends. The writer collects text in a temporary file; a short
 * write is only remembered in fFailed, and Commit either turns it into an exception or renames the
 * file over the target. The destructor commits a writer that is still open but drops the error, so
 * a caller that must know the outcome calls Commit itself.
 */
#include "params/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "params/FileData.h"
#include "params/FileSpec.h"

KIV_BEGIN_DEPTH

namespace {

std::string DescribeError(int errorNumber, const std::string& action, const std::string& path) {
    return action + " \"" + path + "\": " + std::strerror(errorNumber);
}

}  // namespace

FileExceptionSimple::FileExceptionSimple(int errorNumber, const std::string& action, const std::string& path)
    : std::runtime_error(DescribeError(errorNumber, action, path)), fErrorNumber(errorNumber) {}

// ---------------------------------------------------------------- input

FileInputSimple::FileInputSimple(const FileSpec& fileSpec) {
    const std::string path = fileSpec.GetPath();
    if (path.empty()) throw FileExceptionSimple(ENOENT, "cannot open for reading", path);
    fFile = std::fopen(path.c_str(), "re");
    if (!fFile) throw FileExceptionSimple(errno, "cannot open for reading", path);
    // Opening a directory for reading can succeed and fail only at the first read, so it is caught
    // here. The file is closed by hand because the destructor does not run when a constructor
    // throws.
    struct stat info;
    if (::fstat(::fileno(fFile), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(fFile);
        fFile = nullptr;
        throw FileExceptionSimple(EISDIR, "cannot open for reading", path);
    }
}

FileInputSimple::~FileInputSimple() {
    if (fFile) std::fclose(fFile);
}

// Only a CR directly before an LF is dropped: CR CR LF reads as CR, then LF. The character after a
// lone CR is pushed back for the next call.
int FileInputSimple::NextChar() {
    const int c = getc_unlocked(fFile);
    if (c != '\r') return c;
    const int next = getc_unlocked(fFile);
    if (next == '\n') return '\n';
    if (next != EOF) std::ungetc(next, fFile);
    return c;
}

size_t FileInputSimple::Read(void* buffer, size_t length) {
    if (!buffer) return 0;
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        const int c = NextChar();
        if (c == EOF) break;
        bytes[done++] = static_cast<unsigned char>(c);
    }
    return done;
}

char* FileInputSimple::ReadLine(char* buffer, int size) {
    if (!buffer || size < 2) return nullptr;
    int count = 0;
    // A longer line comes in pieces: with size 4, "abcdef" and its LF are returned as "abc", "def"
    // and the LF alone.
    while (count < size - 1) {
        const int c = NextChar();
        if (c == EOF) break;
        buffer[count++] = char(c);
        if (c == '\n') break;
    }
    if (count == 0) return nullptr;
    buffer[count] = 0;
    return buffer;
}

std::FILE* FileInputSimple::GetFile() { return fFile; }

// ---------------------------------------------------------------- output

FileOutputSimple::FileOutputSimple(const FileSpec& fileSpec) : fUncaughtAtOpen(std::uncaught_exceptions()) {
    const std::string path = fileSpec.GetPath();
    if (path.empty()) throw FileExceptionSimple(ENOENT, "cannot open for writing", path);
    fTarget = filereplace::ResolveTarget(path);
    const int fd = filereplace::CreateTemporary(fTarget, O_WRONLY, fTemporary);
    if (fd < 0) throw FileExceptionSimple(errno, "cannot open for writing", path);
    fFile = ::fdopen(fd, "w");
    if (!fFile) {
        const int error = errno;
        filereplace::Discard(fd, fTemporary);
        throw FileExceptionSimple(error, "cannot open for writing", path);
    }
}

FileOutputSimple::~FileOutputSimple() {
    // Compared with the count at opening, not with zero, so a writer made while an exception was
    // already in flight can still commit.
    if (fFile && std::uncaught_exceptions() > fUncaughtAtOpen) {
        // Destroyed by an exception between writes: the text is not whole.
        std::fclose(fFile);
        fFile = nullptr;
        ::unlink(fTemporary.c_str());
        return;
    }
    try {
        Commit();
    } catch (...) {
        // The old file is kept; a destructor has no one to tell.
    }
}

size_t FileOutputSimple::WriteString(const std::string& text) {
    if (text.empty()) return 0;
    return Write(text.data(), text.size());
}

size_t FileOutputSimple::Write(const void* data, size_t length) {
    if (!fFile || !data || length == 0) return 0;
    const size_t written = std::fwrite(data, 1, length, fFile);
    if (written != length) fFailed = true;
    return written;
}

int64_t FileOutputSimple::GetLength() {
    if (!fFile) return 0;
    if (std::fflush(fFile) != 0) fFailed = true;
    struct stat info;
    if (::fstat(::fileno(fFile), &info) != 0) return 0;
    return int64_t(info.st_size);
}

void FileOutputSimple::Commit() {
    if (!fFile) return;
    std::FILE* file = fFile;
    // Cleared before anything can fail, so a second Commit, or the destructor after a throw, finds
    // the writer closed and does nothing.
    fFile = nullptr;
    int error = 0;
    // ferror does not set errno, and an error of 0 would count as success, so EIO stands in.
    if (std::fflush(file) != 0 || std::ferror(file)) error = errno ? errno : EIO;
    if (fFailed && !error) error = EIO;
    // The data is forced to disk before the rename, so that after a crash the target name does not
    // point at text that was never written.
    if (!error && ::fsync(::fileno(file)) != 0) error = errno;
    if (std::fclose(file) != 0 && !error) error = errno;
    if (error) {
        ::unlink(fTemporary.c_str());
    } else if (!filereplace::Rename(fTemporary, fTarget)) {
        error = errno;
    }
    if (error) throw FileExceptionSimple(error, "cannot write", fTarget);
}

KIV_END_DEPTH
