// The class factory and the creators of the plug-in's component objects.
//
// For every registry entry the host knows five component kinds, each with its
// own class id: 1 effect, 2 update-params, 3 overlay, 4 conform, 5 modal UI.
// The exported ACFGetClassFactory maps the class id it is asked for to its
// kind, takes that kind's creator from GetComponentCreator and hands it to
// CreateClassFactory together with the class id.  The class id becomes the
// descriptor of every object the factory makes; the driver finds the effect's
// registry entry by it.
//
// Every component object counts itself in a process-wide counter while it
// lives; CountLiveComponents reads it (ACFCanUnloadNow answers by it).
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"

KIV_BEGIN_DEPTH

// Component kinds, numbered as the registry numbers them.
enum ComponentKind : int32_t {
    kComponentEffect = 1,
    kComponentUpdateParams = 2,
    kComponentOverlay = 3,
    kComponentConform = 4,
    kComponentModalUI = 5,
};

// Makes one component object: (host, outer unknown or null, iid, class id,
// out).  Clears out first; answers the QueryInterface result for iid, or
// 0x80000002 when the object cannot be allocated, or the negative result of
// its initialisation with the host.
using ComponentCreator = acf::Result (*)(acf::IACFUnknown* host, acf::IACFUnknown* outer, const acf::UID& iid,
                                         const acf::UID& classId, void** out);

// The creator of a kind; null for a kind outside 1..5 and for a kind whose
// component this build does not serve (CreateClassFactory then refuses with
// 0x80000003).
ComponentCreator GetComponentCreator(int32_t kind);

// Makes a class factory for (creator, class id) and answers its interface iid
// in *out.  A null creator or out gives 0x80000003 (out untouched when null,
// else cleared); an unknown iid gives 0x80000004 with *out null (and the new
// factory is destroyed again); allocation failure 0x80000002.
acf::Result CreateClassFactory(ComponentCreator creator, const acf::UID& iid, const acf::UID& classId,
                               void** out);

// The number of component objects (class factories included) alive in this
// library.
int32_t CountLiveComponents();
// Counts a component object made outside the shared base (+1 made, -1 gone).
void AdjustLiveComponents(int32_t delta);

KIV_END_DEPTH
