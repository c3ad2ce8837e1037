/*
 * Stores parameter values in a map whose nodes come from a private pool, and keeps linked
 * parameters in step. Reads fall back to the description's default, while writes first check that
 * no render holds the key frame, then create the entry if needed and repeat the change along its
 * ring. PrepareForRender and FinishRender move the depth counter that this check reads, so they
 * must be paired.
 */
#include "BackEnd/KeyFrames/KeyFrame.h"

#include <cmath>
#include <cstddef>
#include <new>
#include <tuple>
#include <utility>

#include "XPlatform/Toolbox/LException.h"
#include "BackEnd/HostServices/Host.h"

KIV_BEGIN_DEPTH

// ---------------------------------------------------------------- node pool

namespace {
constexpr size_t kNodeAlign = alignof(std::max_align_t);
// Under AddressSanitizer every node comes from the global allocator, so that
// a use of a freed entry is still reported there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolNodes = false;
#else
constexpr bool kPoolNodes = true;
#endif
// Rounding up keeps every node in a block aligned: with an alignment of 16, 40 bytes become 48.
constexpr size_t RoundToNode(size_t bytes) { return (bytes + kNodeAlign - 1) / kNodeAlign * kNodeAlign; }
}  // namespace

// Only raw memory is released here, so the map must have destroyed its entries before the pool
// goes.
KeyFrameNodePool::~KeyFrameNodePool() {
    for (void* block : fBlocks) ::operator delete(block);
}

// Free repeats this test to tell pool nodes from global ones, so fNodeBytes must not change while
// nodes are out.
bool KeyFrameNodePool::Pooled(size_t bytes, size_t alignment) const {
    return fNodeBytes != 0 && alignment <= kNodeAlign && RoundToNode(bytes) == fNodeBytes;
}

void KeyFrameNodePool::AddBlock() {
    // Room for the pointer is reserved first, so push_back cannot throw after the block is
    // allocated and leak it.
    fBlocks.reserve(fBlocks.size() + 1);
    // operator new's memory is aligned for any object of fundamental alignment.
    auto* block = static_cast<unsigned char*>(::operator new(fNodeBytes * kNodesABlock));
    fBlocks.push_back(block);
    // Threaded last to first, so nodes are handed out in address order.
    for (size_t i = kNodesABlock; i-- > 0;) {
        auto* node = reinterpret_cast<FreeNode*>(block + i * fNodeBytes);
        node->next = fFree;
        fFree = node;
    }
}

void* KeyFrameNodePool::Allocate(size_t bytes, size_t alignment) {
    // The first suitable request fixes the node size for the life of the pool. It must be large
    // enough to hold the free-list link once the node is given back.
    if (kPoolNodes && fNodeBytes == 0 && bytes >= sizeof(FreeNode) && alignment <= kNodeAlign)
        fNodeBytes = RoundToNode(bytes);
    if (!Pooled(bytes, alignment)) return ::operator new(bytes);
    if (!fFree) AddBlock();
    FreeNode* node = fFree;
    fFree = node->next;
    return node;
}

void KeyFrameNodePool::Free(void* node, size_t bytes, size_t alignment) noexcept {
    if (!node) return;
    if (!Pooled(bytes, alignment)) {
        ::operator delete(node);
        return;
    }
    // The link overwrites the start of the dead node. The last node freed is the first one reused.
    auto* free = static_cast<FreeNode*>(node);
    free->next = fFree;
    fFree = free;
}

// ---------------------------------------------------------------- storage

KeyFrameStorage::KeyFrameStorage(int32_t filterId, Host* host) : HostDependent(host) {
    Attach(filterId);
}

KeyFrameStorage::~KeyFrameStorage() { ClearEntries(); }

void KeyFrameStorage::RequireWritable() const {
    if (IsReadOnly()) ThrowLException(kAssertErr);
}

void KeyFrameStorage::ClearEntries() { fEntries.clear(); }

bool KeyFrameStorage::HasEntry(uint32_t id) const { return fEntries.count(id) != 0; }

