// The host's dialogs as the plug-in reaches them: the emulated host answers
// file choosers with the paths it was given, one per dialog, cancels the
// rest and keeps the messages; the plug-in's services forward to it while
// installed and fall back to the previous services afterwards.
#include <gtest/gtest.h>

#include <string>

#include "acf/ACFIds.h"
#include "acf/HostDialogs.h"
#include "host/HostDialogServices.h"
#include "hostemu/Host.h"
#include "platform/UiServices.h"

namespace HostEmuDialogsTests {
using namespace ruv2host;

namespace {

class RecordingUi : public kivplat::UiServices {
public:
    std::string ChooseOpenFile(const kivplat::FileDialogRequest&) override { return "fallback-open"; }
    kivplat::MessageAnswer ShowMessageBox(const kivplat::MessageBoxRequest& request) override {
        messages.emplace_back(request.text);
        return kivplat::MessageAnswer::Ok;
    }
    std::vector<std::string> messages;
};

TEST(HostEmuDialogs, FileDialogsTakeThePreparedAnswersInOrder) {
    Host host;
    host.Dialogs().SetEcho(false);
    RecordingUi previous;
    kivplat::ScopedUiServices installed(previous);
    const std::string longPath = "/tmp/" + std::string(5000, 'a') + ".txt";
    host.Dialogs().AnswerNextSave("/tmp/first.txt");
    host.Dialogs().AnswerNextSave(longPath);
    {
        ScopedHostDialogs dialogs(host.Unknown());
        ASSERT_TRUE(dialogs.Installed());
        kivplat::FileDialogRequest request;
        request.title = "Save";
        request.initialPath = "/presets/Current.txt";
        request.filter = "Tracker Data (*.txt)|*.txt||";
        kivplat::UiServices& ui = kivplat::GetUiServices();
        EXPECT_EQ(ui.ChooseSaveFile(request), "/tmp/first.txt");
        // Longer than the plug-in's first buffer: asked again with its size.
        EXPECT_EQ(ui.ChooseSaveFile(request), longPath);
        // No answer left: the user cancelled.
        EXPECT_EQ(ui.ChooseSaveFile(request), "");
        EXPECT_EQ(ui.ChooseOpenFile(request), "");
        kivplat::MessageBoxRequest box;
        box.title = "Kivara Error";
        box.text = "There is currently no tracked motion path to export.";
        box.icon = kivplat::MessageIcon::Error;
        ui.ShowMessageBox(box);
    }
    const auto requests = host.Dialogs().Requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_TRUE(requests[0].save);
    EXPECT_EQ(requests[0].initialPath, "/presets/Current.txt");
    EXPECT_EQ(requests[0].filter, "Tracker Data (*.txt)|*.txt||");
    EXPECT_FALSE(requests.back().save);
    const auto messages = host.Dialogs().TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "There is currently no tracked motion path to export.");
    EXPECT_EQ(messages[0].icon, acf::kDialogIconError);
    EXPECT_TRUE(host.Dialogs().Messages().empty());
    // Out of scope the plug-in's own services are back.
    kivplat::FileDialogRequest request;
    EXPECT_EQ(kivplat::GetUiServices().ChooseOpenFile(request), "fallback-open");
    EXPECT_TRUE(previous.messages.empty());
    EXPECT_TRUE(host.LeakReport().empty()) << host.LeakReport();
}

TEST(HostEmuDialogs, ABufferTooSmallGetsTheSizeAndNoBytes) {
    Host host;
    acf::Held<acf::IKivHostDialogs> dialogs;
    ASSERT_EQ(host.Unknown()->QueryInterface(acf::kIID_KivHostDialogs, dialogs.Out()), acf::kOk);
    host.Dialogs().AnswerNextOpen("/tmp/track.txt");
    char small[8] = "unset";
    uint32_t needed = 0;
    EXPECT_EQ(dialogs.p->ChooseFile(0, "Open", "", "", small, sizeof small, &needed), acf::kEInvalidArg);
    EXPECT_EQ(needed, 15u);
    EXPECT_STREQ(small, "unset");
    // The answer waits for the call with room for it.
    char room[32] = {};
    EXPECT_EQ(dialogs.p->ChooseFile(0, "Open", "", "", room, sizeof room, &needed), acf::kOk);
    EXPECT_STREQ(room, "/tmp/track.txt");
    EXPECT_EQ(dialogs.p->ChooseFile(0, "Open", "", "", room, sizeof room, &needed), acf::kEFail);
    EXPECT_EQ(dialogs.p->ChooseFile(2, "Open", "", "", small, sizeof small, &needed), acf::kEInvalidArg);
    EXPECT_EQ(dialogs.p->ChooseFile(0, "Open", "", "", nullptr, 0, &needed), acf::kEInvalidArg);
}

// A modal dialog takes the item prepared for its id, once; a dialog without
// one is the plug-in's own, and a prepared answer does not make the host
// take the file dialogs.
TEST(HostEmuDialogs, ModalDialogsTakeTheItemPreparedForThem) {
    Host host;
    host.Dialogs().SetEcho(false);
    RecordingUi previous;
    kivplat::ScopedUiServices installed(previous);
    host.Dialogs().AnswerNextDialog(105, 3000);
    host.Dialogs().AnswerNextDialog(106, 3101);
    host.Dialogs().AnswerNextDialog(105, 1);
    {
        ScopedHostDialogs dialogs(host.Unknown());
        ASSERT_TRUE(dialogs.Installed());
        kivplat::UiServices& ui = kivplat::GetUiServices();
        EXPECT_EQ(ui.RunModalDialog(105, 3001), 3000);
        EXPECT_EQ(ui.RunModalDialog(105, 3001), 1);
        EXPECT_EQ(ui.RunModalDialog(105, 3001), 3001);  // none left: the plug-in's own default
        EXPECT_EQ(ui.RunModalDialog(107, 2), 2);
        kivplat::FileDialogRequest request;
        EXPECT_EQ(ui.ChooseOpenFile(request), "fallback-open");
        host.Dialogs().ClearAnswers();
        EXPECT_EQ(ui.RunModalDialog(106, 1), 1);
    }
    {
        acf::Held<acf::IKivHostDialogs> dialogs;
        ASSERT_EQ(host.Unknown()->QueryInterface(acf::kIID_KivHostDialogs, dialogs.Out()), acf::kOk);
        EXPECT_EQ(dialogs.p->RunDialog(105, 3001, nullptr), acf::kEInvalidArg);
    }
    EXPECT_TRUE(host.LeakReport().empty()) << host.LeakReport();
}

}  // namespace
}  // namespace HostEmuDialogsTests
