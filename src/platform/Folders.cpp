/*
 * Finds the per-user data folder from the XDG variable or the home folder, and creates it on
 * request. LocalAppDataFolderPath only works out the path, while LocalAppDataFolder also makes
 * sure that the folder exists. Failures come back as an empty string, with the reason kept per
 * thread for FolderError, so it must be asked on the same thread before the next
 * LocalAppDataFolder call clears it.
 */
#include "platform/Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace kivplat {

namespace {
thread_local std::string tFolderError;

// Creates path (and its parents) when missing; the last level gets mode 0700.
bool EnsureFolder(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        tFolderError = path + " exists and is not a folder";
        return false;
    }
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) {
        tFolderError = "cannot create " + parent.string() + ": " + ec.message();
        return false;
    }
    // EEXIST is accepted because another process may create the folder after the first stat; the
    // stat below then confirms that it is a folder.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        tFolderError = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        tFolderError = path + " is not a folder";
        return false;
    }
    return true;
}
}  // namespace

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buffer[4096];
    // The call can succeed without finding an entry, hence the test of found. The strings lie in
    // the local buffer, and the return copies them out.
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string XdgBaseFolder(const char* variable, const char* belowHome) {
    std::string base;
    // A relative value is ignored like an unset one: "data" falls back to the path below home.
    if (const char* value = std::getenv(variable); value && value[0] == '/') {
        base = value;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        base = home + "/" + belowHome;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

std::string LocalAppDataFolderPath() {
    const std::string base = XdgBaseFolder("XDG_DATA_HOME", ".local/share");
    if (base.empty()) return {};
    // A root base is dropped so that the result is "/kiv" and not "//kiv"; "/home/u/.local/share"
    // gives "/home/u/.local/share/kiv".
    return (base == "/" ? std::string() : base) + "/kiv";
}

std::string LocalAppDataFolder() {
    tFolderError.clear();
    std::string folder = LocalAppDataFolderPath();
    if (folder.empty()) {
        tFolderError = "neither XDG_DATA_HOME nor a home folder is set";
        return {};
    }
    if (!EnsureFolder(folder)) return {};
    return folder;
}

std::string WindowsFolder() { return LocalAppDataFolder(); }

std::string FolderError() { return tFolderError; }

}  // namespace kivplat
