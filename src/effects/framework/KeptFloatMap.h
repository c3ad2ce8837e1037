// A float map an effect keeps from one frame to the next (see Kept in
// KeptEffectWorld.h): one render at a time holds it, a render that finds it
// taken gets a map of its own, a size change makes a new one.  A kept map holds
// what the last render left in it, so the caller writes every value it reads.
//
//     KeptFloatMap fHeights;                 // a member of the effect
//     KeptFloatMap::Lease heights = fHeights.Take(host, rows, columns, false);
#pragma once
#include <cstdint>
#include <memory>

#include "BackEnd/Maps/Float32Map.h"
#include "effects/framework/KeptEffectWorld.h"

KIV_BEGIN_DEPTH

class KeptFloatMap {
public:
    class Lease {
    public:
        Float32Map& Map() { return fLease.Get(); }
        // True for a map made for this lease (zeros when cleared was asked).
        bool Fresh() const { return fLease.Fresh(); }

    private:
        friend class KeptFloatMap;
        explicit Lease(Kept<Float32Map>::Lease lease) : fLease(std::move(lease)) {}
        Kept<Float32Map>::Lease fLease;
    };

    // A map of rows x columns: the kept one when it is free and of that size,
    // else a new one (zeros when cleared, else unset values).  A failed
    // allocation tells the host and throws std::bad_alloc, as Float32Map does.
    Lease Take(Host* host, int32_t rows, int32_t columns, bool cleared) {
        return Lease(fKept.Take(
            [rows, columns](const Float32Map& m) {
                return m.IsAllocated() && m.GetRows() == rows && m.GetColumns() == columns;
            },
            [host, rows, columns, cleared] { return std::make_unique<Float32Map>(host, rows, columns, cleared); }));
    }

private:
    Kept<Float32Map> fKept;
};

KIV_END_DEPTH