const KeyFrameEntry* KeyFrameStorage::FindEntry(uint32_t id) const {
    auto it = fEntries.find(id);
    return it == fEntries.end() ? nullptr : &it->second;
}

KeyFrameEntry* KeyFrameStorage::FindMutableEntry(uint32_t id) {
    auto it = fEntries.find(id);
    return it == fEntries.end() ? nullptr : &it->second;
}

KeyFrameEntry& KeyFrameStorage::GetEntry(uint32_t id) {
    // The search also yields the insertion hint, so a new entry needs no second search.
    auto it = fEntries.lower_bound(id);
    if (it != fEntries.end() && it->first == id) return it->second;
    // Checked only when an entry has to be made; finding an existing one is allowed during a
    // render.
    RequireWritable();
    return fEntries
        .emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple(GetFilterId()))
        ->second;
}

void KeyFrameStorage::SetEntry(uint32_t id, const KeyFrameEntry& entry) {
    RequireWritable();
    KeyFrameEntry& e = GetEntry(id);
    e.extra0 = entry.extra0;
    e.extra1 = entry.extra1;
    e.extra2 = entry.extra2;
    e.extra3 = entry.extra3;
    e.extra4 = entry.extra4;
    e.extra5 = entry.extra5;
    e.flagsWord = entry.flagsWord;
    e.stateWord = entry.stateWord;
    e.paramId = entry.paramId;
    e.valueBits = entry.valueBits;
}

void KeyFrameStorage::RemoveEntry(uint32_t id) {
    auto it = fEntries.find(id);
    if (it == fEntries.end()) return;
    // Removing an absent id has already returned, so it does not throw even while read-only.
    RequireWritable();
    fEntries.erase(it);
}

void KeyFrameStorage::SetParamFlags(uint32_t id, int16_t flags) {
    RequireWritable();
    // One search finds the entry or where a new one goes.
    const auto at = fEntries.lower_bound(id);
    KeyFrameEntry* entry = at != fEntries.end() && at->first == id ? &at->second : nullptr;
    if (flags == 0) {
        if (!entry) return;
        // The state is read before the entry goes. RemoveEntry itself does not follow the ring, so
        // partners are removed one by one here.
        if (entry->stateWord != 0)
            ForEachLinkedId(id, [this](uint32_t other) { RemoveEntry(other); });
        RemoveEntry(id);
        return;
    }
    if (!entry) {
        // A new entry takes every word of its description (as SetEntry of a
        // bound blank entry would give it).
        entry = &fEntries
                     .emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(id),
                                   std::forward_as_tuple(GetFilterId()))
                     ->second;
        BindParamDescription(*entry, GetFilterId(), id, flags);
        if (entry->stateWord != 0) {
            // A new id joins partners that are already unlinked, unlinked.
            ForEachLinkedId(id, [&](uint32_t other) {
                const KeyFrameEntry* partner = FindEntry(other);
                if (partner && partner->stateWord == 0) {
                    entry->flagsWord = flags;
                    entry->stateWord = 0;
                    return false;
                }
                return true;
            });
        }
    }
    entry->flagsWord = flags;
    if (entry->stateWord != 0) {
        // Partners without an entry are created here, so setting flags on a linked entry fills in
        // its ring. SetParamState and SetValue only update partners that exist.
        ForEachLinkedId(id, [&](uint32_t other) {
            KeyFrameEntry* partner = FindMutableEntry(other);
            if (!partner) {
                partner = &GetEntry(other);
                BindParamDescription(*partner, GetFilterId(), other, flags);
            }
            partner->flagsWord = flags;
        });
    }
}

void KeyFrameStorage::SetParamState(uint32_t id, int16_t state) {
    KeyFrameEntry* entry = FindMutableEntry(id);
    if (!entry) return;
    RequireWritable();
    entry->stateWord = state;
    // The ring is walked whatever the new state is, so unlinking reaches the partners too. Copying
    // the value as well makes newly linked partners agree with this entry at once.
    ForEachLinkedId(id, [&](uint32_t other) {
        if (KeyFrameEntry* partner = FindMutableEntry(other)) {
            partner->stateWord = state;
            partner->flagsWord = entry->flagsWord;
            partner->valueBits = entry->valueBits;
        }
    });
}

