// What the host adapter asks of the effect registry: effects by registry
// index or by the class id of a component, the class ids of the components,
// the entry count, and a few answers that hold for the whole package.
//
// The adapter reaches the registry only through this interface.  The
// installed instance forwards to the plug-in's registry; tests install their
// own small registry of test effects (ScopedHostRegistry).
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "acf/ACFUnknown.h"

KIV_BEGIN_DEPTH

class FilterShell;

class HostRegistry {
public:
    virtual ~HostRegistry() = default;
    // Fills the registry and builds its class ids through the host's UID
    // service, once per process (later calls do nothing).
    virtual void Prepare(bool sicore, acf::IACFUnknown* host) = 0;
    virtual int32_t GetFilterCount() = 0;
    // A new effect for the index (the caller owns it) and its filter id;
    // null for an index outside the registry.
    virtual FilterShell* CreateFilter(int32_t index, int32_t* filterCode) = 0;
    // A new effect for the entry whose component of that kind has the class
    // id; null when none has.
    virtual FilterShell* CreateFilterByClassId(const acf::UID& classId, int32_t kind, int32_t* filterCode) = 0;
    // The registry index of a class id of that kind; -1 when none.
    virtual int32_t GetIndexOfClassId(const acf::UID& classId, int32_t kind) = 0;
    // The class id of (index, kind); false when there is none.
    virtual bool GetClassId(int32_t index, int32_t kind, acf::UID* out) = 0;
    // The category of effects that name none of their own.
    virtual std::string GetDefaultCategory() = 0;
    // Whether Geometrics applies before the effect when the effect leaves it
    // open.
    virtual bool GeometricsPreApplyByDefault() = 0;
    // "KIV7_16bit.dll" / "KIV7_Float.dll".
    virtual std::string Get16BitLibraryName() = 0;
    virtual std::string GetFloatLibraryName() = 0;
};

// The installed registry.  Throws std::logic_error when none is installed
// (the plug-in installs its registry when it loads).
HostRegistry& GetHostRegistry();
// Installs a registry owned by the caller; null uninstalls.  Answers the
// previous one.
HostRegistry* SetHostRegistry(HostRegistry* registry);

class ScopedHostRegistry {
public:
    explicit ScopedHostRegistry(HostRegistry& registry) : fPrevious(SetHostRegistry(&registry)) {}
    ~ScopedHostRegistry() { SetHostRegistry(fPrevious); }
    ScopedHostRegistry(const ScopedHostRegistry&) = delete;
    ScopedHostRegistry& operator=(const ScopedHostRegistry&) = delete;

private:
    HostRegistry* fPrevious;
};

KIV_END_DEPTH
