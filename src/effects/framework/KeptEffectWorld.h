// A working world (or map) an effect keeps from one frame to the next, so
// that a frame-size scratch plane is not allocated again on every render (a
// fresh plane is zeroed by the allocator, and its pages are zeroed once more
// by the system as the render's threads first touch them).
//
//     KeptEffectWorld fLight;                // a member of the effect
//     KeptEffectWorld::Lease light = fLight.Take(width, height);
//     if (!light.World().HasPixels()) return kShellErrOutOfMemory;
//
// One render at a time holds the kept object; a render that finds it taken
// (two frames of one instance at once) gets one of its own for that frame,
// so neither sees the other's values.  A kept object holds what the last
// render left in it: the caller writes every value it reads, or clears what
// it does not write.  Lease::Fresh() tells a new object from a kept one.
// (The process-wide store of frame-size worlds that any render may draw
// on is KeptWorld, in XPlatform/Classes/KeptWorld.h.)
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "XPlatform/Classes/PixWorld.h"

KIV_BEGIN_DEPTH

// The keeping of one object of type T, whatever its size means.
template <class T>
class Kept {
public:
    class Lease {
    public:
        Lease(Lease&& other) noexcept
            : fOwner(std::exchange(other.fOwner, nullptr)), fObject(std::move(other.fObject)), fFresh(other.fFresh) {}
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (fOwner) fOwner->Return(std::move(fObject));
        }
        T& Get() { return *fObject; }
        // True for an object made for this lease.
        bool Fresh() const { return fFresh; }

    private:
        friend class Kept;
        Lease(Kept* owner, std::unique_ptr<T> object, bool fresh)
            : fOwner(owner), fObject(std::move(object)), fFresh(fresh) {}
        Kept* fOwner;  // null: an object of this lease alone
        std::unique_ptr<T> fObject;
        bool fFresh;
    };

    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    // The kept object when it is free and fits(object) says it serves, else
    // make() (a std::unique_ptr<T>): kept afterwards when the kept one was
    // free, of this lease alone when not.  When make throws, the kept slot
    // is freed (empty) before the exception goes on.
    template <class Fits, class Make>
    Lease Take(Fits fits, Make make) {
        std::unique_ptr<T> object;
        bool kept = false;
        {
            std::lock_guard<std::mutex> lock(fMutex);
            if (!fTaken) {
                fTaken = true;
                kept = true;
                object = std::move(fObject);
            }
        }
        if (object && fits(static_cast<const T&>(*object))) return Lease(this, std::move(object), false);
        object.reset();
        try {
            object = make();
        } catch (...) {
            if (kept) Return(nullptr);
            throw;
        }
        return Lease(kept ? this : nullptr, std::move(object), true);
    }

private:
    void Return(std::unique_ptr<T> object) {
        std::lock_guard<std::mutex> lock(fMutex);
        fObject = std::move(object);
        fTaken = false;
    }

    std::mutex fMutex;
    std::unique_ptr<T> fObject;
    bool fTaken = false;
};

class KeptEffectWorld {
public:
    class Lease {
    public:
        // Without pixels when the world could not be made.
        PixWorld& World() { return fLease.Get(); }
        // True for a world made for this lease (all zero).
        bool Fresh() const { return fLease.Fresh(); }

    private:
        friend class KeptEffectWorld;
        explicit Lease(Kept<PixWorld>::Lease lease) : fLease(std::move(lease)) {}
        Kept<PixWorld>::Lease fLease;
    };

    // A world of width x height: the kept one when it is free (made again
    // when its size differs), else a world of this lease alone.
    Lease Take(int32_t width, int32_t height) {
        return Lease(fKept.Take(
            [width, height](const PixWorld& w) {
                return w.HasPixels() && w.GetWidth() == width && w.GetHeight() == height;
            },
            [width, height] {
                try {
                    return std::make_unique<PixWorld>(width, height);
                } catch (...) {
                    return std::make_unique<PixWorld>();
                }
            }));
    }

private:
    Kept<PixWorld> fKept;
};

KIV_END_DEPTH
