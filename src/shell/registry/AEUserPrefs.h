// The registry's application-preferences object.  The registry builds it
// first and destroys it last; it holds no preferences of its own (the yes/no
// preferences live in their XML files, shell/tables/UserPrefs.h), and nothing
// asks it anything.
#pragma once

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class AEUserPrefs {
public:
    AEUserPrefs() = default;
    ~AEUserPrefs() = default;
    AEUserPrefs(const AEUserPrefs&) = delete;
    AEUserPrefs& operator=(const AEUserPrefs&) = delete;
};

KIV_END_DEPTH
