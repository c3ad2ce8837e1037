/*
 * Lends out working worlds and takes them back through one process-wide store, whose mutex lets
 * renders on several threads share it. The constructor asks the store first and allocates only
 * when no world of exactly that size is kept. The destructor hands the world back with its pixels
 * untouched.
 */
#include "XPlatform/Classes/KeptWorld.h"

#include <mutex>
#include <vector>

#include "XPlatform/Classes/XGWorld.h"

KIV_BEGIN_DEPTH

namespace {

// The worlds given back, newest last.
class KeptWorldStore {
public:
    static KeptWorldStore& Instance() {
        // Never destroyed: a render may end while the process exits.
        static KeptWorldStore* store = new KeptWorldStore;
        return *store;
    }
    std::unique_ptr<PixWorld> Take(int32_t width, int32_t height) {
        const std::lock_guard<std::mutex> lock(fMutex);
        // The index is tested before it is decremented, so the unsigned count stops after entry 0
        // and an empty store skips the loop.
        for (size_t i = fWorlds.size(); i-- > 0;) {
            if (fWorlds[i]->GetWidth() != width || fWorlds[i]->GetHeight() != height) continue;
            std::unique_ptr<PixWorld> world = std::move(fWorlds[i]);
            fWorlds.erase(fWorlds.begin() + std::ptrdiff_t(i));
            return world;
        }
        return nullptr;
    }
    void Give(std::unique_ptr<PixWorld> world) {
        std::unique_ptr<PixWorld> oldest;  // freed after the lock is released
        const std::lock_guard<std::mutex> lock(fMutex);
        if (fWorlds.size() == KeptWorld::kKept) {
            oldest = std::move(fWorlds.front());
            fWorlds.erase(fWorlds.begin());
        }
        fWorlds.push_back(std::move(world));  // the room is reserved: no allocation
    }

private:
    KeptWorldStore() { fWorlds.reserve(KeptWorld::kKept); }
    std::mutex fMutex;
    std::vector<std::unique_ptr<PixWorld>> fWorlds;
};

}  // namespace

KeptWorld::KeptWorld(int32_t width, int32_t height, bool reuse) : fReuse(reuse) {
    if (reuse) fWorld = KeptWorldStore::Instance().Take(width, height);
    if (!fWorld) fWorld = std::make_unique<PixWorld>(width, height);
}

KeptWorld::~KeptWorld() {
    // A world without pixels is destroyed instead, so a failed allocation is not handed to a later
    // render.
    if (fReuse && fWorld->HasPixels()) KeptWorldStore::Instance().Give(std::move(fWorld));
}

KIV_END_DEPTH
