// User-interface services that record what the code asked for.
#pragma once
#include <string>
#include <vector>

#include "platform/UiServices.h"

// Replies are preset, not computed: ShowMessageBox returns answer and RunModalDialog returns
// dialogItem whatever the request, so a test that needs another reply sets the field before the
// call. The vectors keep call order and are not cleared between calls.
class RecordingUiServices : public kivplat::UiServices {
public:
    struct Box {
        std::string title;
        std::string text;
        kivplat::MessageIcon icon;
    };
    std::vector<Box> boxes;
    std::vector<int> dialogs;
    std::vector<std::string> documents;
    kivplat::MessageAnswer answer = kivplat::MessageAnswer::Ok;
    int dialogItem = 1;

    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& request) override {
        // Copies both texts, so a recorded box can still be checked after the request is gone.
        boxes.push_back({std::string(request.title), std::string(request.text), request.icon});
        return answer;
    }
    int RunModalDialog(int dialogId, int) override {
        dialogs.push_back(dialogId);
        return dialogItem;
    }
    bool OpenDocument(std::string_view path) override {
        documents.emplace_back(path);
        return true;
    }
};
