// Name-based UIDs: the host's UID service turns an 8-bit name within a name
// space into a UID that is the same in every run.  The UID is the
// version-5 form: the SHA-1 digest of the name space's 16 bytes (in text
// order) followed by the name's bytes, cut to 16 bytes, with the version
// nibble 5 and the variant bits 10.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "acf/ACFTypes.h"

namespace ruv2host {

// SHA-1 digest of a block of bytes.
std::array<uint8_t, 20> Sha1(const void* data, size_t size);

// The 16 bytes of a UID in text order, and back.
std::array<uint8_t, 16> UIDBytes(const acf::UID& uid);
acf::UID UIDFromBytes(const uint8_t* bytes);

acf::UID MakeNameUID(const acf::UID& nameSpace, std::string_view name);

}  // namespace ruv2host
