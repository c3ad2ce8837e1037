#include "tools/kiv/InputChecks.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/Settings.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

[[noreturn]] void Refuse(const std::string& message) { throw CommandError(kExitFailure, message); }

std::string MiB(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

}  // namespace

uint64_t FrameMemoryBudget() {
    const char* text = std::getenv("KIV_FRAME_MEMORY_MB");
    if (!text || !*text) return kDefaultFrameMemoryMiB << 20;
    uint64_t mib = 0;
    const char* end = text + std::strlen(text);
    const auto [last, ec] = std::from_chars(text, end, mib);
    if (ec != std::errc() || last != end || mib == 0 || mib > (uint64_t(1) << 40))
        Refuse("KIV_FRAME_MEMORY_MB is \"" + std::string(text) + "\"; it must be a whole number of MiB, at least 1");
    return mib << 20;
}

void CheckInputFile(const std::string& path) {
    if (path == "-") return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // the reader names a missing file
    if (S_ISDIR(st.st_mode)) Refuse("input \"" + path + "\" is a folder, not an image file");
    if (!S_ISREG(st.st_mode))
        Refuse("input \"" + path + "\" is not a regular file (a FIFO, socket or device); only image files are read");
}

void CheckDeclaredImage(const std::string& path, const OIIO::ImageSpec& spec) {
    const uint64_t pixels = uint64_t(spec.width) * uint64_t(spec.height);
    const uint64_t budget = FrameMemoryBudget();
    if (pixels > budget / kFrameBytesPerPixel)
        Refuse("image \"" + path + "\" is " + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
               "; one frame of it needs about " + MiB(pixels * kFrameBytesPerPixel) + ", more than the budget of " +
               MiB(budget) + " (KIV_FRAME_MEMORY_MB sets another)");
    // Without compression the pixel data takes exactly its declared size, so
    // a shorter file cannot hold it.
    if (spec.get_string_attribute("compression") != "none") return;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    uint64_t declared = pixels * uint64_t(spec.nchannels) * uint64_t(spec.format.size());
    const int bits = spec.get_int_attribute("oiio:BitsPerSample", 0);
    if (bits > 0 && bits < 8) declared = (uint64_t(spec.width) * uint64_t(spec.nchannels) * uint64_t(bits) + 7) / 8 *
                                         uint64_t(spec.height);
    if (uint64_t(st.st_size) < declared)
        Refuse("image \"" + path + "\" is truncated: its header declares " + std::to_string(spec.width) + "x" +
               std::to_string(spec.height) + " uncompressed pixels (" + std::to_string(declared) +
               " bytes) but the file holds " + std::to_string(st.st_size) + " bytes");
}

void CheckImageRead(const std::string& path, OIIO::ImageInput& in) {
    std::string error = in.geterror();
    if (error.empty()) return;
    if (const size_t line = error.find('\n'); line != std::string::npos) error.resize(line);
    Refuse("image \"" + path + "\" is damaged or truncated: " + error);
}

void CheckSettingsFile() {
    const std::string path = kivplat::SettingsFilePath();
    const kivplat::SettingsFile settings = kivplat::SettingsFile::Load(path);
    if (settings.Unreadable()) Refuse("settings file " + settings.Problems().front());
}

mode_t ModeForReplacing(const std::string& path, mode_t newFileMode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return newFileMode;
}

}  // namespace kiv
