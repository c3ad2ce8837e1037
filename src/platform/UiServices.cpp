#include "platform/UiServices.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace kivplat {

namespace {

std::atomic<UiServices*> gInstalled{nullptr};
std::mutex gLogLock;

const char* IconName(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information: return "information";
        case MessageIcon::Warning: return "warning";
        case MessageIcon::Error: return "error";
        case MessageIcon::Question: return "question";
        case MessageIcon::None: break;
    }
    return "message";
}

void Log(const std::string& line) {
    std::lock_guard<std::mutex> guard(gLogLock);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

UiServices::~UiServices() = default;

MessageAnswer UiServices::ShowMessageBox(const MessageBoxRequest& request) {
    Log(std::string("kiv ") + IconName(request.icon) + ": [" + std::string(request.title) + "] " +
        std::string(request.text));
    return request.defaultAnswer;
}

int UiServices::RunModalDialog(int dialogId, int defaultItem) {
    Log("kiv: dialog " + std::to_string(dialogId) + " answered with its default item " +
        std::to_string(defaultItem) + " (no user interface)");
    return defaultItem;
}

std::string UiServices::ChooseOpenFile(const FileDialogRequest&) { return {}; }

std::string UiServices::ChooseSaveFile(const FileDialogRequest& request) {
    // The dialog's default is the file it proposes; a folder alone proposes none.
    const std::string proposed(request.initialPath);
    if (proposed.empty() || proposed.back() == '/') return {};
    Log("kiv: save dialog answered with its proposed file \"" + proposed + "\" (no user interface)");
    return proposed;
}

std::string UiServices::ChooseFolder(const FileDialogRequest&) { return {}; }

bool UiServices::OpenDocument(std::string_view path) {
    Log("kiv: not opening \"" + std::string(path) + "\" (no user interface)");
    return false;
}

void UiServices::Beep() {}

int UiServices::TrackPopupMenu(const std::vector<PopupMenuItem>&, int, int) { return 0; }

void UiServices::GetCursorPosition(int& h, int& v) {
    h = 0;
    v = 0;
}

UiServices& GetUiServices() {
    static UiServices headless;
    UiServices* installed = gInstalled.load(std::memory_order_acquire);
    return installed ? *installed : headless;
}

UiServices* SetUiServices(UiServices* services) {
    return gInstalled.exchange(services, std::memory_order_acq_rel);
}

}  // namespace kivplat
