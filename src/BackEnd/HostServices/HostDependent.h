// Base of every object that needs the host's services while it works
// (renderers, band processes, key frames, resamplers ...).  Holds one
// pointer to the per-command Host; never owns or frees it.
#pragma once
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class Host;

class HostDependent {
public:
    HostDependent() = default;
    explicit HostDependent(Host* host) : fHost(host) {}  // null accepted here
    virtual ~HostDependent();

    // Stores the host; a null host throws 'nilP' and keeps the old one.
    virtual void SetHost(Host* host);

    Host* GetHost() const { return fHost; }

    // Horizontal scale of the current render: the frame rectangle's width
    // over the host's frame width, or the host's horizontal downsample
    // fraction when it has one.  Requires a host.
    float GetDownsampleX() const;

protected:
    // What the destructor runs: clears the host pointer.
    void Destroy();

    Host* fHost = nullptr;
};

KIV_END_DEPTH
