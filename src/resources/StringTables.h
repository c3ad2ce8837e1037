// The two string lists that live in memory instead of the resources:
// list 420 (error, warning and status messages) and list 450 (effect display
// names, indexed by effect id).  Both are served by GetIndString.
#pragma once
#include <string_view>

constexpr int kErrorMessageList = 420;
constexpr int kEffectNameList = 450;
constexpr int kErrorMessageCount = 135;
constexpr int kEffectNameCount = 364;

// Constant-initialised, so they are valid before any load-time constructor runs.
extern const std::string_view gErrorMessages[kErrorMessageCount];
extern const std::string_view gEffectNames[kEffectNameCount];
