/*
 * Turns away inputs that could block, never end, need too much memory or hold less data than they
 * declare. Refusals go through Refuse as usage errors, while a failure to store piped input is
 * thrown with kExitFailure. The memory budget is read from the environment on each call and bounds
 * both one frame and the bytes taken from a pipe. A piped image is gathered in memory, judged by
 * its first bytes, and only then written to a temporary file, whose path can be used like that of
 * a named input.
 */
#include "tools/kiv/InputChecks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "platform/Settings.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

// An input that cannot be used is the user's to fix: a usage error.
[[noreturn]] void Refuse(const std::string& message) { throw CommandError(kExitUsage, message); }

// Rounds up, so a size just over a limit never prints as the limit itself: 1048576 bytes give "1
// MiB" and 1048577 give "2 MiB".
std::string MiB(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

uint64_t FrameMemoryBudget() {
    const char* text = std::getenv("KIV_FRAME_MEMORY_MB");
    if (!text || !*text) return kDefaultFrameMemoryMiB << 20;
    uint64_t mib = 0;
    const char* end = text + std::strlen(text);
    const auto [last, ec] = std::from_chars(text, end, mib);
    // from_chars takes no leading blank or sign, and last != end rejects trailing text such as
    // "4096MB". The cap of 2^40 MiB keeps the shift below from overflowing: the largest result is
    // 2^60 bytes.
    if (ec != std::errc() || last != end || mib == 0 || mib > (uint64_t(1) << 40))
        Refuse("KIV_FRAME_MEMORY_MB is \"" + std::string(text) + "\"; it must be a whole number of MiB, at least 1");
    return mib << 20;
}

// Looks at the path with stat and does not open it, because opening a FIFO for reading can block
// until a writer comes. Links are followed, so a link to a regular file passes.
void CheckInputFile(const std::string& path) {
    if (path == "-") return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // the reader names a missing file
    if (S_ISDIR(st.st_mode)) Refuse("input \"" + path + "\" is a folder, not an image file");
    if (!S_ISREG(st.st_mode))
        Refuse("input \"" + path + "\" is not a regular file (a FIFO, socket or device); only image files are read");
}

void CheckDeclaredImage(const std::string& path, const DeclaredImage& image) {
    const uint64_t pixels = uint64_t(image.width) * uint64_t(image.height);
    const uint64_t budget = FrameMemoryBudget();
    // Dividing the budget avoids a product that could overflow. With the default 4096 MiB the
    // limit is 4294967296 / 16 = 268435456 pixels, so a 16384x16384 image just fits.
    if (pixels > budget / kFrameBytesPerPixel)
        Refuse("image \"" + path + "\" is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
               "; one frame of it needs about " + MiB(pixels * kFrameBytesPerPixel) + ", more than the budget of " +
               MiB(budget) + " (KIV_FRAME_MEMORY_MB sets another)");
    // Without compression the pixel data takes exactly its declared size, so
    // a shorter file cannot hold it.
    if (image.compression != "none") return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    uint64_t declared = pixels * uint64_t(image.channels) * uint64_t(image.bytesPerSample);
    const int bits = image.bitsPerSample;
    // Samples below 8 bits are packed, and each row is padded to a whole byte. A row 10 pixels
    // wide with one 1-bit channel takes (10 + 7) / 8 = 2 bytes, so the rounding must happen per
    // row, before multiplying by the height.
    if (bits > 0 && bits < 8) declared = (uint64_t(image.width) * uint64_t(image.channels) * uint64_t(bits) + 7) / 8 *
                                         uint64_t(image.height);
    if (uint64_t(st.st_size) < declared)
        Refuse("image \"" + path + "\" is truncated: its header declares " + std::to_string(image.width) + "x" +
               std::to_string(image.height) + " uncompressed pixels (" + std::to_string(declared) +
               " bytes) but the file holds " + std::to_string(st.st_size) + " bytes");
}

void CheckImageRead(const std::string& path, std::string error) {
    if (error.empty()) return;
    // Only the first line of the reader's report is kept, so that the refusal stays a single line.
    if (const size_t line = error.find('\n'); line != std::string::npos) error.resize(line);
    Refuse("image \"" + path + "\" is damaged or truncated: " + error);
}

void CheckAudioFile(const std::string& path, const std::string& option) {
    const std::string named = option + " \"" + path + "\"";
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer. The fstat
    // below then judges the very file that was opened, not whatever the path may name later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Refuse(named + " cannot be read: " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Refuse(named + " is not a regular file");
    }
    if (uint64_t(st.st_size) > kMaxAudioFileBytes) {
        ::close(fd);
        Refuse(named + " is " + MiB(uint64_t(st.st_size)) + "; kiv takes audio files of at most " +
               MiB(kMaxAudioFileBytes));
    }
    // The "COMM" chunk among the first chunks of the "FORM" container.
    auto readAt = [&](uint64_t at, unsigned char* into, size_t n) {
        // A short read counts as failure, so running off the end of the file ends the chunk search
        // instead of leaving old bytes in the buffer to be parsed.
        return ::pread(fd, into, n, off_t(at)) == ssize_t(n);
    };
    auto u32 = [](const unsigned char* b) {
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
    };
    unsigned char head[12];
    double rate = 0.0;
    bool found = false;
    if (readAt(0, head, 12) && std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
        uint64_t at = 12;
        // Room for the 8-byte chunk header and the 18 bytes of COMM data read after it: 2 for
        // channels, 4 for frames, 2 for sample size and 10 for the rate, which therefore starts at
        // offset 16.
        unsigned char chunk[26];
        for (int i = 0; i < 6 && readAt(at, chunk, 8); ++i) {
            const uint32_t size = u32(chunk + 4);
            if (std::memcmp(chunk, "COMM", 4) == 0) {
                if (!readAt(at + 8, chunk + 8, 18)) break;
                // The 80-bit extended rate after channels, frames and sample size.
                const unsigned char* b = chunk + 16;
                const int field = (int(b[0] & 0x7F) << 8) | b[1];
                uint64_t mantissa = 0;
                for (int k = 2; k < 10; ++k) mantissa = mantissa << 8 | b[k];
                // The mantissa is a 64-bit integer whose top bit stands for 1, hence the extra 63.
                // For 44100 Hz the exponent field is 0x400E and the mantissa 0xAC44 followed by
                // zeros: 16398 - 16383 - 63 = -48, and 0xAC44 * 2^48 * 2^-48 = 44100. The all-ones
                // exponent becomes infinity, which the upper bound below refuses.
                rate = field == 0x7FFF ? HUGE_VAL : std::ldexp(double(mantissa), field - 16383 - 63);
                if (b[0] & 0x80) rate = -rate;
                found = true;
                break;
            }
            // Chunks start at even offsets, so an odd size is followed by a pad byte that its size
            // field does not count: a chunk of size 5 moves on by 8 + 5 + 1 = 14. The 64-bit sum
            // cannot wrap on a huge size.
            at += 8 + uint64_t(size) + (size & 1u);
        }
    }
    ::close(fd);
    // A file without a readable format chunk is the reactor's to report (it
    // draws its message into the frame); only the bounds are kiv's.
    if (!found) return;
    if (!(rate >= kMinAudioSampleRate && rate <= kMaxAudioSampleRate)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", rate);
        Refuse(named + " has a sample rate of " + text + " Hz; kiv takes 1000 Hz to 768000 Hz");
    }
}

