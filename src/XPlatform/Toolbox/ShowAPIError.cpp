/*
 * Turns a system error code into a message box shown through the installed user-interface
 * services, and does nothing for code 0.
 */
#include "XPlatform/Toolbox/ShowAPIError.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/UiServices.h"

void ShowAPIError(int errorCode, const char* sourcePath, int line) {
    if (errorCode == 0) return;
    char buffer[256];
    const char* message = strerror_r(errorCode, buffer, sizeof buffer);  // GNU form: answers the text
    // The first call only measures, so a long path is not cut; a negative result leaves the text
    // empty.
    const int length = std::snprintf(nullptr, 0, "%s\n%s\n%d", message, sourcePath ? sourcePath : "", line);
    std::string text(size_t(length > 0 ? length : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, "%s\n%s\n%d", message, sourcePath ? sourcePath : "", line);
    kivplat::MessageBoxRequest request;
    request.title = "QVN API Error";
    request.text = text;
    request.icon = kivplat::MessageIcon::Information;
    kivplat::GetUiServices().ShowMessageBox(request);
}
