// Whole-file reads and writes through the system's file descriptors.
//
// Access 0 or 2 opens an existing file for reading; 1 or 3 creates or
// replaces the file for reading and writing.  Replacing never leaves a
// half-written file: the new content goes to a temporary file beside the
// target, which Close (or the destructor) renames into place when every write
// succeeded and removes otherwise, so the old content stays until the new one
// is complete.  A writer destroyed while an exception unwinds the stack was
// cut short: its temporary file is removed and the old content kept.  The four-character creator and file type codes are accepted
// and not used.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Toolbox/Handles.h"

KIV_BEGIN_DEPTH

class FileSpec;

// Results of FileData.
inline constexpr int16_t kFileNotOpenErr = -23;
inline constexpr int16_t kFileIOErr = -36;

// Opens a file by path.
class FileOpen {
public:
    FileOpen() = default;
    FileOpen(const FileOpen&) = delete;
    FileOpen& operator=(const FileOpen&) = delete;
    virtual ~FileOpen();
    virtual bool Open(const std::string& path) = 0;
};

class FileData : public FileOpen {
public:
    FileData(const FileSpec& spec, int32_t access, uint32_t fileType = 0);
    FileData(const FileSpec& spec, int32_t access, uint32_t creator, uint32_t fileType);
    ~FileData() override;

    // Opens path as the access mode says (an open file is closed first); true
    // on success.  A folder is not a file and does not open.
    bool Open(const std::string& path) override;
    // Closes the file.  A file opened for writing is put in place now: 0 when
    // that succeeded (or nothing was to be put in place), -36 when a write
    // had failed or the new content could not replace the old (the old
    // content is then kept).
    int16_t Close();

    bool IsOpen() const { return fFile >= 0; }
    // 0 read, 1 read and write.
    int32_t GetAccess() const { return fAccess; }

    // A new handle with the whole file; null when the file is not open, is
    // empty, its size cannot be read or memory runs out.  The file position
    // does not move.
    Handle ReadAll();
    // 0 when all bytes were written; -23 when the file is not open; -36 when
    // fewer bytes were written (also for a negative count or a file opened
    // for reading).
    int16_t WriteBytes(const void* data, int32_t count);
    // Writes the handle's logical size of bytes; 0 for a null handle.
    int16_t WriteHandle(Handle handle);

private:
    int fFile = -1;
    int32_t fAccess = 0;
    bool fWriteFailed = false;
    int fUncaughtAtOpen = 0;  // exceptions in flight when the writer opened
    std::string fTarget;     // the file being replaced (write access)
    std::string fTemporary;  // where the new content is written meanwhile
};

// Replacement of a file's content through a temporary file beside it.  Used
// by every writer that replaces a whole file.
namespace filereplace {

// The file that writes to path must replace: path itself, or the file a
// symbolic link at path points to.
std::string ResolveTarget(const std::string& path);
// Creates an empty temporary file in target's folder, with the permissions of
// the existing target (or of a new file).  Answers its descriptor, or -1
// with errno set; a target that is a folder fails with EISDIR.  flags adds
// O_RDWR or O_WRONLY.
int CreateTemporary(const std::string& target, int flags, std::string& temporaryPath);
// Syncs and closes fd, then renames the temporary file over target.  On
// failure the temporary file is removed, target is untouched and errno tells
// why.
bool Commit(int fd, const std::string& temporaryPath, const std::string& target);
// Renames the closed temporary file over target; on failure removes it and
// leaves errno telling why.
bool Rename(const std::string& temporaryPath, const std::string& target);
// Closes fd (when not -1) and removes the temporary file.
void Discard(int fd, const std::string& temporaryPath);

}  // namespace filereplace

KIV_END_DEPTH
