/*
 * Routes the plug-in's user-interface requests to the host's dialogs and falls back to the
 * previously installed services where the host does not take them. ScopedHostDialogs asks the host
 * object for its dialog interface, wraps it in a HostDialogServices and installs that until the
 * scope ends. Message boxes, modal dialogs and the open and save choosers try the host first;
 * folder choice, documents, beep, popup menus and cursor position go straight to the fallback.
 */
#include "host/HostDialogServices.h"

#include <string>
#include <vector>

#include "acf/ACFIds.h"
#include "acf/HostDialogs.h"

KIV_BEGIN_DEPTH

namespace {

int32_t IconCode(kivplat::MessageIcon icon) {
    switch (icon) {
        case kivplat::MessageIcon::Information: return acf::kDialogIconInformation;
        case kivplat::MessageIcon::Warning: return acf::kDialogIconWarning;
        case kivplat::MessageIcon::Error: return acf::kDialogIconError;
        case kivplat::MessageIcon::Question: return acf::kDialogIconQuestion;
        case kivplat::MessageIcon::None: break;
    }
    // None and values outside the listed ones end up here.
    return acf::kDialogIconNone;
}

}  // namespace

// The reference taken here is given back in the destructor. fallback is held by reference and must
// outlive this object.
HostDialogServices::HostDialogServices(acf::IKivHostDialogs* dialogs, kivplat::UiServices& fallback)
    : fDialogs(dialogs), fFallback(fallback) {
    if (fDialogs) fDialogs->AddRef();
}

HostDialogServices::~HostDialogServices() { acf::ReleaseInterface(fDialogs); }

kivplat::MessageAnswer HostDialogServices::ShowMessageBox(const kivplat::MessageBoxRequest& request) {
    if (!fDialogs) return fFallback.ShowMessageBox(request);
    const std::string title(request.title), text(request.text);
    // A host that does not take this message leaves it to the plug-in's own.
    if (fDialogs->ShowMessage(title.c_str(), text.c_str(), IconCode(request.icon)) == acf::kENotImplemented)
        return fFallback.ShowMessageBox(request);
    // ShowMessage yields a result code and no button, so the caller gets its own default answer.
    return request.defaultAnswer;
}

int HostDialogServices::RunModalDialog(int dialogId, int defaultItem) {
    // Starting from the default covers a host that reports success without writing an item.
    int32_t item = defaultItem;
    // A host that does not answer this dialog leaves it to the plug-in's own.
    if (!fDialogs || fDialogs->RunDialog(dialogId, defaultItem, &item) != acf::kOk)
        return fFallback.RunModalDialog(dialogId, defaultItem);
    return item;
}

std::string HostDialogServices::Choose(bool save, const kivplat::FileDialogRequest& request) {
    const std::string title(request.title), initial(request.initialPath), filter(request.filter);
    // Callers make sure fDialogs is set. The first try offers 4096 bytes; if the host refuses with
    // kEInvalidArg and asks for, say, 5000, the second try uses a buffer of that size. Requests
    // above 1048576 bytes and other failures give an empty path.
    std::vector<char> path(4096, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        uint32_t needed = 0;
        const acf::Result r = fDialogs->ChooseFile(save ? 1 : 0, title.c_str(), initial.c_str(), filter.c_str(),
                                                   path.data(), uint32_t(path.size()), &needed);
        if (r == acf::kOk) {
            // Ends the string inside the buffer even if the host filled it completely.
            path.back() = '\0';
            return path.data();
        }
        // A host that does not take this dialog leaves it to the plug-in's own.
        if (r == acf::kENotImplemented) return save ? fFallback.ChooseSaveFile(request) : fFallback.ChooseOpenFile(request);
        // A longer path than the buffer holds: once more with its size.
        if (r != acf::kEInvalidArg || needed <= path.size() || needed > (1u << 20)) break;
        path.assign(needed, '\0');
    }
    return {};
}

std::string HostDialogServices::ChooseOpenFile(const kivplat::FileDialogRequest& request) {
    return fDialogs ? Choose(false, request) : fFallback.ChooseOpenFile(request);
}

std::string HostDialogServices::ChooseSaveFile(const kivplat::FileDialogRequest& request) {
    return fDialogs ? Choose(true, request) : fFallback.ChooseSaveFile(request);
}

std::string HostDialogServices::ChooseFolder(const kivplat::FileDialogRequest& request) {
    return fFallback.ChooseFolder(request);
}

bool HostDialogServices::OpenDocument(std::string_view path) { return fFallback.OpenDocument(path); }

void HostDialogServices::Beep() { fFallback.Beep(); }

int HostDialogServices::TrackPopupMenu(const std::vector<kivplat::PopupMenuItem>& items, int h, int v) {
    return fFallback.TrackPopupMenu(items, h, v);
}

void HostDialogServices::GetCursorPosition(int& h, int& v) { fFallback.GetCursorPosition(h, v); }

ScopedHostDialogs::ScopedHostDialogs(acf::IACFUnknown* host) {
    if (!host) return;
    acf::Held<acf::IKivHostDialogs> dialogs;
    if (acf::Failed(host->QueryInterface(acf::kIID_KivHostDialogs, dialogs.Out())) || !dialogs.p) return;
    // The current services are fetched as the fallback before the new ones replace them; the other
    // way round, the object would forward to itself.
    fServices = std::make_unique<HostDialogServices>(dialogs.p, kivplat::GetUiServices());
    fPrevious = kivplat::SetUiServices(fServices.get());
}

ScopedHostDialogs::~ScopedHostDialogs() {
    // This body runs before fServices is destroyed, so the installed pointer is replaced while its
    // object still exists. Nested scopes must end in reverse order to restore the right services.
    if (fServices) kivplat::SetUiServices(fPrevious);
}

KIV_END_DEPTH
