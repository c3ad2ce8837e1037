/*
 * Exercises FileData on real files in a temporary folder: opening, reading whole files into
 * handles, and writing. A written file takes its final name only when the object is closed or
 * normally destroyed; until then, and after a failed write or an exception, the old content stays.
 * The tests therefore check the bytes on disk and the number of folder entries as well as the
 * result codes. A file size limit on the process stands in for a full disk.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "params/FileData.h"
#include "params/FileSpec.h"
#include "shell/tables/TempEnvironment.h"

namespace FileDataTests {
namespace {

namespace fs = std::filesystem;
using kivtest::FolderEntries;
using kivtest::ReadFileBytes;
using kivtest::WriteFileBytes;

// Limits the size of files this process may write, so that writes past the
// limit fail (EFBIG) as on a full disk.
class ScopedFileSizeLimit {
public:
    // The signal is ignored before the limit drops, because SIGXFSZ ends the process by default;
    // once ignored, the write fails with an error instead. Only the soft limit is lowered, so the
    // destructor may raise it again without special rights.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &fOld);
        fOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = fOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        // The limit goes back first, so the old handler is not active while the small limit still
        // holds. Both settings belong to the whole process, so an object of this class should live
        // only briefly.
        setrlimit(RLIMIT_FSIZE, &fOld);
        std::signal(SIGXFSZ, fOldHandler);
    }

private:
    rlimit fOld{};
    void (*fOldHandler)(int);
};

class FileDataTest : public ::testing::Test {
protected:
    // googletest makes a new fixture for each test, so each one starts with its own folder, and
    // the entry counts below see only that test's files.
    std::string Path(const std::string& name) const { return fTemp.Path() + "/" + name; }
    kivtest::TempFolder fTemp;
};

TEST_F(FileDataTest, AccessModes) {
    WriteFileBytes(Path("in.bin"), "data");
    const struct {
        int32_t access;
        int32_t mode;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}};
    // The lowest bit of the access value decides the mode: 2 acts as 0 and 3 as 1. Even values
    // open the file that exists, while case 1 starts without an out.bin.
    for (const auto& c : cases) {
        FileData file(FileSpec(Path(c.access % 2 ? "out.bin" : "in.bin")), c.access, 0x4B796665u);  // 'Kyfe'
        EXPECT_TRUE(file.IsOpen()) << c.access;
        EXPECT_EQ(file.GetAccess(), c.mode);
    }
}

TEST_F(FileDataTest, ReadAllGivesTheWholeFileOrNull) {
    // The length is given because the first byte is zero and would end a plain C string at once.
    const std::string bytes("\x00\x01\xFFtext", 7);
    WriteFileBytes(Path("full.bin"), bytes);
    WriteFileBytes(Path("empty.bin"), "");
    {
        FileData file(FileSpec(Path("full.bin")), 0);
        Handle h = file.ReadAll();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(std::string(h->data, size_t(GetHandleSize(h))), bytes);
        // The handle belongs to the caller, who must dispose of each one that ReadAll returns.
        DisposeHandle(h);
        // The position is not used up: a second read gives the same.
        h = file.ReadAll();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetHandleSize(h), 7);
        DisposeHandle(h);
        file.Close();
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.ReadAll(), nullptr);
    }
    // An empty file gives null just as a missing one does, so a null result alone does not tell
    // the two apart.
    EXPECT_EQ(FileData(FileSpec(Path("empty.bin")), 0).ReadAll(), nullptr);
    FileData missing(FileSpec(Path("missing.bin")), 0);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.ReadAll(), nullptr);
    EXPECT_FALSE(FileData(FileSpec(fTemp.Path()), 0).IsOpen());  // a folder is not a file
    EXPECT_FALSE(FileData(FileSpec(), 0).IsOpen());
}

TEST_F(FileDataTest, WriteResults) {
    FileData missing(FileSpec(Path("no/such/folder/x.bin")), 1);
    EXPECT_FALSE(missing.IsOpen());
    // -23 is the answer when no file is open, here and after Close below; -36 means that the file
    // is open but the write failed, as with read access.
    EXPECT_EQ(missing.WriteBytes("abc", 3), -23);
    Handle h = NewHandle(4);
    EXPECT_EQ(missing.WriteHandle(h), -23);
    // A null handle counts as nothing to write and succeeds even without an open file.
    EXPECT_EQ(missing.WriteHandle(nullptr), 0);

    WriteFileBytes(Path("read.bin"), "old");
    FileData reading(FileSpec(Path("read.bin")), 0);
    EXPECT_EQ(reading.WriteBytes("abc", 3), -36);
    reading.Close();
    EXPECT_EQ(reading.WriteBytes("abc", 3), -23);
    EXPECT_EQ(ReadFileBytes(Path("read.bin")), "old");

    std::memcpy(h->data, "WXYZ", 4);
    {
        FileData writing(FileSpec(Path("new.bin")), 1);
        EXPECT_EQ(writing.WriteBytes("abc", 3), 0);
        EXPECT_EQ(writing.WriteBytes("", 0), 0);
        EXPECT_EQ(writing.WriteHandle(h), 0);
        EXPECT_EQ(writing.WriteHandle(nullptr), 0);
        // The bytes written so far can be read back before the file is closed, and reading does
        // not disturb what is finally stored.
        Handle back = writing.ReadAll();  // read and write access
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back->data, 7), "abcWXYZ");
        DisposeHandle(back);
    }
    EXPECT_EQ(ReadFileBytes(Path("new.bin")), "abcWXYZ");
    DisposeHandle(h);
}

TEST_F(FileDataTest, ReplacementAppearsOnlyWhenComplete) {
    WriteFileBytes(Path("preset.qcp"), "old content");
    ::chmod(Path("preset.qcp").c_str(), 0640);
    {
        FileData file(FileSpec(Path("preset.qcp")), 1);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.WriteBytes("new", 3), 0);
        // While the object is open the name still leads to the old bytes; Close makes the change
        // visible.
        EXPECT_EQ(ReadFileBytes(Path("preset.qcp")), "old content");
        EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(ReadFileBytes(Path("preset.qcp")), "new");
    EXPECT_EQ(FolderEntries(fTemp.Path()).size(), 1u);  // no temporary file left
    struct stat info;
    ASSERT_EQ(::stat(Path("preset.qcp").c_str(), &info), 0);
    // The replacement takes over the permissions of the file it replaces, not the defaults for a
    // new file.
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // Writing through a link replaces the linked file and keeps the link.
    fs::create_symlink(Path("preset.qcp"), Path("link.qcp"));
    {
        // No Close here: leaving the block normally completes the replacement too.
        FileData file(FileSpec(Path("link.qcp")), 1);
        EXPECT_EQ(file.WriteBytes("via link", 8), 0);
    }
    EXPECT_TRUE(fs::is_symlink(Path("link.qcp")));
    EXPECT_EQ(ReadFileBytes(Path("preset.qcp")), "via link");
}

TEST_F(FileDataTest, FailedWriteKeepsTheOldFile) {
    WriteFileBytes(Path("keep.bin"), "original");
    const std::string big(4096, 'z');
    {
        FileData file(FileSpec(Path("keep.bin")), 1);
        ASSERT_TRUE(file.IsOpen());
        // Set after the file is open and declared after it, so the limit is lifted before the file
        // object is destroyed. 4096 bytes cannot fit into 100.
        ScopedFileSizeLimit limit(100);
        EXPECT_EQ(file.WriteBytes(big.data(), int32_t(big.size())), -36);
        // The failed write is remembered: Close reports it again and does not replace the file.
        EXPECT_EQ(file.Close(), -36);
    }
    EXPECT_EQ(ReadFileBytes(Path("keep.bin")), "original");
    EXPECT_EQ(FolderEntries(fTemp.Path()).size(), 1u);

    // Destroyed by an exception between writes: the old file stays.
    try {
        FileData file(FileSpec(Path("keep.bin")), 1);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(file.WriteBytes("half", 4), 0);
        // The write before this succeeded, so only the unwinding tells the destructor to drop the
        // new bytes; a normal end of the block would have stored "half".
        throw std::runtime_error("between writes");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadFileBytes(Path("keep.bin")), "original");
    EXPECT_EQ(FolderEntries(fTemp.Path()).size(), 1u);

    // A folder in the way of the file cannot be replaced.
    fs::create_directory(Path("folder.bin"));
    // Refused already on opening, so the caller learns of it before writing anything.
    EXPECT_FALSE(FileData(FileSpec(Path("folder.bin")), 1).IsOpen());
}

}  // namespace
}  // namespace FileDataTests