void CheckSettingsFile() {
    const std::string path = kivplat::SettingsFilePath();
    const kivplat::SettingsFile settings = kivplat::SettingsFile::Load(path);
    // Settings are optional: a path that cannot be a readable regular file
    // (a HOME that is a file or a device, a folder, a FIFO) counts as no
    // settings, and the user is told which file was passed over.
    if (settings.Unreadable())
        std::fprintf(stderr, "kiv: note: settings file %s; going on without settings\n",
                     settings.Problems().front().c_str());
}

std::string SpooledInput::FormatOf(const unsigned char* b, size_t n) {
    auto starts = [&](std::initializer_list<unsigned char> magic) {
        // The length is tested first, so a buffer shorter than the signature is never read past
        // its end.
        return n >= magic.size() && std::equal(magic.begin(), magic.end(), b);
    };
    if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return "png";
    // Both byte orders of classic TIFF (42) and of BigTIFF (43).
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) || starts({'M', 'M', 0, 43}))
        return "tif";
    if (starts({0x76, 0x2F, 0x31, 0x01})) return "exr";
    if (starts({'S', 'D', 'P', 'X'}) || starts({'X', 'P', 'D', 'S'})) return "dpx";
    if (starts({0xFF, 0xD8, 0xFF})) return "jpg";
    return "";
}

namespace {

// The longest signature FormatOf compares.
constexpr size_t kMagicBytes = 8;

}  // namespace

