#pragma once

// Shows an information box titled "QVN API Error" with the system's message
// for the error code, the source path and the line; nothing for code 0.
void ShowAPIError(int errorCode, const char* sourcePath, int line);
