/*
 * Saves an effect's settings as a preset file by having the plug-in write it through its own
 * preset menu. The output name, rate and length are checked first, then a sandbox is set up, the
 * plug-in loaded and an instance given the requested values and keys. The menu's save item writes
 * into the sandbox folder, and the file found there is copied to the requested path. The sandbox
 * must exist before the session, because the plug-in takes its preset folder from the settings.
 */
#include "tools/kiv/PresetSaveCommand.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostemu/FrameRenderer.h"
#include "hostemu/Host.h"
#include "hostemu/HostDialogs.h"
#include "hostemu/Plugin.h"
#include "hostemu/QueryRegistry.h"
#include "hostemu/Render.h"
#include "tools/kiv/Cleanup.h"
#include "tools/kiv/InputChecks.h"
#include "tools/kiv/Names.h"
#include "tools/kiv/PresetSandbox.h"
#include "tools/kiv/Session.h"

namespace kiv {

namespace {

constexpr int32_t kSaveItem = 4;
// The plug-in's preset-type dialog and its two answers.
constexpr int32_t kPresetTypeDialog = 105;
constexpr int32_t kAnimatedAnswer = 3000;
// Also the answer given for a .qcp output, since only .qap selects the animated one.
constexpr int32_t kStaticAnswer = 3001;

// Both helpers throw and differ only in exit status: this one is for requests the user can
// correct, the next for work that went wrong.
[[noreturn]] void Usage(const std::string& message) { throw CommandError(kExitUsage, message); }
[[noreturn]] void Failed(const std::string& message) { throw CommandError(kExitFailure, message); }

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The preset file the plug-in wrote into the folder; empty when none.
std::filesystem::path WrittenPreset(const std::string& folder) {
    // If the folder cannot be read, the error code form yields an end iterator and the result is
    // an empty path, the same as when nothing was saved.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string ext = LowerExtension(entry.path());
        if (entry.is_regular_file(ec) && (ext == ".qsp" || ext == ".qcp" || ext == ".qap")) return entry.path();
    }
    return {};
}

// One past the last frame that a --key names (its NAME@FRAME part); 0
// without keys.  The keys themselves are checked when they are applied.
int32_t ClipAroundKeys(const std::vector<std::string>& keys) {
    // Starts below every valid frame, so a key at frame 0 can be told from no keys at all: the
    // first gives 1, the second 0.
    double last = -1.0;
    for (const std::string& k : keys) {
        const size_t equals = k.find('=');
        // Searching backwards from the first '=' finds the '@' nearest the frame number, so an '@'
        // inside the name or the value does not confuse it.
        const size_t at = k.rfind('@', equals);
        if (at == std::string::npos || equals == std::string::npos || at > equals) continue;
        char* end = nullptr;
        const double frame = std::strtod(k.c_str() + at + 1, &end);
        // The number must fill all the text between '@' and '=', so "Amount@12x=3" is ignored
        // here. The range test also rejects NaN and keeps the later conversion to int32_t in
        // bounds.
        if (end == k.c_str() + equals && frame >= 0 && frame <= kMaxFrame) last = std::max(last, frame);
    }
    return last < 0 ? 0 : int32_t(std::floor(last)) + 1;
}

// Copies from into a new file beside to and renames it to to.
void Publish(const std::filesystem::path& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) Failed("cannot read the preset the plug-in wrote: " + from.string());
    const std::string data = bytes.str();
    const std::filesystem::path target(to);
    const std::string ext = target.extension().string();
    const OutputWrite writing;
    // Placed in the target's own folder so the rename stays within one file system and replaces
    // the old file in a single step. Until then an existing output is untouched.
    std::string temp = (target.parent_path() / ("." + target.stem().string() + ".kiv-XXXXXX" + ext)).string();
    // The suffix length tells mkstemps that the X characters end before the extension; it fills
    // them in and temp becomes the real name.
    const int fd = ::mkstemps(temp.data(), int(ext.size()));
    if (fd < 0) Failed("cannot create a temporary file beside \"" + to + "\": " + std::strerror(errno));
    const RemovedOnSignal partial(temp);
    // The mask can only be read by setting it, so it is set to 0 and put straight back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemps creates the file readable by its owner alone. The mode offered for a new file
    // follows the mask: with 022 it is 0644.
    bool ok = ::fchmod(fd, ModeForReplacing(to, mode_t(0666) & ~mask)) == 0;
    // write may take only part of the data, so the loop continues from what is done, and an
    // interrupted call is simply repeated.
    for (size_t done = 0; ok && done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // Saved before close, which may change errno.
    const std::string why = ok ? "" : std::strerror(errno);
    // close stands first in the condition so the descriptor is released even after a failed write;
    // its own failure also counts, as late write errors can surface there.
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, target, ec);
    if (!ok || ec) {
        ::unlink(temp.c_str());
        Failed("cannot write \"" + to + "\": " + (ec ? ec.message() : why.empty() ? "write failed" : why));
    }
}

}  // namespace

