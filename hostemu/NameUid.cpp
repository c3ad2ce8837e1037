/*
 * Derives a repeatable UID from a name space and a name by hashing them with SHA-1. MakeNameUID
 * turns the name space into bytes, appends the name, hashes the message and reads the marked
 * digest back as a UID. Bytes and words are converted by shifts in big-endian order, so the result
 * does not depend on the machine's byte order, and no state is kept between calls.
 */
#include "hostemu/NameUid.h"

#include <cstring>
#include <vector>

namespace ruv2host {

namespace {

// n must be 1 to 31; with 0 the right shift would be by 32, which is undefined.
uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

void Sha1Block(uint32_t h[5], const uint8_t* block) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    // Each further word mixes four earlier ones, so the loop has to run in ascending order.
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Computed before the registers shift down, since it needs the old values of a and e.
        const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::array<uint8_t, 20> Sha1(const void* data, size_t size) {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = size;
    while (left >= 64) {
        Sha1Block(h, p);
        p += 64;
        left -= 64;
    }
    // Padding: 0x80, zeros, the bit length in 8 big-endian bytes.
    uint8_t tail[128] = {};
    // Skipped when nothing is left, so empty input with a null pointer never reaches memcpy.
    if (left) std::memcpy(tail, p, left);
    tail[left] = 0x80;
    // The marker byte and 8 length bytes must fit behind the data: 55 left bytes fill one block
    // exactly, 56 need a second.
    const size_t tailSize = left < 56 ? 64 : 128;
    const uint64_t bits = uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = uint8_t(bits >> (8 * i));
    Sha1Block(h, tail);
    if (tailSize == 128) Sha1Block(h, tail + 64);

    std::array<uint8_t, 20> digest;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[size_t(4 * i + j)] = uint8_t(h[i] >> (24 - 8 * j));
    return digest;
}

std::array<uint8_t, 16> UIDBytes(const acf::UID& uid) {
    std::array<uint8_t, 16> b;
    b[0] = uint8_t(uid.data1 >> 24);
    b[1] = uint8_t(uid.data1 >> 16);
    b[2] = uint8_t(uid.data1 >> 8);
    b[3] = uint8_t(uid.data1);
    b[4] = uint8_t(uid.data2 >> 8);
    b[5] = uint8_t(uid.data2);
    b[6] = uint8_t(uid.data3 >> 8);
    b[7] = uint8_t(uid.data3);
    for (int i = 0; i < 8; ++i) b[size_t(8 + i)] = uid.data4[i];
    return b;
}

acf::UID UIDFromBytes(const uint8_t* b) {
    acf::UID u;
    u.data1 = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    u.data2 = uint16_t(b[4] << 8 | b[5]);
    u.data3 = uint16_t(b[6] << 8 | b[7]);
    for (int i = 0; i < 8; ++i) u.data4[i] = b[8 + i];
    return u;
}

acf::UID MakeNameUID(const acf::UID& nameSpace, std::string_view name) {
    std::vector<uint8_t> message(16 + name.size());
    const auto ns = UIDBytes(nameSpace);
    std::memcpy(message.data(), ns.data(), 16);
    if (!name.empty()) std::memcpy(message.data() + 16, name.data(), name.size());
    auto digest = Sha1(message.data(), message.size());
    // Only the high nibble is replaced: 0xAB becomes 0x5B. On the line below the top two bits are
    // replaced, so 0xFF becomes 0xBF.
    digest[6] = uint8_t((digest[6] & 0x0F) | 0x50);
    digest[8] = uint8_t((digest[8] & 0x3F) | 0x80);
    return UIDFromBytes(digest.data());
}

}  // namespace ruv2host
