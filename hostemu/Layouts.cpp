/*
 * Presents the layouts of a component definition to a plug-in as interface objects made on demand.
 * The context keeps the top-level layouts in order and an index by UID that also reaches nested
 * ones; its lookups wrap a definition in a new LayoutObject, which in turn makes wrappers for its
 * children and attributes. Wrappers hold no visibility of their own: they share one LayoutState
 * keyed by layout UID, so a change made through one wrapper is seen through another wrapper of the
 * same layout.
 */
#include "hostemu/Layouts.h"

#include <cstring>

#include "hostemu/Definitions.h"

namespace ruv2host {

namespace {
// The three ids differ only in the sixth and seventh bytes of the last group, so comparisons have
// to cover the whole UID.
constexpr acf::UID kIID_LayoutContext = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x4C, 0x43, 0x54, 0x01}};
constexpr acf::UID kIID_LayoutObject = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x4C, 0x4F, 0x42, 0x01}};
constexpr acf::UID kIID_LayoutAttributes = acf::UID{0x6E1C2A40, 0x1D2B, 0x4C1E, {0x9A, 0x31, 0x4B, 0x49, 0x4C, 0x41, 0x54, 0x01}};

// Walks the tree depth first, parent before children. Popup items are collected too, so FindLayout
// can reach an item that LayoutObject::Children leaves out.
void Collect(LayoutDefinition* layout, std::map<acf::UID, HostRef<LayoutDefinition>>& all) {
    if (!layout) return;
    // emplace keeps the first layout when a UID occurs twice; the children of the later one are
    // still visited.
    all.emplace(layout->Uid(), HostRef<LayoutDefinition>(layout));
    for (const auto& child : layout->Children()) Collect(child.Get(), all);
}
}  // namespace

// ---------------------------------------------------------------- state

void LayoutState::Record(const acf::UID& layout, const std::u16string& name, bool shown) {
    // One lock covers both updates, so the map and the call log stay in step when calls come from
    // several threads.
    std::lock_guard<std::mutex> lock(fMutex);
    // The map keeps only the last setting, stored inverted, while the log also keeps calls that
    // change nothing.
    fHidden[layout] = !shown;
    fCalls.push_back(Call{layout, name, shown});
}

bool LayoutState::IsHidden(const acf::UID& layout) const {
    std::lock_guard<std::mutex> lock(fMutex);
    // A layout that was never recorded has no entry and counts as shown.
    const auto it = fHidden.find(layout);
    return it != fHidden.end() && it->second;
}

std::vector<LayoutState::Call> LayoutState::Calls() const {
    // The log is returned as a copy, so the caller can walk it without the lock while new calls
    // are recorded.
    std::lock_guard<std::mutex> lock(fMutex);
    return fCalls;
}

void LayoutState::ClearCalls() {
    // Only the log is emptied; hidden layouts stay hidden.
    std::lock_guard<std::mutex> lock(fMutex);
    fCalls.clear();
}

// ---------------------------------------------------------------- attributes

LayoutAttributesObject::LayoutAttributesObject(std::shared_ptr<ObjectTracker> tracker, HostRef<LayoutDefinition> layout)
    : RefCounted(std::move(tracker), "layout attributes"), fLayout(std::move(layout)) {}

acf::Result LayoutAttributesObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_LayoutAttributes)
        return Answer(static_cast<acf::IAVXAttributeSet*>(this), out);
    return NoInterface(out);
}

acf::Result LayoutAttributesObject::GetAttributeInfo(const acf::UID& key, acf::UID* outType, uint32_t* outSize) {
    // Both outputs are required, even by a caller that wants just one of them.
    if (!outType || !outSize) return acf::kEInvalidArg;
    if (key == acf::kAttr_Name) {  // the layout's name, UTF-16 without a terminator
        *outType = acf::kType_Text16;
        *outSize = uint32_t(fLayout->Name().size() * 2);
        return acf::kOk;
    }
    // Other keys come from the attributes stored in the definition; an unknown key fails and
    // leaves the outputs untouched.
    const TypedValue* value = fLayout->Attributes().Find(key);
    if (!value) return acf::kEFail;
    *outType = value->type;
    *outSize = uint32_t(value->bytes.size());
    return acf::kOk;
}

acf::Result LayoutAttributesObject::GetAttribute(const acf::UID& key, const acf::UID& type, void* buffer,
                                                 uint32_t size) {
    if (key == acf::kAttr_Name) {
        const std::u16string& name = fLayout->Name();
        // The name accepts a buffer larger than needed: a name of 4 characters needs 8 bytes, and
        // 10 will do. Nothing is written past the name.
        if (!buffer || type != acf::kType_Text16 || size < name.size() * 2) return acf::kEInvalidArg;
        std::memcpy(buffer, name.data(), name.size() * 2);
        return acf::kOk;
    }
    const TypedValue* value = fLayout->Attributes().Find(key);
    if (!value) return acf::kEFail;
    // Stored attributes are stricter than the name: type and size must both equal what
    // GetAttributeInfo reports, so callers ask for those first.
    if (!buffer || value->type != type || size != value->bytes.size()) return acf::kEInvalidArg;
    std::memcpy(buffer, value->bytes.data(), size);
    return acf::kOk;
}