int RunPresetSave(const HostOptions& hostOptions, const PresetSaveOptions& o) {
    const std::string ext = LowerExtension(o.output);
    if (ext != ".qsp" && ext != ".qap" && ext != ".qcp")
        Usage("-o \"" + o.output +
              "\" is not a preset file name (.qsp static, .qap animated, or .qcp for effects that save those)");
    // Written as a negated range so that NaN, which fails each comparison, is refused too.
    if (!(o.fps > 0.0 && o.fps <= 1000.0)) Usage("--fps must be above 0 and at most 1000");
    if (ext == ".qap" && o.keys.empty())
        Usage("-o \"" + o.output + "\": an animated preset keeps key frames; give them with --key NAME@FRAME=VALUE");
    const int32_t lastKeyEnd = ClipAroundKeys(o.keys);
    // A length of 0 or less means none was given. A key at frame 30 needs 31 frames, so --length
    // 30 is refused with a message naming frame 30.
    if (o.length > 0 && lastKeyEnd > o.length)
        Usage("--length " + std::to_string(o.length) + " ends before the key at frame " +
              std::to_string(lastKeyEnd - 1));
    std::error_code ec;
    // Made absolute first, because a bare file name has an empty parent path; it then resolves to
    // the current folder.
    const std::filesystem::path parent = std::filesystem::absolute(o.output, ec).parent_path();
    if (ec || !std::filesystem::is_directory(parent, ec))
        Usage("-o \"" + o.output + "\": the folder \"" + parent.string() + "\" does not exist");
    if (std::filesystem::exists(o.output, ec)) {
        if (!std::filesystem::is_regular_file(o.output, ec)) Usage("-o \"" + o.output + "\" is not a regular file");
        if (!o.overwrite) Usage("output \"" + o.output + "\" exists; -y overwrites");
    }

    // Being declared ahead of the session also means it is destroyed after it, so the settings
    // file and folder last as long as the plug-in session.
    PresetSandbox sandbox;  // before the plug-in reads its settings
    PluginSession session(hostOptions);
    const std::vector<ruv2host::EffectEntry> entries = ruv2host::ListEffectEntries(session.Host().Registry());
    const ruv2host::EffectEntry& entry = ResolveEffect(entries, o.effect);
    const std::string label = entry.ComponentNameText().empty() ? entry.displayName : entry.ComponentNameText();
    if (entry.components.empty() || !entry.component) Failed("effect \"" + o.effect + "\" has no effect component");
    const std::vector<ruv2host::ParameterInfo> params = ruv2host::ListParameters(entry);
    std::unique_ptr<ruv2host::EffectInstance> effect;
    // The clip the keys of an animated preset are relative to.
    ruv2host::EffectContextSettings clip;
    // Without --length the clip ends just after the last key, and without keys it is one frame
    // long, never zero.
    clip.duration = o.length > 0 ? o.length : std::max(lastKeyEnd, 1);
    clip.frameRate = o.fps;
    try {
        effect = std::make_unique<ruv2host::EffectInstance>(session.Host(), session.Plugin(), entry, clip);
    } catch (const ruv2host::PluginError& e) {
        Failed("the plug-in refused to create " + label + ": " + ruv2host::ResultText(e.Result()));
    }
    ApplySettings(*effect, params, InstanceSettings{false, o.sets, o.keys}, label);

    // This creates the folder before the save and gives the place to search afterwards.
    const std::string folder = sandbox.EffectFolder(entry.displayName);
    // The user's answer to "Static or Animated?", for effects that ask.
    session.Host().Dialogs().AnswerNextDialog(kPresetTypeDialog, ext == ".qap" ? kAnimatedAnswer : kStaticAnswer);
    const std::string messages = ChoosePresetMenuItem(session.Host(), *effect, params, kSaveItem, label);
    // Drops the prepared answer in case the effect showed no type dialog, so it cannot reach a
    // later one.
    session.Host().Dialogs().ClearAnswers();
    const std::filesystem::path written = WrittenPreset(folder);
    if (written.empty())
        Failed(label + " saved no preset" + (messages.empty() ? std::string() : ": " + messages));
    // Messages are fatal only when no file appeared; beside a written preset they are passed on as
    // a warning.
    if (!messages.empty()) std::fprintf(stderr, "kiv: warning: %s\n", messages.c_str());
    const std::string writtenExt = LowerExtension(written);
    // The effect decides which format it writes, so the name must match it. If "look.qsp" was
    // asked for and a .qcp file appeared, the message suggests "look.qcp" and nothing is copied to
    // the output.
    if (writtenExt != ext)
        Usage(label + " saves its presets as " + writtenExt + " files; name the output \"" +
              std::filesystem::path(o.output).replace_extension(writtenExt).string() + "\"");
    Publish(written, o.output);
    return 0;
}

}  // namespace kiv
