// The plug-in's user-interface services while it works for a host that
// offers its own dialogs (acf::IKivHostDialogs): file choosers, message
// boxes and the modal dialogs the host answers go to the host; everything
// else stays with the services that were installed before.
#pragma once
#include <memory>
#include <vector>

#include "XPlatform/Classes/PixelDepth.h"
#include "platform/UiServices.h"

namespace acf {
class IACFUnknown;
class IKivHostDialogs;
}  // namespace acf

KIV_BEGIN_DEPTH

class HostDialogServices final : public kivplat::UiServices {
public:
    // Keeps a reference to dialogs and forwards to fallback what the host
    // does not answer.
    HostDialogServices(acf::IKivHostDialogs* dialogs, kivplat::UiServices& fallback);
    ~HostDialogServices() override;
    HostDialogServices(const HostDialogServices&) = delete;
    HostDialogServices& operator=(const HostDialogServices&) = delete;

    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& request) override;
    int RunModalDialog(int dialogId, int defaultItem) override;
    std::string ChooseOpenFile(const kivplat::FileDialogRequest& request) override;
    std::string ChooseSaveFile(const kivplat::FileDialogRequest& request) override;
    std::string ChooseFolder(const kivplat::FileDialogRequest& request) override;
    bool OpenDocument(std::string_view path) override;
    void Beep() override;
    int TrackPopupMenu(const std::vector<kivplat::PopupMenuItem>& items, int h, int v) override;
    void GetCursorPosition(int& h, int& v) override;

private:
    std::string Choose(bool save, const kivplat::FileDialogRequest& request);
    acf::IKivHostDialogs* fDialogs;
    kivplat::UiServices& fFallback;
};

// Installs the host's dialogs for the life of a scope when the host object
// answers them; otherwise changes nothing.
class ScopedHostDialogs {
public:
    explicit ScopedHostDialogs(acf::IACFUnknown* host);
    ~ScopedHostDialogs();
    ScopedHostDialogs(const ScopedHostDialogs&) = delete;
    ScopedHostDialogs& operator=(const ScopedHostDialogs&) = delete;
    bool Installed() const { return fServices != nullptr; }

private:
    std::unique_ptr<HostDialogServices> fServices;
    kivplat::UiServices* fPrevious = nullptr;
};

KIV_END_DEPTH
