/*
 * Supplies the behaviour used when no user interface is installed: requests are answered with
 * defaults or nothing, and some are logged to stderr. Callers reach the services through
 * GetUiServices, which picks the installed object or a built-in headless one. A host swaps in its
 * own object through an atomic pointer, without handing over ownership.
 */
#include "platform/UiServices.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "resources/DialogTemplates.h"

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

// The lock keeps a message and its newline together when several threads log.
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

// The template lookup affects only the log text; the answer is defaultItem even for an unknown
// dialog, which is then logged by its numbers.
int UiServices::RunModalDialog(int dialogId, int defaultItem) {
    // The dialog is named by its template's title and the answer by its
    // item's text where the resources describe them.
    std::string dialog = "dialog " + std::to_string(dialogId);
    std::string item = "item " + std::to_string(defaultItem);
    if (const kivres::DialogTemplate* t = kivres::FindDialogTemplate(dialogId)) {
        if (!t->title.empty()) dialog += " \"" + std::string(t->title) + "\"";
        if (const kivres::DialogItem* i = t->Item(defaultItem); i && !i->text.empty())
            item += " \"" + std::string(i->text) + "\"";
    }
    Log("kiv: " + dialog + " answered with its default " + item + " (no user interface)");
    return defaultItem;
}

std::string UiServices::ChooseOpenFile(const FileDialogRequest&) { return {}; }

std::string UiServices::ChooseSaveFile(const FileDialogRequest& request) {
    // The dialog's default is the file it proposes; a folder alone proposes none.
    const std::string proposed(request.initialPath);
    // "/tmp/a.txt" is answered as proposed, while "/tmp/" names just a folder and gives the empty
    // string.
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

// The acquire load pairs with the exchange in SetUiServices, so a thread that sees a new pointer
// also sees the object's finished construction. The reference is not counted: an installed object
// must outlive its users.
UiServices& GetUiServices() {
    static UiServices headless;
    UiServices* installed = gInstalled.load(std::memory_order_acquire);
    return installed ? *installed : headless;
}

// Answers the previously installed object, or null, so a caller can restore it later. Passing null
// brings the headless services back.
UiServices* SetUiServices(UiServices* services) {
    return gInstalled.exchange(services, std::memory_order_acq_rel);
}

}  // namespace kivplat
