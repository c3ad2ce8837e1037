// A working world an effect keeps from one frame to the next, so that a
// frame-size scratch world is not allocated again on every render (a fresh
// world is zeroed by the allocator, and its pages are zeroed once more by the
// system as the render's threads first touch them).
//
//     KeptWorld fLight;                      // a member of the effect
//     KeptWorld::Lease light = fLight.Take(width, height);
//     if (!light.World().HasPixels()) return kShellErrOutOfMemory;
//
// One render at a time holds the kept world; a render that finds it taken
// (two frames of one instance at once) gets a world of its own for that
// frame, so neither sees the other's pixels.  A kept world holds what the
// last render left in it: the caller writes every pixel it reads, or clears
// what it does not write.  Lease::Fresh() tells a zeroed new world from a
// kept one.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH

class KeptWorld {
public:
    class Lease {
    public:
        Lease(Lease&& other) noexcept
            : fOwner(std::exchange(other.fOwner, nullptr)), fWorld(std::move(other.fWorld)), fFresh(other.fFresh) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (fOwner) fOwner->Return(std::move(fWorld));
        }
        // Without pixels when the world could not be made.
        PixWorld& World() { return *fWorld; }
        // True for a world made for this lease (all zero).
        bool Fresh() const { return fFresh; }

    private:
        friend class KeptWorld;
        Lease(KeptWorld* owner, std::unique_ptr<PixWorld> world, bool fresh)
            : fOwner(owner), fWorld(std::move(world)), fFresh(fresh) {}
        KeptWorld* fOwner;  // null: a world of this lease alone
        std::unique_ptr<PixWorld> fWorld;
        bool fFresh;
    };

    KeptWorld() = default;
    KeptWorld(const KeptWorld&) = delete;
    KeptWorld& operator=(const KeptWorld&) = delete;

    // A world of width x height: the kept one when it is free (made again
    // when its size differs), else a world of this lease alone.
    Lease Take(int32_t width, int32_t height) {
        std::unique_ptr<PixWorld> world;
        bool kept = false;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            if (!fTaken) {
                fTaken = true;
                kept = true;
                world = std::move(fWorld);
            }
        }
        bool fresh = true;
        if (world && world->HasPixels() && world->GetWidth() == width && world->GetHeight() == height) {
            fresh = false;
        } else {
            world.reset();
            try {
                world = std::make_unique<PixWorld>(width, height);
            } catch (...) {
                world = std::make_unique<PixWorld>();
            }
        }
        return Lease(kept ? this : nullptr, std::move(world), fresh);
    }

private:
    void Return(std::unique_ptr<PixWorld> world) {
        std::lock_guard<std::mutex> lock(fMutex);
        // A world without pixels is not worth keeping.
        if (world && world->HasPixels()) fWorld = std::move(world);
        fTaken = false;
    }

    std::mutex fMutex;
    std::unique_ptr<PixWorld> fWorld;
    bool fTaken = false;
};

KIV_END_DEPTH
