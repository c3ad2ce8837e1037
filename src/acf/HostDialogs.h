// The dialog service of a host without a window system of its own for the
// plug-in: the plug-in asks the host, through the host object's
// QueryInterface with kIID_KivHostDialogs, to choose a file to open or to
// save, to show a message and to answer one of its modal dialogs.  It stands in for the system dialogs that the
// plug-in would run itself on a desktop; a host that does not answer the
// interface leaves the plug-in's own (headless) services in charge.
#pragma once
#include "acf/ACFUnknown.h"

namespace acf {

// {6B1D2F3E-5A47-4C1B-9E0D-3C8F2A7B4D61}  host dialogs (our own interface)
inline constexpr UID kIID_KivHostDialogs = UID{0x6B1D2F3E, 0x5A47, 0x4C1B, {0x9E, 0x0D, 0x3C, 0x8F, 0x2A, 0x7B, 0x4D, 0x61}};

// Message icons of ShowMessage.
inline constexpr int32_t kDialogIconNone = 0;
inline constexpr int32_t kDialogIconInformation = 1;
inline constexpr int32_t kDialogIconWarning = 2;
inline constexpr int32_t kDialogIconError = 3;
inline constexpr int32_t kDialogIconQuestion = 4;

class IKivHostDialogs : public IACFUnknown {
public:
    // operation 3: a file chosen by the user.  save 0 asks for an existing
    // file to open, 1 for a file to save.  title, initialPath (a folder or a
    // proposed file, may be empty) and filter ("Description|*.ext||") are
    // zero-terminated UTF-8.  The chosen path, zero-terminated, goes to
    // path (capacity bytes); *needed receives its size with the terminator.
    // kOk: chosen; kEFail: the user cancelled; kEInvalidArg: the path does
    // not fit (nothing is written but *needed); kENotImplemented: the host
    // leaves this dialog to the plug-in's own.
    virtual Result ChooseFile(int32_t save, const char* title, const char* initialPath, const char* filter,
                              char* path, uint32_t capacity, uint32_t* needed) = 0;
    // operation 4: shows a message (kDialogIcon...); kOk, or
    // kENotImplemented when the host leaves it to the plug-in's own.
    virtual Result ShowMessage(const char* title, const char* text, int32_t icon) = 0;
    // operation 5: runs the plug-in's modal dialog dialogId (its resource
    // number) as the user would answer it: *item receives the item that
    // closed it.  kOk: answered; kEInvalidArg: no item pointer;
    // kENotImplemented: the host leaves this dialog to the plug-in's own.
    virtual Result RunDialog(int32_t dialogId, int32_t defaultItem, int32_t* item) = 0;

protected:
    ~IKivHostDialogs() = default;
};

}  // namespace acf
