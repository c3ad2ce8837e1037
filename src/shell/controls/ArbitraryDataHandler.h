// Arbitrary-data parameters.
//
// A custom control whose value is a block of bytes in a host handle (host
// parameter type 11) answers the host's arbitrary-data command (create,
// dispose, copy, flat size, flatten, unflatten, interpolate, compare, print
// size, print, scan) through its ArbitraryDataHandler part.  Handles are
// made, locked and unlocked through the shell's handle utilities.  The
// handler never throws; out-of-memory cases answer 4.
#pragma once
#include <cstdint>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/AERecords.h"

KIV_BEGIN_DEPTH

class FilterShell;
class Stream;
namespace XML {
class DocumentWriter;
}

// Selectors of the arbitrary-data command.
enum : int32_t {
    kArbNew = 0,
    kArbDispose = 1,
    kArbCopy = 2,
    kArbFlatSize = 3,
    kArbFlatten = 4,
    kArbUnflatten = 5,
    kArbInterpolate = 6,
    kArbCompare = 7,
    kArbPrintSize = 8,
    kArbPrint = 9,
    kArbScan = 10,
};

// Compare results.
enum : int32_t { kArbCompareEqual = 0, kArbCompareNotEqual = 3 };

// The record of the arbitrary-data command (the extra record of command 22).
// The 16-bit host index of the parameter stands in the third and fourth
// bytes, where the dispatcher of command 22 reads it.
struct ArbitraryDataRequest {
    int16_t selector = 0;
    int16_t paramIndex = 0;  // host index of the parameter
    int32_t reserved = 0;
    void* refcon = nullptr;
    union U {
        struct { Handle* out; } create;
        struct { Handle handle; } dispose;
        struct { Handle source; Handle* out; } copy;
        struct { Handle handle; uint32_t* size; } flatSize;
        struct { Handle handle; uint32_t bufferSize; void* buffer; } flatten;
        struct { uint32_t bufferSize; const void* buffer; Handle* out; } unflatten;
        struct { Handle left; Handle right; double t; Handle* out; } interpolate;
        struct { Handle a; Handle b; int32_t* result; } compare;
        struct { Handle handle; void* data; uint32_t size; } print;
    } u{};
};

class ArbitraryDataHandler {
public:
    ArbitraryDataHandler() = default;
    ArbitraryDataHandler(const ArbitraryDataHandler&) = delete;
    ArbitraryDataHandler& operator=(const ArbitraryDataHandler&) = delete;

    // ---- virtual operations, in slot order ----
    virtual ~ArbitraryDataHandler() = default;
    virtual int32_t SetupParam(int32_t filterId) = 0;
    // A handle of the control's data size holding its default value.
    virtual int32_t NewData(Handle* out, FilterShell* shell) = 0;
    virtual int32_t NewDataForInterp(Handle* out, FilterShell* shell) { return NewData(out, shell); }
    // Generic byte copy of any handle.
    virtual int32_t CopyData(Handle source, Handle* out, FilterShell* shell);
    virtual int32_t FlatSize(ArbitraryDataRequest& request, FilterShell* shell) = 0;
    virtual int32_t Flatten(ArbitraryDataRequest& request, FilterShell* shell) = 0;
    virtual int32_t Unflatten(ArbitraryDataRequest& request, FilterShell* shell) = 0;
    virtual int32_t Interpolate(double t, Handle left, Handle right, Handle* out, FilterShell* shell) = 0;
    virtual int32_t Compare(Handle a, Handle b, int32_t* result, FilterShell* shell) = 0;
    virtual void WriteStream(Stream& stream) { (void)stream; }
    // Writes the value as XML; true when written.  The base has no XML form.
    virtual bool WriteXML(XML::DocumentWriter& writer) { (void)writer; return false; }
    virtual void ReadStream(Stream& stream) { (void)stream; }
    // A curve table read from a preset's "freehandCurve" element (count
    // values); true when the value took it.  The base has no curve.
    virtual bool ReadCurveTable(const float* values, int32_t count) {
        (void)values;
        (void)count;
        return false;
    }
    virtual int32_t PrintSize(ArbitraryDataRequest& request);
    virtual int32_t Print(ArbitraryDataRequest& request) { (void)request; return 0; }
    virtual int32_t Scan(ArbitraryDataRequest& request) { (void)request; return 0; }

    // Dispatches one arbitrary-data command on its selector and answers the
    // operation's result (0 for an unknown selector).
    int32_t HandleArbitraryData(FilterShell* shell, ArbitraryDataRequest* request);

protected:
    // The fixed-size rule of flat size, flatten and unflatten: a buffer of
    // any other size is left alone and 0 is answered.
    int32_t FixedFlatSize(ArbitraryDataRequest& request, uint32_t size);
    int32_t FixedFlatten(ArbitraryDataRequest& request, FilterShell* shell, uint32_t size);
    int32_t FixedUnflatten(ArbitraryDataRequest& request, FilterShell* shell, uint32_t size);

    int32_t fHandlerValue = 0;
    uint8_t fButtonsAdded = 0;
};

KIV_END_DEPTH
