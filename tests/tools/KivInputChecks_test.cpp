// kiv's bounds on what it reads and how it replaces files: each hostile input
// fails at once with status 2, a message naming the problem and no output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/KivProcess.h"

namespace KivInputChecksTests {
namespace {

namespace fs = std::filesystem;

// A grey TIFF whose header declares width x height pixels in one strip, with
// the given compression (1 none, 8 deflate, 32773 PackBits), followed by the
// strip's bytes `data`.
std::string ShortTiff(uint32_t width, uint32_t height, uint16_t compression, const std::string& data) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    const uint32_t dataOffset = 8 + 2 + 9 * 12 + 4;
    const Entry entries[] = {{256, 4, width},       {257, 4, height},      {258, 3, 8},
                             {259, 3, compression}, {262, 3, 1},           {273, 4, dataOffset},
                             {277, 3, 1},           {278, 4, height},      {279, 4, uint32_t(data.size())}};
    std::string out("II*\0\x08\0\0\0", 8);
    const auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    put(9, 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(1, 4);
        put(e.value, e.type == 3 ? 2 : 4);
        if (e.type == 3) put(0, 2);
    }
    put(0, 4);
    return out + data;
}

// `bytes` bytes that no codec reads as a whole picture.
std::string Filler(size_t bytes) {
    std::string out;
    for (size_t i = 0; i < bytes; ++i) out += char(i & 0x7F);
    return out;
}

// A deflate stream of the first `rows` rows of a flat grey picture, flushed
// but not ended: what a writer cut short leaves.
std::string DeflatedRows(uint32_t width, uint32_t rows) {
    const std::string raw(size_t(width) * rows, char(77));
    z_stream z{};
    deflateInit(&z, 9);
    std::string out(deflateBound(&z, uLong(raw.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

struct KivInputChecks : ::testing::Test {
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kiv_checks_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    // kiv render with the test plug-in.
    kivtest::RunResult Render(std::vector<std::string> args, const std::vector<std::string>& env = {},
                              const std::string& stdinPath = "") const {
        args.insert(args.begin(), {"--plugin", kivtest::kTestPlugin, "render", "KIV_207_Filter"});
        return kivtest::RunKiv(args, env, stdinPath);
    }
    fs::path dir;
};

TEST_F(KivInputChecks, HostileInputsFailFastWithAMessageAndNoOutput) {
    Write("short.tif", ShortTiff(12000, 12000, 1, Filler(300)));
    Write("short-packbits.tif", ShortTiff(64, 64, 32773, Filler(300)));
    // 8000 rows declared, 1000 held: the image library alone fills the rest
    // with zeros and reports success.
    Write("short-deflate.tif", ShortTiff(8000, 8000, 8, DeflatedRows(8000, 1000)));
    Write("damaged-deflate.tif", ShortTiff(64, 64, 8, Filler(300)));
    ASSERT_EQ(mkfifo(P("fifo.tif").c_str(), 0600), 0);
    kivtest::WritePpm(dir / "big.ppm", kivtest::Ppm{512, 512, std::vector<unsigned char>(512 * 512 * 3, 9)});
    struct Case {
        std::string input;
        std::vector<std::string> env;
        std::string message;
    } cases[] = {
        {"short.tif", {}, "is truncated: its header declares 12000x12000 uncompressed pixels (144000000 bytes)"},
        {"short-packbits.tif", {}, "strip 1 of 1 cannot be decoded (PackBitsDecode: Not enough data"},
        {"short-deflate.tif", {}, "cannot read image \"" + P("short-deflate.tif") + "\": strip 1 of 1 cannot be decoded"},
        {"damaged-deflate.tif", {}, "strip 1 of 1 cannot be decoded"},
        {"fifo.tif", {}, "is not a regular file"},
        {"/dev/zero", {}, "\"/dev/zero\" is not a regular file"},
        {".", {}, "is a folder"},
        {"big.ppm", {"KIV_FRAME_MEMORY_MB=1"}, "is 512x512; one frame of it needs about 4 MiB, more than the budget of 1 MiB"},
        {"big.ppm", {"KIV_FRAME_MEMORY_MB=lots"}, "KIV_FRAME_MEMORY_MB is \"lots\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " " + c.message);
        const std::string input = c.input[0] == '/' ? c.input : P(c.input);
        // Refused at once: far quicker than reading 12000x12000 pixels or
        // waiting on a FIFO (which would never end), even in a sanitizer
        // build on a busy machine.
        const auto start = std::chrono::steady_clock::now();
        const kivtest::RunResult r = Render({"-i", input, "-o", P("out.png")}, c.env);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << kivtest::Describe(r);
        EXPECT_EQ(r.status, 2) << kivtest::Describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "out.png"));
    }
    // Within the budget the same image renders.
    const kivtest::RunResult ok = Render({"-i", P("big.ppm"), "-o", P("out.png")}, {"KIV_FRAME_MEMORY_MB=4"});
    EXPECT_EQ(ok.status, 0) << kivtest::Describe(ok);
}

// Settings are optional: a settings path that cannot be a readable regular
// file is passed over with a note, and the command works as without one.
TEST_F(KivInputChecks, ASettingsPathThatIsNotARegularFileCountsAsNoSettings) {
    ASSERT_EQ(mkfifo(P("fifo.ini").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.ini");
    const struct {
        std::vector<std::string> env;
        std::string note;
    } cases[] = {
        {{"HOME=/dev/null", "XDG_CONFIG_HOME=", "KIV_SETTINGS="},
         "settings file /dev/null/.config/kiv/settings.ini: cannot be read (Not a directory)"},
        {{"KIV_SETTINGS=/dev/zero"}, "settings file /dev/zero: is not a regular file"},
        {{"KIV_SETTINGS=" + P("fifo.ini")}, "fifo.ini: is not a regular file"},
        {{"KIV_SETTINGS=" + P("folder.ini")}, "folder.ini: cannot be read (a folder)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        fs::remove(dir / "out.png");
        const kivtest::RunResult r = Render({"-o", P("out.png"), "--size", "8x6"}, c.env);
        EXPECT_EQ(r.status, 0) << kivtest::Describe(r);
        EXPECT_NE(r.err.find("kiv: note: settings file "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; going on without settings\n"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::exists(dir / "out.png"));
    }
}

TEST_F(KivInputChecks, AnImagePipedInRendersAsTheSameFileWouldAndLeavesNothingBehind) {
    ASSERT_EQ(Render({"-o", P("card.png"), "--size", "37x21"}).status, 0);
    const std::string tmp = "TMPDIR=" + P("tmp");
    fs::create_directories(dir / "tmp");
    const kivtest::RunResult byPath = Render({"-i", P("card.png"), "-o", P("by-path.png")});
    ASSERT_EQ(byPath.status, 0) << kivtest::Describe(byPath);
    const kivtest::RunResult piped = Render({"-i", "-", "-o", P("piped.png")}, {tmp}, P("card.png"));
    ASSERT_EQ(piped.status, 0) << kivtest::Describe(piped);
    const std::string a = kivtest::ReadFile(P("by-path.png")), b = kivtest::ReadFile(P("piped.png"));
    EXPECT_EQ(a.substr(1, 3), "PNG");
    EXPECT_TRUE(a == b) << "the piped render differs from the render of the file";
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the piped image's private copy is removed";

    // What cannot be read from a pipe is refused before anything is written.
    Write("empty", "");
    Write("two.png", kivtest::ReadFile(P("card.png")) + kivtest::ReadFile(P("card.png")));
    Write("text", "not an image at all\n");
    kivtest::WritePpm(dir / "grey.ppm", kivtest::Ppm{4, 4, std::vector<unsigned char>(4 * 4 * 3, 9)});
    const struct {
        std::string file;
        std::vector<std::string> env;
        std::string message;
    } cases[] = {
        {"empty", {tmp}, "the standard input is empty"},
        // Two frames piped one after the other.
        {"two.png", {tmp}, "the standard input holds more than one image: " +
                               std::to_string(fs::file_size(dir / "card.png")) +
                               " bytes follow the end of its first PNG image; -i - reads one image"},
        {"text", {tmp}, "the standard input is not an image kiv can read from a pipe (PNG, TIFF, OpenEXR, DPX or JPEG)"},
        {"grey.ppm", {tmp}, "is not an image kiv can read from a pipe"},
        {"card.png", {tmp, "KIV_FRAME_MEMORY_MB=lots"}, "KIV_FRAME_MEMORY_MB is \"lots\""},
        // An endless stream that is no image: refused at its first block,
        // not after the frame memory budget has been read.
        {"/dev/zero", {tmp}, "is not an image kiv can read from a pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto start = std::chrono::steady_clock::now();
        const kivtest::RunResult r =
            Render({"-i", "-", "-o", P("refused.png")}, c.env, c.file[0] == '/' ? c.file : P(c.file));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(r.status, 2) << kivtest::Describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "refused.png"));
        EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    }
    const kivtest::RunResult twice = kivtest::RunKiv(
        {"--plugin", kivtest::kTestPlugin, "render", "KIV_207_Filter", "-a", "-", "-b", "-", "-o", P("refused.png")},
        {tmp}, P("card.png"));
    EXPECT_EQ(twice.status, 2) << kivtest::Describe(twice);
    EXPECT_NE(twice.err.find("only one input can be the standard input (-)"), std::string::npos) << twice.err;
}

TEST_F(KivInputChecks, ReplacedOutputKeepsItsPermissions) {
    const auto modeOf = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(P(name).c_str(), &st), 0);
        return st.st_mode & 07777;
    };
    const mode_t mask = umask(022);
    ASSERT_EQ(Render({"-o", P("card.png"), "--size", "16x16"}).status, 0);
    EXPECT_EQ(modeOf("card.png"), 0644u);  // a new file: 0666 under the umask
    for (const mode_t mode : {0600u, 0640u, 0755u}) {
        ASSERT_EQ(::chmod(P("card.png").c_str(), mode), 0);
        const kivtest::RunResult r = Render({"-o", P("card.png"), "-y", "--size", "16x16"});
        ASSERT_EQ(r.status, 0) << kivtest::Describe(r);
        EXPECT_EQ(modeOf("card.png"), mode);
    }
    umask(mask);
}

}  // namespace
}  // namespace KivInputChecksTests
