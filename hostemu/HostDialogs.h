// The emulated host's dialogs (acf::IKivHostDialogs): a host without a
// screen answers the plug-in's file choosers with the paths its caller has
// set up, one answer per dialog, and keeps the messages the plug-in shows so
// that the caller can report them.  A dialog without a prepared answer is
// cancelled, as a user who closes it would.  Until its caller prepares a
// first answer the host does not take the plug-in's dialogs at all (they
// answer "not implemented"), so the plug-in's own headless dialogs and
// messages apply, as on a host without this interface.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "acf/HostDialogs.h"
#include "hostemu/HostObject.h"

namespace ruv2host {

class HostDialogState {
public:
    struct Request {
        bool save = false;
        std::string title, initialPath, filter;
    };
    struct Message {
        std::string title, text;
        int32_t icon = 0;
    };

    // The path the next open (or save) dialog answers; answers queue up.
    void AnswerNextOpen(std::string path);
    void AnswerNextSave(std::string path);
    // The item the next run of the plug-in's modal dialog dialogId answers
    // (for instance the preset-type dialog 105: 3000 animated, 3001
    // static); answers queue up per dialog.  A dialog without a prepared
    // answer is left to the plug-in's own.
    void AnswerNextDialog(int32_t dialogId, int32_t item);
    // Drops the answers not taken (file and modal dialogs).
    void ClearAnswers();

    // What the plug-in asked and showed, oldest first.
    std::vector<Request> Requests() const;
    std::vector<Message> Messages() const;
    // Takes the recorded messages away (the record starts empty again).
    std::vector<Message> TakeMessages();
    // Whether a message is also written to standard error as it is shown,
    // as a host's message box would appear to its user (on unless a caller
    // reports the messages itself); answers the previous setting.
    bool SetEcho(bool on);

    // The dialog operations themselves (the host object calls them).  An
    // answer longer than capacity bytes (with its terminator) stays for the
    // next dialog, which the plug-in runs again with room for it.
    bool Choose(const Request& request, std::string& path, size_t capacity);
    void Show(Message message);
    // The prepared item of dialogId, taken; false when there is none.
    bool TakeDialogAnswer(int32_t dialogId, int32_t& item);
    // Whether a caller has prepared an answer since the state was made, or
    // asked for the dialogs' defaults.
    bool Taken() const;
    // While on, the host takes every dialog and message of the plug-in
    // itself, without a word on standard error: a prepared answer first,
    // else the dialog's default (a save dialog's proposed file, a modal
    // dialog's default item; an open dialog is cancelled); messages are
    // kept for the caller.  Answers the previous setting.
    bool SetDefaultAnswers(bool on);
    bool DefaultAnswers() const;

private:
    mutable std::mutex fMutex;
    std::deque<std::string> fOpen, fSave;
    std::deque<std::pair<int32_t, int32_t>> fDialogAnswers;  // dialog id, item
    std::vector<Request> fRequests;
    std::vector<Message> fMessages;
    bool fEcho = true;
    bool fTaken = false;
    bool fDefaults = false;
};

// The interface object handed to the plug-in; every QueryInterface of the
// host object for it makes a new one over the host's state.
class HostDialogsObject final : public acf::IKivHostDialogs, public RefCounted {
public:
    HostDialogsObject(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<HostDialogState> state);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result ChooseFile(int32_t save, const char* title, const char* initialPath, const char* filter, char* path,
                           uint32_t capacity, uint32_t* needed) override;
    acf::Result ShowMessage(const char* title, const char* text, int32_t icon) override;
    acf::Result RunDialog(int32_t dialogId, int32_t defaultItem, int32_t* item) override;

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    std::shared_ptr<HostDialogState> fState;
};

}  // namespace ruv2host
