// Glue between the emulated After Effects API that effects are written
// against and the host adapter that fills it from the RUV2 host:
//
// - the suite-acquire record that the in-data points to, which serves one
//   suite only: "PF Param Utils Suite", version 1;
// - the handle and platform entries of the emulated utility callbacks;
// - conversions between 8-bit, UTF-16 and counted text at the host boundary;
// - the reader of the product's settings key and the install-folder lookup;
// - making an image opaque.
//
// The suite records are process-wide.  The host adapter installs its driver
// operations at every driver set-up (always the same values); the effect
// reference that effects pass to the suite entries is the address of a
// pointer to the driver; a null reference, or one holding null, means that
// there is no driver.
#pragma once
#include <cstdint>
#include <string>

#include "XPlatform/Classes/PixelDepth.h"
#include "XPlatform/Classes/AERecords.h"

KIV_BEGIN_DEPTH

class FileSpec;
class XIImage;

// The answer of an entry that is not implemented ('!IMP').
inline constexpr int32_t kSuiteNotImplemented = 0x21494D50;

// ---------------------------------------------------------------- suites
// The driver's side of the parameter-utility suite.
struct SuiteDriverOps {
    // Pushes a parameter record's UI state to the host; answers the driver's result.
    int32_t (*updateParamUI)(void* driver, int32_t index, const ParamDef* record) = nullptr;
    // The driver's 32-bit instance state value.
    int32_t (*instanceState)(void* driver) = nullptr;
};

// Writes the process-wide suite records (the host adapter calls it whenever
// it prepares a driver).
void InstallSuiteTables(const SuiteDriverOps& ops);
// The suite-acquire record for the in-data.
const SuiteAcquire* GetBasicSuite();
// The "PF Param Utils Suite" version 1 table (its first entry is the shell's
// update-parameter-UI entry).
const void* GetParamUtilsTable();

// Answers the parameter-utility table for exactly "PF Param Utils Suite"
// version 1 and 0; anything else writes nothing and answers 0x21494D50.
int32_t AcquireSuiteEntry(void* context, const char* name, int32_t version, const void** suite);
void ReleaseSuiteEntry(void* context, const char* name, int32_t version);
// The driver's result, or 0 without a driver.
int32_t UpdateParamUIEntry(void* effectRef, int32_t index, const ParamDef* record);
// Writes the driver's instance state into the first 32 bits of the state
// record (nothing without a driver); answers 0.
int32_t GetCurrentStateEntry(void* effectRef, void* state);
// *same = false always (an effect that caches by state always recomputes);
// answers 0 with a driver, 0x21494D50 without one.
int32_t AreStatesIdenticalEntry(void* effectRef, const void* state1, const void* state2, bool* same);

// ---------------------------------------------------------------- utility callbacks
Handle HostNewHandle(int32_t size);
void* HostLockHandle(Handle handle);
void HostUnlockHandle(Handle handle);
void HostDisposeHandle(Handle handle);
int32_t HostGetHandleSize(Handle handle);
// Selector 0 writes value to *out; answers 0 for every selector.
int32_t PlatformDataEntry(void* reference, intptr_t value, int32_t selector, intptr_t* out);
// Fills the handle entries of a utility block.
void FillHandleEntries(InDataUtils& utils);

// ---------------------------------------------------------------- text at the host boundary
// None of them allocates; each copies exactly the units it is told to.
// wide[i] = text[i] as an unsigned byte, for i below n (pass the length plus
// one to copy the terminator).
void NarrowToWide(const char* text, char16_t* wide, int32_t n);
// (WideToNarrow, the low bytes of n units with the last one replaced by the
// terminator, is in host/HostServices.h.)
// The low bytes of wide up to and including its terminator.
void WideToNarrowZ(const char16_t* wide, char* text);
// The counted string's characters as units, then a terminator.
void PStrToWide(const unsigned char* counted, char16_t* wide);

// ---------------------------------------------------------------- product settings
// Host kinds of the product key: 1 the AVX host, 2 the DS host.
inline constexpr int32_t kProductKeyAvxHost = 1;
inline constexpr int32_t kProductKeyDSHost = 2;
// "Software\Qorvane, Inc.\Kivara" + (" AVX " | " Rizu DS RUV2 " | "") + "7.3\".
std::string ProductRegistryKeyPath(int32_t hostKind);
// Reads a value of the product key into buffer (capacity 0..255 bytes, the
// text with its terminator).  A missing key or value, or a value of capacity
// bytes or more, answers false and leaves buffer unchanged.
bool ReadProductRegistryValue(char* buffer, int32_t capacity, const char* valueName, int32_t hostKind);
// Sets fileSpec to the folder sub (and sub2 below it) of the install folder and
// creates it when missing; true when it exists afterwards.  The install
// folder is the value's text (read with capacity 94), else the folder that
// holds the plug-in.
bool SetToInstallSubfolder(FileSpec& fileSpec, const char* sub, const char* sub2, const char* valueName,
                           bool hostIsSicore);

// Sets the alpha of every pixel of an 8-bit or 16-bit image to its white level.
void MakeOpaque(XIImage& image);
KIV_END_DEPTH
