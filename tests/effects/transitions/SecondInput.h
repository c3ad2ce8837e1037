// The host's second input of a transition under test: the incoming clip,
// handed to the effect through its host services.
#pragma once

#include "effects/framework/EffectHarness.h"

KIV_BEGIN_DEPTH

struct SecondInput {
    PixWorld* world = nullptr;
    HostServiceTable services;
    void Attach(FilterShell& shell) {
        services.secondInput = [](void* driver) { return static_cast<SecondInput*>(driver)->world; };
        services.twoInputs = [](void*) { return true; };
        shell.SetHostServices(&services, this);
    }
};

KIV_END_DEPTH