// ---------------------------------------------------------------- key frame

KeyFrame::KeyFrame(int32_t filterId, Host* host) : KeyFrameStorage(filterId, host) {}

KeyFrame::~KeyFrame() = default;

void KeyFrame::SetTime(float t) {
    RequireWritable();
    if (!(t >= 0.0f)) t = 0.0f;  // also NaN
    if (t > 1.0f) t = 1.0f;
    int32_t rate = fHost ? fHost->GetFrameRateValue() : 30;
    // A rate of zero or less would spoil the division below, so it is replaced by the default.
    if (rate <= 0) rate = 30;
    // At rate 30, 0.51 becomes 15.3 frames, then frame 15, and fTime is 0.5.
    const double k = std::floor(double(rate) * double(t) + 0.5);
    fTime = static_cast<float>(k) / static_cast<float>(rate);
}

void KeyFrame::RegisterLazyParam(uint32_t, int32_t) {}

void KeyFrame::CheckoutRegisteredParams() {}

// An absent id is answered without creating an entry, which keeps this a pure read while a render
// runs.
uint32_t& KeyFrame::GetValue(uint32_t& out, uint32_t id) {
    if (const KeyFrameEntry* entry = FindEntry(id))
        out = entry->valueBits;
    else
        out = GetDefaultBits(id);
    return out;
}

void KeyFrame::SetValue(uint32_t id, uint32_t word) {
    RequireWritable();
    KeyFrameEntry* entry = FindMutableEntry(id);
    if (!entry) {
        const auto flags = static_cast<int16_t>(
            fHost ? static_cast<uint16_t>(fHost->GetNewEntryFlags() & 0xFFFF) : kDefaultEntryFlags);
        // Zero flags would make SetParamFlags remove rather than create, leaving no entry to write
        // to, so the value is dropped.
        if (flags == 0) return;
        SetParamFlags(id, flags);
        entry = FindMutableEntry(id);
    }
    entry->valueBits = word;
    // If SetParamFlags has just created a linked entry, its partners exist by now and receive the
    // value too.
    if (entry->stateWord != 0) {
        ForEachLinkedId(id, [&](uint32_t other) {
            if (KeyFrameEntry* partner = FindMutableEntry(other)) partner->valueBits = word;
        });
    }
}

// The id's own entry decides first, then an existing partner in its ring, and last the link state
// from the description.
bool KeyFrame::GetParamState(uint32_t id) {
    if (const KeyFrameEntry* entry = FindEntry(id)) return entry->stateWord != 0;
    bool found = false, state = false;
    ForEachLinkedId(id, [&](uint32_t other) {
        if (const KeyFrameEntry* partner = FindEntry(other)) {
            found = true;
            state = partner->stateWord != 0;
            return false;
        }
        return true;
    });
    if (found) return state;
    return GetLinkState(id) != 0;
}

void KeyFrame::Reset(float time) {
    // ClearEntries has no check of its own; without this one, SetTime would throw only after the
    // entries were gone.
    RequireWritable();
    ClearEntries();
    SetTime(time);
}

void KeyFrame::LerpValue(uint32_t id, float target, float t) {
    uint32_t word = 0;
    const float v = ParamBitsFloat(GetValue(word, id));
    // From 10 towards 20 with t at 0.25 this stores 12.5. t is not clamped, so values outside 0 to
    // 1 extrapolate. An unwritten id starts from its default.
    SetValue(id, ParamFloatBits(v + (target - v) * t));
}

void KeyFrame::PrepareForRender() {
    // Values are fetched before the depth rises, because storing them afterwards would throw.
    // Nested calls find a non-zero depth and do not fetch again.
    if (fRenderDepth == 0) CheckoutRegisteredParams();
    ++fRenderDepth;
}

void KeyFrame::FinishRender() {
    // Writing is allowed again once the outermost call brings the depth to zero; a surplus call is
    // ignored, so the depth cannot go negative.
    if (fRenderDepth > 0) --fRenderDepth;
}

KIV_END_DEPTH
