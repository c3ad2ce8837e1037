/*
 * Checks the interface through which code shows messages, dialogs and file choosers, and how it is
 * swapped. GetUiServices returns the current implementation: a headless one that logs to stderr
 * and answers with the caller's defaults, unless a ScopedUiServices has installed another. Scopes
 * nest, and the end of one brings back the services that were current before it.
 */
#include <gtest/gtest.h>

#include "XPlatform/Toolbox/RecordingUiServices.h"
#include "platform/UiServices.h"

using namespace kivplat;

TEST(UiServices, HeadlessLogsAndAnswersDefaults) {
    UiServices& headless = GetUiServices();
    testing::internal::CaptureStderr();
    MessageBoxRequest request;
    request.title = "Title";
    request.text = "Body text";
    request.icon = MessageIcon::Warning;
    request.buttons = MessageButtons::YesNo;
    request.defaultAnswer = MessageAnswer::No;
    EXPECT_EQ(headless.ShowMessageBox(request), MessageAnswer::No);
    EXPECT_EQ(headless.RunModalDialog(105, 2), 2);
    // Nothing can be opened without a user interface, so the answer is false, though the path is
    // still logged.
    EXPECT_FALSE(headless.OpenDocument("/tmp/help.pdf"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[Title] Body text"), std::string::npos) << log;
    EXPECT_NE(log.find("warning"), std::string::npos) << log;
    EXPECT_NE(log.find("dialog 105"), std::string::npos) << log;
    EXPECT_NE(log.find("/tmp/help.pdf"), std::string::npos) << log;

    FileDialogRequest files;
    files.title = "Open";
    // An empty string means no file was chosen.
    EXPECT_EQ(headless.ChooseOpenFile(files), "");
    EXPECT_EQ(headless.ChooseSaveFile(files), "");
    EXPECT_EQ(headless.ChooseFolder(files), "");
    // A save dialog answers the file it proposes; a folder alone proposes none.
    files.initialPath = "/tmp/presets/";
    EXPECT_EQ(headless.ChooseSaveFile(files), "");
    files.initialPath = "/tmp/presets/Glow.qsp";
    testing::internal::CaptureStderr();
    EXPECT_EQ(headless.ChooseSaveFile(files), "/tmp/presets/Glow.qsp");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Glow.qsp"), std::string::npos);
    // The proposed path counts for saving alone; an open dialog still chooses nothing.
    EXPECT_EQ(headless.ChooseOpenFile(files), "");
}

TEST(UiServices, InstalledServicesReplaceTheHeadlessOnesForTheirScope) {
    UiServices* const headless = &GetUiServices();
    RecordingUiServices outer;
    {
        ScopedUiServices outerScope(outer);
        EXPECT_EQ(&GetUiServices(), &outer);
        RecordingUiServices inner;
        // Differs from the default 1 passed below, so the answer 7 can come only from the inner
        // recorder.
        inner.dialogItem = 7;
        {
            ScopedUiServices innerScope(inner);
            EXPECT_EQ(GetUiServices().RunModalDialog(108, 1), 7);
        }
        EXPECT_EQ(&GetUiServices(), &outer);
        EXPECT_TRUE(GetUiServices().OpenDocument("manual.pdf"));
        EXPECT_EQ(inner.dialogs, std::vector<int>{108});
    }
    // The document was opened after the inner scope ended, so it must be recorded by the outer
    // services.
    EXPECT_EQ(outer.documents, std::vector<std::string>{"manual.pdf"});
    EXPECT_EQ(&GetUiServices(), headless);
}