size_t PngStreamEnd(const unsigned char* b, size_t n) {
    // The signature, then chunks of length, type, data and check, to IEND.
    size_t at = 8;
    // A chunk takes 12 bytes besides its data. This condition also keeps n - at - 12 below from
    // wrapping, and makes any stream too short for one chunk after the signature answer 0. The
    // signature itself is not checked; the caller has already done that.
    while (at + 12 <= n) {
        const uint64_t length = uint64_t(b[at]) << 24 | uint64_t(b[at + 1]) << 16 | uint64_t(b[at + 2]) << 8 | b[at + 3];
        const bool last = std::memcmp(b + at + 4, "IEND", 4) == 0;
        if (length > n - at - 12) return 0;
        at += 12 + size_t(length);
        if (last) return at;
    }
    return 0;
}

SpooledInput::SpooledInput() {
    if (::isatty(STDIN_FILENO))
        Refuse("-i - reads an image from the standard input, which is a terminal here; pipe a file into kiv "
               "(e.g. kiv render ... -i - < in.png)");
    const uint64_t budget = FrameMemoryBudget();
    std::vector<unsigned char> bytes;
    unsigned char block[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Refuse(std::string("cannot read the standard input: ") + std::strerror(errno));
        if (got == 0) break;
        if (bytes.size() + uint64_t(got) > budget)
            Refuse("the standard input holds more than " + MiB(budget) +
                   ", the frame memory budget (KIV_FRAME_MEMORY_MB sets another)");
        // Taken before the block is appended, so the test runs once, when the total first reaches
        // 8 bytes. A pipe may deliver less at a time: after reads of 5 and 5 bytes the second one
        // triggers it.
        const bool judged = bytes.size() >= kMagicBytes;
        bytes.insert(bytes.end(), block, block + got);
        // The first bytes tell whether the stream can be an image at all; a
        // stream that cannot is refused then, not after the whole budget.
        if (!judged && bytes.size() >= kMagicBytes && FormatOf(bytes.data(), bytes.size()).empty())
            Refuse("the standard input is not an image kiv can read from a pipe (PNG, TIFF, OpenEXR, DPX or JPEG)");
    }
    if (bytes.empty()) Refuse("the standard input is empty; -i - needs an image piped into kiv");
    // Judged again because a stream that ends before 8 bytes never reached the test in the loop;
    // the result also becomes the file's extension.
    const std::string format = FormatOf(bytes.data(), bytes.size());
    if (format.empty())
        Refuse("the standard input is not an image kiv can read from a pipe (PNG, TIFF, OpenEXR, DPX or JPEG)");
    // A stream of several PNG images (what a program writing frames to a pipe
    // gives) would otherwise render its first one and drop the rest.
    if (format == "png") {
        // An end of 0 means the chunks break off before IEND. Such a picture is let through here,
        // as it is damaged rather than followed by another one.
        if (const size_t end = PngStreamEnd(bytes.data(), bytes.size()); end != 0 && end < bytes.size())
            Refuse("the standard input holds more than one image: " + std::to_string(bytes.size() - end) +
                   " bytes follow the end of its first PNG image; -i - reads one image, so write the frames to "
                   "files and give the sequence (e.g. -i in%04d.png)");
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kiv-stdin-XXXXXX";
    // mkdtemp replaces the X's in place and makes a folder only its owner can enter. fFolder is
    // set after it succeeds, so it never names a folder that was not made.
    if (!::mkdtemp(folder.data()))
        throw CommandError(kExitFailure, "cannot make a temporary folder for the standard input in \"" +
                                            folder.substr(0, folder.rfind('/')) + "\": " + std::strerror(errno));
    fFolder = folder;
    fCleanup = std::make_unique<RemovedOnSignal>(fFolder);
    fPath = folder + "/stdin." + format;
    std::FILE* file = std::fopen(fPath.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, and the result counts: buffered bytes may be
    // flushed only here, so a full disk can first show at this point.
    const bool closed = file && std::fclose(file) == 0;
    if (!written || !closed) {
        // A constructor that throws gets no destructor call, so the folder must be removed here.
        // The error text is copied first because remove_all may change errno.
        const std::string why = std::strerror(errno);
        std::error_code ec;
        std::filesystem::remove_all(fFolder, ec);
        throw CommandError(kExitFailure, "cannot keep the standard input in \"" + fPath + "\": " + why);
    }
}

SpooledInput::~SpooledInput() {
    std::error_code ec;
    if (!fFolder.empty()) std::filesystem::remove_all(fFolder, ec);
}

mode_t ModeForReplacing(const std::string& path, mode_t newFileMode) {
    struct stat st {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644. A path that is missing or not a regular file gets newFileMode.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return newFileMode;
}

}  // namespace kiv
