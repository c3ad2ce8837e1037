// Running the built kiv as a user runs it, and the small image files the
// end-to-end tests write and read themselves (binary PPM, and PNG written
// with stored deflate blocks).
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Starts the built kiv in a child process with a chosen environment and keeps what it printed, and
// moves pixels to and from small image files without an image library. RunKiv sends the child's
// two output streams into temporary files, waits for the child and reads them back into a
// RunResult, which Describe turns into a failure message and ParseJson into a document. The image
// writers take packed 8-bit rows from the top; ReadPpm reads back the header form that WritePpm
// writes.
extern char** environ;

namespace kivtest {

namespace fs = std::filesystem;

inline const std::string kBuildDir = KIV_TEST_BUILD_DIR;
inline const std::string kKiv = kBuildDir + "/bin/kiv";
inline const std::string kTestPlugin = kBuildDir + "/testplugin/KIV_TestPlugin.so";
inline const std::string kRealPlugin = kBuildDir + "/plugin/KIV_RUV2.so";

// A status of -1 means no exit status was obtained: no process, or one ended by a signal. The
// forked child itself exits with 126 when its input file cannot be opened and with 127 when kiv
// cannot be executed.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, just as an empty file does, so a caller that
// must tell them apart has to check for itself.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs kiv with the arguments; the environment is this process's without
// KIV_PLUGIN, plus `env` ("NAME=value"); `stdinPath` names a file to give
// kiv as its standard input.
inline RunResult RunKiv(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                        const std::string& stdinPath = "") {
    RunResult result;
    const fs::path dir = fs::temp_directory_path();
    // mkstemp writes the final name over the six X's in place, so the paths must be modifiable
    // strings.
    std::string outPath = (dir / "kiv_tool_out_XXXXXX").string();
    std::string errPath = (dir / "kiv_tool_err_XXXXXX").string();
    const int outFd = mkstemp(outPath.data());
    const int errFd = mkstemp(errPath.data());
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "cannot make temporary files";
        return result;
    }

    // A variable given in `env` replaces the inherited one.
    const auto overridden = [&](const std::string& entry) {
        // Only inherited variables pass through here, so a KIV_PLUGIN given in `env` still reaches
        // kiv.
        if (entry.rfind("KIV_PLUGIN=", 0) == 0) return true;
        // The compared prefix includes the '=', so "KIV_SETTINGS=x" replaces KIV_SETTINGS but
        // leaves a KIV_SETTINGS_DIR alone. Entries of `env` must contain the '='.
        for (const std::string& e : env)
            if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) return true;
        return false;
    };
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) envStrings.push_back(*e);
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    // The pointers refer into envStrings, which must not grow from here on: a reallocation would
    // move the strings. execve wants a null pointer at the end of both arrays.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{kKiv};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Both arrays are built before the fork, which leaves the child little more than system calls
    // to make before execve.
    const pid_t pid = fork();
    if (pid == 0) {
        if (!stdinPath.empty()) {
            const int inFd = open(stdinPath.c_str(), O_RDONLY);
            if (inFd < 0) _exit(126);
            dup2(inFd, 0);
        }
        dup2(outFd, 1);
        dup2(errFd, 2);
        execve(kKiv.c_str(), argv.data(), envp.data());
        // Reached only if execve failed. _exit skips the exit handlers and stream buffers copied
        // from the test process, which would otherwise run and flush twice.
        _exit(127);
    }
    close(outFd);
    close(errFd);
    int status = 0;
    // Waiting comes before reading, so the files are complete. As the output goes to files and not
    // to pipes, a child that prints a lot cannot block on an unread pipe.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

inline std::string Describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

inline nlohmann::json ParseJson(const RunResult& r) {
    // The false turns parse exceptions off: bad text yields a discarded value, reported below with
    // the whole output of the run, and the test goes on.
    nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << Describe(r);
    return doc;
}

// The entries of `kiv list --json` with this effect id (an effect has a
// plain and a real-time entry).
inline std::vector<nlohmann::json> EntriesOf(const nlohmann::json& list, int effectId) {
    std::vector<nlohmann::json> found;
    // `list` is const, so [] cannot add a missing key; the document must have "entries", and each
    // entry "effect_id".
    for (const auto& entry : list["entries"])
        if (entry["effect_id"] == effectId) found.push_back(entry);
    return found;
}

// ---------------------------------------------------------------- images

struct Ppm {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    // No range check. In an image 64 wide, At(2, 1) points at byte (1 * 64 + 2) * 3 = 198.
    const unsigned char* At(int x, int y) const { return rgb.data() + (size_t(y) * width + x) * 3; }
};

inline void WritePpm(const fs::path& path, const Ppm& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
}

inline Ppm ReadPpm(const fs::path& path) {
    Ppm image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    // Exactly one whitespace byte separates the 255 from the pixels. Left unread, it would become
    // the first red value and shift all the others.
    in.get();
    // An unreadable file ends here too, as maxValue is then not 255; the result is a 0 x 0 image.
    if (magic != "P6" || maxValue != 255) return Ppm{};
    image.rgb.resize(size_t(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    return image;
}

// An 8-bit RGBA PNG; rgba holds width x height pixels, row by row.
inline void WritePngRgba(const fs::path& path, int width, int height, const std::vector<uint8_t>& rgba) {
    auto crc32 = [](const std::vector<uint8_t>& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (uint8_t b : bytes) {
            c ^= b;
            // The mask 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto put32 = [](std::vector<uint8_t>& v, uint32_t x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(x >> s));
    };
    std::ofstream out(path, std::ios::binary);
    // The length field counts the data alone, while the checksum covers type and data: IEND has
    // length 0 but a checksum over its four letters.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        std::vector<uint8_t> bytes;
        put32(bytes, uint32_t(data.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        put32(bytes, crc32(body));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.write(reinterpret_cast<const char*>(signature), 8);
    std::vector<uint8_t> header;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
    chunk("IHDR", header);
    // Rows with filter byte 0, in one zlib stream of stored blocks.
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + ptrdiff_t(y) * width * 4, rgba.begin() + ptrdiff_t(y + 1) * width * 4);
    }
    std::vector<uint8_t> z{0x78, 0x01};
    // A stored block's length has 16 bits, so 70000 bytes become blocks of 65535 and 4465. The `at
    // == 0` lets empty data through once, for the one final block a stream needs; the break then
    // ends the loop, as `at` does not advance.
    for (size_t at = 0; at < raw.size() || at == 0;) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        // The lowest bit marks the last block; the zero bits above it say "stored".
        z.push_back(at + n == raw.size() ? 1 : 0);
        // Length and its complement go low byte first, unlike the numbers put32 writes.
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + n));
        at += n;
        if (n == 0) break;
    }
    // The Adler-32 sum that closes a zlib stream, taken over the uncompressed rows including their
    // filter bytes, not over the block headers.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521u;
        b = (b + a) % 65521u;
    }
    put32(z, (b << 16) | a);
    chunk("IDAT", z);
    chunk("IEND", {});
}

}  // namespace kivtest