int32_t LayoutAttributesObject::GetItemFlag() { return fLayout->Parameter() ? 1 : 0; }

acf::Result LayoutAttributesObject::GetLayoutKind(acf::UID* out) {
    if (!out) return acf::kEInvalidArg;
    if (!fLayout->HasKind()) return acf::kEFail;
    *out = fLayout->Kind();
    return acf::kOk;
}

// ---------------------------------------------------------------- layout objects

LayoutObject::LayoutObject(std::shared_ptr<ObjectTracker> tracker, HostRef<LayoutDefinition> layout,
                           std::shared_ptr<LayoutState> state)
    : RefCounted(std::move(tracker), "layout"), fLayout(std::move(layout)), fState(std::move(state)) {}

acf::Result LayoutObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_LayoutObject)
        return Answer(static_cast<acf::IAVXLayoutObject*>(this), out);
    return NoInterface(out);
}

acf::Result LayoutObject::GetAttributes(acf::IAVXAttributeSet** out) {
    if (!out) return acf::kEInvalidArg;
    // The new object takes its own reference to the definition and does not depend on this
    // wrapper.
    auto* attributes = new LayoutAttributesObject(TrackerPtr(), fLayout);
    return attributes->QueryInterface(kIID_LayoutAttributes, reinterpret_cast<void**>(out));
}

int32_t LayoutObject::IsHidden() { return fState->IsHidden(fLayout->Uid()) ? 1 : 0; }

acf::Result LayoutObject::SetShown(int32_t shown) {
    fState->Record(fLayout->Uid(), fLayout->Name(), shown != 0);
    return acf::kOk;
}

std::vector<LayoutDefinition*> LayoutObject::Children() const {
    std::vector<LayoutDefinition*> children;
    // The kind is read only after HasKind, so a child defined without a kind is kept.
    for (const auto& child : fLayout->Children())
        if (!(child->HasKind() && child->Kind() == acf::kLayout_PopupItem)) children.push_back(child.Get());
    return children;
}

// Counts the same filtered list that GetChild indexes. With children control, popup item, group
// the count is 2 and index 1 is the group.
int32_t LayoutObject::GetChildCount() { return int32_t(Children().size()); }

acf::Result LayoutObject::GetChild(int32_t index, acf::IAVXLayoutObject** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    const std::vector<LayoutDefinition*> children = Children();
    if (index < 0 || size_t(index) >= children.size()) return acf::kEInvalidArg;
    // The child gets the same state object, which lets its SetShown calls reach the common record.
    auto* child = new LayoutObject(TrackerPtr(), HostRef<LayoutDefinition>(children[size_t(index)]), fState);
    return child->QueryInterface(kIID_LayoutObject, reinterpret_cast<void**>(out));
}

// ---------------------------------------------------------------- context

LayoutContextObject::LayoutContextObject(std::shared_ptr<ObjectTracker> tracker,
                                         const ComponentDefinitionData& component, std::shared_ptr<LayoutState> state)
    : RefCounted(std::move(tracker), "layout context"), fTop(component.Layouts()), fState(std::move(state)) {
    // Relies on fTop being filled by the initialiser list before the body runs.
    for (const auto& layout : fTop) Collect(layout.Get(), fAll);
}

acf::Result LayoutContextObject::QueryInterfaceImpl(const acf::UID& iid, void** out) {
    if (iid == acf::kIID_IACFUnknown || iid == kIID_LayoutContext)
        return Answer(static_cast<acf::IAVXLayoutContext*>(this), out);
    return NoInterface(out);
}

// Makes a new wrapper on each call, so two lookups of one layout give different objects. Callers
// have already checked out for null.
acf::Result LayoutContextObject::Hand(LayoutDefinition* layout, acf::IAVXLayoutObject** out) {
    auto* object = new LayoutObject(TrackerPtr(), HostRef<LayoutDefinition>(layout), fState);
    return object->QueryInterface(kIID_LayoutObject, reinterpret_cast<void**>(out));
}

acf::Result LayoutContextObject::GetItem(int32_t index, acf::IAVXLayoutObject** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    if (index < 0 || size_t(index) >= fTop.size()) return acf::kEInvalidArg;
    return Hand(fTop[size_t(index)].Get(), out);
}

acf::Result LayoutContextObject::FindLayout(const acf::UID& layoutUid, acf::IAVXLayoutObject** out) {
    if (!out) return acf::kEInvalidArg;
    *out = nullptr;
    const auto it = fAll.find(layoutUid);
    if (it == fAll.end()) return acf::kEFail;
    return Hand(it->second.Get(), out);
}

}  // namespace ruv2host
