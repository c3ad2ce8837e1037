// Arbitrary-data command dispatch and the generic handle operations.
#include "shell/controls/ArbitraryDataHandler.h"

#include <cstring>

#include "shell/FilterShell.h"

// Routes one host request to the matching operation and passes that operation's result code back.
// What a value means is left to the derived classes, while the byte copy and the fixed-size
// helpers serve values that are plain blocks of bytes. The copying code locks a handle before it
// touches the bytes and unlocks it afterwards, and a new handle reaches the caller through the
// request's out pointer.
KIV_BEGIN_DEPTH

int32_t ArbitraryDataHandler::CopyData(Handle source, Handle* out, FilterShell* shell) {
    // Without a source or a shell nothing is made and *out keeps its old content.
    if (!source || !shell) return 0;
    void* src = shell->UtilLockHandle(source);
    if (!src) return kShellErrOutOfMemory;
    int32_t result = 0;
    const int32_t size = shell->UtilGetHandleSize(source);
    Handle copy = size >= 0 ? shell->UtilNewHandle(size) : nullptr;
    if (out) *out = copy;
    if (copy) {
        void* dst = shell->UtilLockHandle(copy);
        if (!dst) {
            result = kShellErrOutOfMemory;
        } else {
            // A size of 0 skips the copy, yet a new handle has still been requested for it.
            if (size > 0) std::memcpy(dst, src, size_t(size));
            shell->UtilUnlockHandle(copy);
        }
    }
    // The source stays locked from before the allocation until here, so src remains valid during
    // the copy.
    shell->UtilUnlockHandle(source);
    return result;
}

int32_t ArbitraryDataHandler::PrintSize(ArbitraryDataRequest& request) {
    request.u.print.size = 0;
    return 0;
}

int32_t ArbitraryDataHandler::HandleArbitraryData(FilterShell* shell, ArbitraryDataRequest* request) {
    if (!request) return kShellErrInternal;
    ArbitraryDataRequest& r = *request;
    switch (r.selector) {
    case kArbNew: return NewData(r.u.create.out, shell);
    case kArbDispose:
        if (shell && r.u.dispose.handle) shell->UtilDisposeHandle(r.u.dispose.handle);
        return 0;
    case kArbCopy:
        // Copying an absent value makes a default one instead, so the copy does not depend on the
        // source existing.
        if (!r.u.copy.source) return NewData(r.u.copy.out, shell);
        return CopyData(r.u.copy.source, r.u.copy.out, shell);
    case kArbFlatSize: return FlatSize(r, shell);
    case kArbFlatten: return Flatten(r, shell);
    case kArbUnflatten: return Unflatten(r, shell);
    case kArbInterpolate: {
        // The result handle is made first because Interpolate receives it through out and fills in
        // the value; if making it fails, that code is returned and no blending is tried.
        const int32_t made = NewDataForInterp(r.u.interpolate.out, shell);
        if (made != 0) return made;
        const int32_t result = Interpolate(r.u.interpolate.t, r.u.interpolate.left, r.u.interpolate.right,
                                           r.u.interpolate.out, shell);
        // A failed interpolation hands back no half-made value.
        if (result != 0 && r.u.interpolate.out && *r.u.interpolate.out && shell) {
            shell->UtilDisposeHandle(*r.u.interpolate.out);
            *r.u.interpolate.out = nullptr;
        }
        return result;
    }
    case kArbCompare: return Compare(r.u.compare.a, r.u.compare.b, r.u.compare.result, shell);
    case kArbPrintSize: return PrintSize(r);
    case kArbPrint: return Print(r);
    case kArbScan: return Scan(r);
    default: return 0;
    }
}

int32_t ArbitraryDataHandler::FixedFlatSize(ArbitraryDataRequest& request, uint32_t size) {
    if (request.u.flatSize.size) *request.u.flatSize.size = size;
    return 0;
}

int32_t ArbitraryDataHandler::FixedFlatten(ArbitraryDataRequest& request, FilterShell* shell, uint32_t size) {
    auto& f = request.u.flatten;
    // The sizes must match exactly, which keeps the memcpy below within the host's buffer.
    if (f.bufferSize != size || !f.buffer || !f.handle || !shell) return 0;
    // The handle must hold the whole value before it is copied out.
    if (shell->UtilGetHandleSize(f.handle) < int32_t(size)) return 0;
    const void* data = shell->UtilLockHandle(f.handle);
    if (!data) return kShellErrOutOfMemory;
    std::memcpy(f.buffer, data, size);
    shell->UtilUnlockHandle(f.handle);
    return 0;
}

int32_t ArbitraryDataHandler::FixedUnflatten(ArbitraryDataRequest& request, FilterShell* shell, uint32_t size) {
    auto& f = request.u.unflatten;
    // A buffer of another size (or none) holds no value of this control:
    // nothing is made, and the host learns that the data were not read.
    if (f.bufferSize != size || !f.buffer || !shell) return kShellErrInternal;
    Handle h = shell->UtilNewHandle(int32_t(size));
    if (!h) return kShellErrOutOfMemory;
    void* data = shell->UtilLockHandle(h);
    if (!data) {
        // The new handle has not been handed out yet, so it is disposed of here or it would leak.
        shell->UtilDisposeHandle(h);
        return kShellErrOutOfMemory;
    }
    std::memcpy(data, f.buffer, size);
    shell->UtilUnlockHandle(h);
    // Ownership passes to the caller through out; with nowhere to store it, the handle is released
    // again.
    if (f.out) *f.out = h;
    else shell->UtilDisposeHandle(h);
    return 0;
}

KIV_END_DEPTH
