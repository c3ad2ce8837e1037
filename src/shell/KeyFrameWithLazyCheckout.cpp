/*
 * Serves parameter values on demand: GetValue and CheckoutRegisteredParams both go through Fetch,
 * which has the control registered for an id store its value in this key frame before the base
 * class reads it.
 */
#include "shell/KeyFrameWithLazyCheckout.h"

#include "shell/controls/AEControl.h"
#include "shell/AEHost.h"
#include "shell/FilterShell.h"

KIV_BEGIN_DEPTH

KeyFrameWithLazyCheckout::KeyFrameWithLazyCheckout(int32_t filterId, FilterShell* shell)
    : KeyFrame(filterId, shell ? shell->GetCurrentHost() : nullptr), fShell(shell) {}

KeyFrameWithLazyCheckout::~KeyFrameWithLazyCheckout() = default;

void KeyFrameWithLazyCheckout::RegisterLazyParam(uint32_t id, int32_t controlIndex) {
    fLazy.emplace(id, controlIndex);
}

void KeyFrameWithLazyCheckout::Fetch(uint32_t id) {
    if (HasEntry(id)) return;
    const auto it = fLazy.find(id);
    // An id that was never registered, or is registered with control index -1, is passed over
    // without an error.
    if (it == fLazy.end() || it->second == -1 || !fShell) return;
    AEControl* control = fShell->GetControl(it->second);
    if (!control) return;
    // A control that is already checked out is not checked out again; it just stores its value.
    if (!control->IsCheckedOut() && fShell->GetInData()) control->CheckoutAtTime(fShell->GetInData()->currentTime);
    control->StoreValue(this);
}

void KeyFrameWithLazyCheckout::CheckoutRegisteredParams() {
    for (const auto& [id, index] : fLazy) {
        (void)index;
        Fetch(id);
    }
}

uint32_t& KeyFrameWithLazyCheckout::GetValue(uint32_t& out, uint32_t id) {
    // While a render reads the key frame, every value was resolved before.
    if (!IsReadOnly()) Fetch(id);
    return KeyFrame::GetValue(out, id);
}

KIV_END_DEPTH
