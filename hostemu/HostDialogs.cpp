/*
 * Answers a plug-in's file choosers, modal dialogs and messages from queues the host's caller
 * fills beforehand, and records the file requests and messages. HostDialogsObject checks arguments
 * and turns outcomes into result codes; the queues, records and switches live in the
 * HostDialogState it shares. Each state method locks the state's mutex itself, and as that mutex
 * is not recursive, none may call another while holding it. Answers must be queued before the
 * plug-in asks, since no call waits for one.
 */
#include "hostemu/HostDialogs.h"

#include <cstdio>
#include <cstring>

#include "acf/ACFIds.h"

namespace ruv2host {

void HostDialogState::AnswerNextOpen(std::string path) {
    std::lock_guard<std::mutex> lock(fMutex);
    fOpen.push_back(std::move(path));
    fTaken = true;
}

void HostDialogState::AnswerNextSave(std::string path) {
    std::lock_guard<std::mutex> lock(fMutex);
    fSave.push_back(std::move(path));
    fTaken = true;
}

void HostDialogState::AnswerNextDialog(int32_t dialogId, int32_t item) {
    std::lock_guard<std::mutex> lock(fMutex);
    // fTaken stays as it is: RunDialog looks for this answer without asking Taken(), so preparing
    // one does not make the host take file choosers or messages.
    fDialogAnswers.emplace_back(dialogId, item);
}

bool HostDialogState::TakeDialogAnswer(int32_t dialogId, int32_t& item) {
    std::lock_guard<std::mutex> lock(fMutex);
    // Takes the oldest answer for this id and leaves those of other ids in place. With (105,
    // 3000), (7, 1), (105, 3001) queued, asking for 105 gives 3000, then 3001.
    for (auto it = fDialogAnswers.begin(); it != fDialogAnswers.end(); ++it)
        if (it->first == dialogId) {
            item = it->second;
            fDialogAnswers.erase(it);
            return true;
        }
    return false;
}

bool HostDialogState::Taken() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fTaken || fDefaults;
}

bool HostDialogState::SetDefaultAnswers(bool on) {
    std::lock_guard<std::mutex> lock(fMutex);
    const bool previous = fDefaults;
    fDefaults = on;
    return previous;
}

bool HostDialogState::DefaultAnswers() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fDefaults;
}

// fTaken is kept, so once a file answer has been queued, an open dialog after this call is
// cancelled instead of answering kENotImplemented.
void HostDialogState::ClearAnswers() {
    std::lock_guard<std::mutex> lock(fMutex);
    fOpen.clear();
    fSave.clear();
    fDialogAnswers.clear();
}

std::vector<HostDialogState::Request> HostDialogState::Requests() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fRequests;
}

std::vector<HostDialogState::Message> HostDialogState::Messages() const {
    std::lock_guard<std::mutex> lock(fMutex);
    return fMessages;
}

std::vector<HostDialogState::Message> HostDialogState::TakeMessages() {
    std::lock_guard<std::mutex> lock(fMutex);
    std::vector<Message> taken;
    taken.swap(fMessages);
    return taken;
}

bool HostDialogState::Choose(const Request& request, std::string& path, size_t capacity) {
    std::lock_guard<std::mutex> lock(fMutex);
    // Recorded before an answer is looked for, so cancelled requests are listed too, and one
    // repeated with a larger buffer is listed twice.
    fRequests.push_back(request);
    std::deque<std::string>& answers = request.save ? fSave : fOpen;
    // Applies only when no answer is queued. A proposal that is empty or ends in a slash names no
    // file, so that dialog is cancelled.
    if (answers.empty() && fDefaults && request.save && !request.initialPath.empty() &&
        request.initialPath.back() != '/') {
        // The file the dialog proposes, as its user would take it.
        path = request.initialPath;
        return true;
    }
    if (answers.empty()) return false;
    path = answers.front();
    // The 1 is for the terminator: an 8-character path needs capacity 9. With 8 it stays queued
    // and the call still returns true, so that ChooseFile can report the size.
    if (path.size() + 1 <= capacity) answers.pop_front();
    // An empty path in the queue stands for a cancelled dialog.
    return !path.empty();
}

bool HostDialogState::SetEcho(bool on) {
    std::lock_guard<std::mutex> lock(fMutex);
    const bool previous = fEcho;
    fEcho = on;
    return previous;
}

void HostDialogState::Show(Message message) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (fEcho) {
        static const char* const kIcons[] = {"message", "information", "warning", "error", "question"};
        const char* icon = message.icon >= 0 && message.icon <= 4 ? kIcons[message.icon] : "message";
        std::fprintf(stderr, "kiv %s: [%s] %s\n", icon, message.title.c_str(), message.text.c_str());
        std::fflush(stderr);
    }
    fMessages.push_back(std::move(message));
}

HostDialogsObject::HostDialogsObject(std::shared_ptr<ObjectTracker> tracker, std::shared_ptr<HostDialogState> state)
    : RefCounted(std::move(tracker), "host dialogs"), fState(std::move(state)) {}

acf::Result HostDialogsObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == acf::kIID_KivHostDialogs)
        return Answer(static_cast<acf::IKivHostDialogs*>(this), out);
    return NoInterface(out);
}

acf::Result HostDialogsObject::ChooseFile(int32_t save, const char* title, const char* initialPath,
                                          const char* filter, char* path, uint32_t capacity, uint32_t* needed) {
    if (!path || !needed || (save != 0 && save != 1)) return acf::kEInvalidArg;
    if (!fState->Taken()) return acf::kENotImplemented;
    HostDialogState::Request request;
    request.save = save == 1;
    request.title = title ? title : "";
    request.initialPath = initialPath ? initialPath : "";
    request.filter = filter ? filter : "";
    std::string chosen;
    if (!fState->Choose(request, chosen, capacity)) {
        *needed = 0;
        return acf::kEFail;
    }
    *needed = uint32_t(chosen.size() + 1);
    // The path buffer is left untouched here and needed already holds the full size, which tells
    // this case from a cancel, where needed is 0.
    if (chosen.size() + 1 > capacity) return acf::kEInvalidArg;
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return acf::kOk;
}

acf::Result HostDialogsObject::ShowMessage(const char* title, const char* text, int32_t icon) {
    if (!fState->Taken()) return acf::kENotImplemented;
    fState->Show({title ? title : "", text ? text : "", icon});
    return acf::kOk;
}

acf::Result HostDialogsObject::RunDialog(int32_t dialogId, int32_t defaultItem, int32_t* item) {
    if (!item) return acf::kEInvalidArg;
    if (fState->TakeDialogAnswer(dialogId, *item)) return acf::kOk;
    if (!fState->DefaultAnswers()) return acf::kENotImplemented;
    *item = defaultItem;
    return acf::kOk;
}

}  // namespace ruv2host
