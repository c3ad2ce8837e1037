/*
 * Checks the simple file reader and writer against real files in a temporary folder. Reading
 * covers line ends, small buffers and blocks; opening failures must arrive as exceptions that
 * carry the system's error number. Writing must leave the old file untouched until the writer is
 * committed or destroyed normally, and must keep it when a write fails or an exception ends the
 * writer's scope. Several tests also count the folder's entries, to show that no extra file is
 * left behind.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "params/FileSpec.h"
#include "params/Files.h"
#include "shell/tables/TempEnvironment.h"

namespace FilesTests {
namespace {

using kivtest::FolderEntries;
using kivtest::ReadFileBytes;
using kivtest::WriteFileBytes;

class FileInputOutput : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return fTemp.Path() + "/" + name; }
    kivtest::TempFolder fTemp;
};

// Collects lines until ReadLine returns null. Each line is copied because the buffer is reused,
// and size must not exceed the buffer's 64 bytes.
std::vector<std::string> ReadLines(FileInputSimple& in, int size) {
    std::vector<std::string> lines;
    char buffer[64];
    while (const char* line = in.ReadLine(buffer, size)) lines.emplace_back(line);
    return lines;
}

TEST_F(FileInputOutput, FileInputReadsLinesWithTheirEnds) {
    WriteFileBytes(Path("lines.txt"), "one\r\ntwo\n\nlone\rcr\r\nlast");
    FileInputSimple in{FileSpec(Path("lines.txt"))};
    // CR LF becomes a single LF, a CR on its own is kept, and a last line without an end is
    // returned as it is.
    EXPECT_EQ(ReadLines(in, 64), (std::vector<std::string>{"one\n", "two\n", "\n", "lone\rcr\n", "last"}));

    FileInputSimple split{FileSpec(Path("lines.txt"))};
    // A size of 4 leaves three characters and the terminator, so "lone\rcr\r\n" comes back as
    // "lon", "e\rc" and "r\n".
    EXPECT_EQ(ReadLines(split, 4), (std::vector<std::string>{"one", "\n", "two", "\n", "\n", "lon", "e\rc", "r\n", "las", "t"}));

    FileInputSimple tooSmall{FileSpec(Path("lines.txt"))};
    char buffer[4];
    // Size 1 has room for the terminator alone. The null result does not mean that the file was
    // closed.
    EXPECT_EQ(tooSmall.ReadLine(buffer, 1), nullptr);
    EXPECT_NE(tooSmall.GetFile(), nullptr);
}

TEST_F(FileInputOutput, FileInputReadsBlocks) {
    WriteFileBytes(Path("block.txt"), "ab\r\ncd");
    FileInputSimple in{FileSpec(Path("block.txt"))};
    char buffer[16] = {};
    // The count is of converted characters: three are delivered although four bytes of the file,
    // "ab\r\n", were used.
    EXPECT_EQ(in.Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "ab\n");
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 2u);
    EXPECT_EQ(std::string(buffer, 2), "cd");
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0u);
}

// The constructors report failure by throwing. A folder gives EISDIR in both directions, and an
// empty path is treated as a missing file.
TEST_F(FileInputOutput, OpeningFailuresThrowWithTheSystemError) {
    const struct {
        std::string path;
        bool forWriting;
        int error;
    } cases[] = {
        {Path("missing.txt"), false, ENOENT},
        {fTemp.Path(), false, EISDIR},
        {Path("no/folder/out.txt"), true, ENOENT},
        {fTemp.Path(), true, EISDIR},
        {"", false, ENOENT},
        {"", true, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.forWriting ? " (writing)" : " (reading)"));
        try {
            if (c.forWriting)
                FileOutputSimple out{FileSpec(c.path)};
            else
                FileInputSimple in{FileSpec(c.path)};
            // Reached when the constructor did not throw.
            ADD_FAILURE() << "no exception";
        } catch (const FileExceptionSimple& e) {
            EXPECT_EQ(e.GetErrorNumber(), c.error);
            EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos);
        }
    }
}

TEST_F(FileInputOutput, FileOutputWritesAndReplacesOnClose) {
    WriteFileBytes(Path("out.txt"), "previous text");
    {
        FileOutputSimple out{FileSpec(Path("out.txt"))};
        EXPECT_EQ(out.WriteString(""), 0u);
        EXPECT_EQ(out.WriteString("line 1\n"), 7u);
        EXPECT_EQ(out.Write("xyz", 3), 3u);
        // The length covers what was written so far, 7 + 3 = 10, although the file on disk still
        // holds its old text.
        EXPECT_EQ(out.GetLength(), 10);
        EXPECT_EQ(out.WriteString("\n"), 1u);
        EXPECT_EQ(out.GetLength(), 11);
        EXPECT_EQ(ReadFileBytes(Path("out.txt")), "previous text");
    }
    EXPECT_EQ(ReadFileBytes(Path("out.txt")), "line 1\nxyz\n");
    EXPECT_EQ(FolderEntries(fTemp.Path()).size(), 1u);

    FileOutputSimple committed{FileSpec(Path("second.txt"))};
    committed.WriteString("done");
    committed.Commit();
    EXPECT_FALSE(committed.IsOpen());
    EXPECT_EQ(ReadFileBytes(Path("second.txt")), "done");
    // After Commit the writer is closed, and a further write reports 0 bytes rather than throwing.
    EXPECT_EQ(committed.Write("more", 4), 0u);
}

TEST_F(FileInputOutput, FileOutputFailureKeepsTheOldFile) {
    WriteFileBytes(Path("keep.txt"), "original");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Passing the size limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    {
        FileOutputSimple out{FileSpec(Path("keep.txt"))};
        rlimit limit = old;
        // Lowers just the soft limit; the hard limit stays as it was, so the old value can be set
        // again without special rights.
        limit.rlim_cur = 64;
        setrlimit(RLIMIT_FSIZE, &limit);
        // 100000 bytes are far beyond the limit of 64. The failure is expected from Commit, which
        // must throw.
        out.WriteString(std::string(100000, 'q'));
        EXPECT_THROW(out.Commit(), FileExceptionSimple);
        setrlimit(RLIMIT_FSIZE, &old);
    }
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ReadFileBytes(Path("keep.txt")), "original");
    EXPECT_EQ(FolderEntries(fTemp.Path()).size(), 1u);
}

// Writes a whole file from a destructor, which may run while the stack
// unwinds: a writer made and finished there still replaces the file.
struct WritesOnDestruction {
    std::string path;
    ~WritesOnDestruction() {
        FileOutputSimple out{FileSpec(path)};
        out.WriteString("written while unwinding");
    }
};

TEST_F(FileInputOutput, FileOutputCutShortByAnExceptionKeepsTheOldFile) {
    WriteFileBytes(Path("keep.txt"), "original");
    try {
        // The exception is thrown while this writer is alive, so its destructor must discard the
        // partial text instead of replacing the file.
        FileOutputSimple out{FileSpec(Path("keep.txt"))};
        out.WriteString("half of the ");
        throw std::runtime_error("between writes");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadFileBytes(Path("keep.txt")), "original");
    EXPECT_EQ(FolderEntries(fTemp.Path()).size(), 1u);

    WriteFileBytes(Path("whole.txt"), "original");
    try {
        // Here the writer is created when the exception is already in flight, and its text is
        // complete. The mere presence of an exception therefore cannot be the reason to discard;
        // what counts is whether one began during the writer's life.
        WritesOnDestruction writer{Path("whole.txt")};
        throw std::runtime_error("unwinds through the writer's owner");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadFileBytes(Path("whole.txt")), "written while unwinding");
    // The entries are keep.txt and whole.txt.
    EXPECT_EQ(FolderEntries(fTemp.Path()).size(), 2u);
}

}  // namespace
}  // namespace FilesTests
