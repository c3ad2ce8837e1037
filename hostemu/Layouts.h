// The layouts of one effect instance as the host shows them in its effect
// editor: the layout context handed to the update-params component with
// every change, its layout objects (controls, groups, popup items) and the
// record of what the plug-in showed and hid.
//
// Every layout starts shown.  SetShown calls are kept in order in the
// shared LayoutState, so a test can read both the final state of each layout
// and the calls that led to it.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "acf/ACFDefinitions.h"
#include "acf/AVXParameters.h"
#include "hostemu/HostObject.h"

namespace ruv2host {

class ComponentDefinitionData;
class LayoutDefinition;

// The shown state of an instance's layouts and the calls that set it.
class LayoutState {
public:
    struct Call {
        acf::UID layout;
        std::u16string name;
        bool shown;
    };
    void Record(const acf::UID& layout, const std::u16string& name, bool shown);
    bool IsHidden(const acf::UID& layout) const;
    std::vector<Call> Calls() const;
    void ClearCalls();

private:
    mutable std::mutex fMutex;
    std::map<acf::UID, bool> fHidden;
    std::vector<Call> fCalls;
};

// The attribute set of a layout object: its attributes as defined and its
// layout kind.
class LayoutAttributesObject final : public acf::IAVXAttributeSet, public RefCounted {
public:
    LayoutAttributesObject(std::shared_ptr<ObjectTracker> tracker, HostRef<LayoutDefinition> layout);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result GetAttributeInfo(const acf::UID& key, acf::UID* outType, uint32_t* outSize) override;
    acf::Result GetAttribute(const acf::UID& key, const acf::UID& type, void* buffer, uint32_t size) override;
    acf::Result Reserved6() override { return acf::kENotImplemented; }
    acf::Result Reserved7() override { return acf::kENotImplemented; }
    acf::Result Reserved8() override { return acf::kENotImplemented; }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    acf::Result Reserved10() override { return acf::kENotImplemented; }
    acf::Result Reserved11() override { return acf::kENotImplemented; }
    // 1 for the layout of a parameter (a control), 0 for a group: controls
    // take no part in group visibility.
    int32_t GetItemFlag() override;
    acf::Result Reserved13() override { return acf::kENotImplemented; }
    // kEFail for a layout defined without kind.
    acf::Result GetLayoutKind(acf::UID* out) override;

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    HostRef<LayoutDefinition> fLayout;
};

class LayoutObject final : public acf::IAVXLayoutObject, public RefCounted {
public:
    LayoutObject(std::shared_ptr<ObjectTracker> tracker, HostRef<LayoutDefinition> layout,
                 std::shared_ptr<LayoutState> state);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result GetAttributes(acf::IAVXAttributeSet** out) override;
    int32_t GetCollapsedState() override { return 0; }
    acf::Result SetCollapsedState(int32_t) override { return acf::kOk; }
    int32_t IsHidden() override;
    acf::Result SetShown(int32_t shown) override;
    acf::Result Reserved8() override { return acf::kENotImplemented; }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    acf::Result Reserved10() override { return acf::kENotImplemented; }
    acf::Result Reserved11() override { return acf::kENotImplemented; }
    acf::Result Reserved12() override { return acf::kENotImplemented; }
    acf::Result Reserved13() override { return acf::kENotImplemented; }
    acf::Result Reserved14() override { return acf::kENotImplemented; }
    acf::Result Reserved15() override { return acf::kENotImplemented; }
    acf::Result Reserved16() override { return acf::kENotImplemented; }
    acf::Result Reserved17() override { return acf::kENotImplemented; }
    acf::Result Reserved18() override { return acf::kENotImplemented; }
    acf::Result Reserved19() override { return acf::kENotImplemented; }
    int32_t GetChildCount() override;
    acf::Result GetChild(int32_t index, acf::IAVXLayoutObject** out) override;

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    // The child layouts of a group; a popup's items are its menu, not children.
    std::vector<LayoutDefinition*> Children() const;
    HostRef<LayoutDefinition> fLayout;
    std::shared_ptr<LayoutState> fState;
};

class LayoutContextObject final : public acf::IAVXLayoutContext, public RefCounted {
public:
    LayoutContextObject(std::shared_ptr<ObjectTracker> tracker, const ComponentDefinitionData& component,
                        std::shared_ptr<LayoutState> state);
    RUV2HOST_UNKNOWN_OPERATIONS
    acf::Result Reserved3() override { return acf::kENotImplemented; }
    acf::Result Reserved4() override { return acf::kENotImplemented; }
    acf::Result Reserved5() override { return acf::kENotImplemented; }
    acf::Result Reserved6() override { return acf::kENotImplemented; }
    acf::Result Reserved7() override { return acf::kENotImplemented; }
    acf::Result Reserved8() override { return acf::kENotImplemented; }
    acf::Result Reserved9() override { return acf::kENotImplemented; }
    acf::Result Reserved10() override { return acf::kENotImplemented; }
    acf::Result Reserved11() override { return acf::kENotImplemented; }
    acf::Result Reserved12() override { return acf::kENotImplemented; }
    acf::Result Reserved13() override { return acf::kENotImplemented; }
    acf::Result Reserved14() override { return acf::kENotImplemented; }
    acf::Result Reserved15() override { return acf::kENotImplemented; }
    acf::Result Reserved16() override { return acf::kENotImplemented; }
    acf::Result Reserved17() override { return acf::kENotImplemented; }
    acf::Result Reserved18() override { return acf::kENotImplemented; }
    acf::Result Reserved19() override { return acf::kENotImplemented; }
    int32_t GetItemCount() override { return int32_t(fTop.size()); }
    acf::Result GetItem(int32_t index, acf::IAVXLayoutObject** out) override;
    // kEFail when no layout of the component has the UID.
    acf::Result FindLayout(const acf::UID& layoutUid, acf::IAVXLayoutObject** out) override;

    const std::shared_ptr<LayoutState>& State() const { return fState; }

private:
    acf::Result QueryInterfaceImpl(const acf::UID& iid, void** out);
    acf::Result Hand(LayoutDefinition* layout, acf::IAVXLayoutObject** out);
    std::vector<HostRef<LayoutDefinition>> fTop;
    std::map<acf::UID, HostRef<LayoutDefinition>> fAll;
    std::shared_ptr<LayoutState> fState;
};

}  // namespace ruv2host
