// The user-interface services that the code asks of its host: message boxes,
// modal dialogs, file and folder choosers, opening a document.  The host (the
// emulator, a test) installs its own implementation; the default one is
// headless: it writes messages to standard error, answers every dialog with
// its default, chooses no file and never opens or runs anything.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kivplat {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string_view title;
    std::string_view text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    MessageAnswer defaultAnswer = MessageAnswer::Ok;  // what a headless host answers
};

struct FileDialogRequest {
    std::string_view title;
    std::string_view initialPath;  // folder or file to start from; may be empty
    std::string_view filter;       // "Description|*.ext;*.ext2|..." ; may be empty
};

// One item of a popup menu: the command it answers (0 for a separator or a
// disabled line) and its text.
struct PopupMenuItem {
    int command = 0;
    std::string text;
    // Shown with a check mark (the popup's current item).
    bool checked = false;
};

class UiServices {
public:
    virtual ~UiServices();

    virtual MessageAnswer ShowMessageBox(const MessageBoxRequest& request);
    // Runs modal dialog dialogId and answers the item that closed it.
    virtual int RunModalDialog(int dialogId, int defaultItem);
    // The chosen path, or "" when the user cancelled.
    virtual std::string ChooseOpenFile(const FileDialogRequest& request);
    // Headless: the proposed file (initialPath), "" when only a folder is given.
    virtual std::string ChooseSaveFile(const FileDialogRequest& request);
    virtual std::string ChooseFolder(const FileDialogRequest& request);
    // Opens a document (help file) with the system's viewer; true when it was opened.
    virtual bool OpenDocument(std::string_view path);
    // The warning sound that precedes an error box.
    virtual void Beep();
    // Shows a popup menu at screen position (h, v) and answers the command
    // of the chosen item, or 0 when the menu was closed without a choice.
    // Headless: 0.
    virtual int TrackPopupMenu(const std::vector<PopupMenuItem>& items, int h, int v);
    // The cursor's screen position.  Headless: (0, 0).
    virtual void GetCursorPosition(int& h, int& v);
};

// The installed services (the headless ones when none is installed).
UiServices& GetUiServices();
// Installs services owned by the caller, which keeps them alive while they
// are installed; null restores the headless services.  Answers the previous
// installation (null for the headless one).
UiServices* SetUiServices(UiServices* services);

// Installs services for the life of a scope and restores the previous ones.
class ScopedUiServices {
public:
    explicit ScopedUiServices(UiServices& services) : fPrevious(SetUiServices(&services)) {}
    ~ScopedUiServices() { SetUiServices(fPrevious); }
    ScopedUiServices(const ScopedUiServices&) = delete;
    ScopedUiServices& operator=(const ScopedUiServices&) = delete;

private:
    UiServices* fPrevious;
};

}  // namespace kivplat
