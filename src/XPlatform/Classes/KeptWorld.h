// Frame-sized working worlds kept from one render to the next.
//
// A freshly allocated 1080p world is some two thousand freshly mapped pages,
// and the pass that first writes it pays for faulting them in (on many
// threads, the first thread to touch a large page clears it while the others
// wait).  A render's working world is therefore taken from a small
// process-wide store of worlds that earlier renders gave back, matched by
// size, and goes back when the render is done with it.  A kept world holds
// whatever an earlier render left in it, so only a step that writes every
// pixel of it before anything reads it may ask for one.
#pragma once
#include <cstdint>
#include <memory>

#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class PixWorld;

class KeptWorld {
public:
    // A world of width x height: with reuse, a kept one of that size where
    // the store has one, else a fresh (clear) world; without reuse always a
    // fresh world, which is not given back.  When the allocation failed,
    // HasPixels() is false.
    KeptWorld(int32_t width, int32_t height, bool reuse = true);
    // Gives a reusable world back; the store keeps the newest few and lets
    // the oldest go.
    ~KeptWorld();
    KeptWorld(const KeptWorld&) = delete;
    KeptWorld& operator=(const KeptWorld&) = delete;
    PixWorld& operator*() const { return *fWorld; }
    PixWorld* operator->() const { return fWorld.get(); }

    // How many worlds the store keeps at most.
    static constexpr size_t kKept = 4;

private:
    std::unique_ptr<PixWorld> fWorld;
    bool fReuse;
};

KIV_END_DEPTH
