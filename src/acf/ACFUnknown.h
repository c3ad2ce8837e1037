// The root of every interface of the host's component framework, and the
// class factory through which the host creates the plug-in's components.
//
// An interface is an abstract class whose virtual functions stand in the order
// of its operation numbers: operation 0 is the first entry of the virtual
// table.  Interfaces therefore declare no virtual destructor (it would take
// table entries); their destructors are protected and objects are destroyed by
// their final Release.  A slot whose operation nobody uses is kept as a
// ReservedN() entry so that the later operations keep their numbers.
// UIDs pass as const references, which the ABI passes as pointers.
#pragma once
#include "acf/ACFTypes.h"

namespace acf {

class IACFUnknown {
public:
    // operation 0: the object's interface of that id, with a reference added,
    // in *out; kENoInterface (and *out null) when the object has none.
    virtual Result QueryInterface(const UID& iid, void** out) = 0;
    // operation 1: adds a reference; answers the new count.
    virtual uint32_t AddRef() = 0;
    // operation 2: drops a reference, destroying the object at 0; answers the
    // new count.
    virtual uint32_t Release() = 0;

protected:
    ~IACFUnknown() = default;
};

class IACFClassFactory : public IACFUnknown {
public:
    // operation 3: creates one object of the factory's class.  outer is the
    // aggregating object or null; with an outer object the iid must be the
    // unknown's.
    virtual Result CreateInstance(IACFUnknown* host, IACFUnknown* outer, const UID& iid, void** out) = 0;

protected:
    ~IACFClassFactory() = default;
};

// Releases the interface held in a slot and clears the slot; nothing for an
// empty slot.
template <class T>
inline void ReleaseInterface(T*& slot) {
    if (slot) {
        T* held = slot;
        slot = nullptr;
        held->Release();
    }
}

// Holds one reference to an interface and releases it at the end of the
// scope; Out() is the slot a query fills.
template <class T>
struct Held {
    T* p = nullptr;
    Held() = default;
    explicit Held(T* object) : p(object) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { ReleaseInterface(p); }
    void** Out() { return reinterpret_cast<void**>(&p); }
};

}  // namespace acf
