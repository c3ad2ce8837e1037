// A key frame that fetches a parameter's value from the host only when the
// value is first read: each registered id names the control that serves it,
// and the first read checks that control out at the shell's current time and
// lets it store its value.  Before a render hands the key frame to its bands,
// CheckoutRegisteredParams resolves every registered id, so band jobs only
// read.
#pragma once
#include <cstdint>
#include <map>

#include "BackEnd/KeyFrames/KeyFrame.h"

KIV_BEGIN_DEPTH

class FilterShell;

class KeyFrameWithLazyCheckout : public KeyFrame {
public:
    KeyFrameWithLazyCheckout(int32_t filterId, FilterShell* shell);
    ~KeyFrameWithLazyCheckout() override;

    // Records the pair unless the id is already registered.
    void RegisterLazyParam(uint32_t id, int32_t controlIndex) override;
    void CheckoutRegisteredParams() override;
    uint32_t& GetValue(uint32_t& out, uint32_t id) override;

    void AddLazyParam(uint32_t id, int32_t controlIndex) { RegisterLazyParam(id, controlIndex); }
    size_t GetLazyCount() const { return fLazy.size(); }

private:
    void Fetch(uint32_t id);

    FilterShell* fShell;
    std::map<uint32_t, int32_t> fLazy;  // id -> control index
};

KIV_END_DEPTH
