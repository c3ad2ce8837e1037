// The row of an effect's static parameter table: one row per control index,
// in the order in which the parameters appear.  Rows 0 and 1 stand for the
// input layer and the preset header, which the effect builds itself.
//
// The tables are constant data written by the effects; the shell only reads
// them.  The row is the same at both pixel depths.
#pragma once
#include <cstdint>
#include <cstring>

struct ParamTableRow {
    int32_t id = 0;          // parameter id
    int32_t linkId = -1;     // control this slider follows while the enable checkbox is on
    int32_t enableId = -1;   // checkbox that switches the link on
    uint32_t flags = 0;      // 0x2, 0x4, 0x20, 0x40, 0x400, 0x800 reach the host record
    int32_t count = 0;       // popup: items; slider: decimals; kind 25: second argument
    const char* name = nullptr;
    const char* items = nullptr;  // popup items joined by "|", or a checkbox label
    uint8_t hasDefault = 0;  // 1: defaultBits overrides the description's default
    uint32_t defaultBits = 0;  // layer number, colour bytes in memory order, or float bits

    // The default read as a float (angles, sliders) and as colour bytes.
    float DefaultFloat() const {
        float f;
        std::memcpy(&f, &defaultBits, sizeof f);
        return f;
    }
};

// A row's default word from a float.
inline uint32_t RowFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
