// Fuzz target: the AIFF reader on arbitrary bytes, in both delivery modes.
#include <cstddef>
#include <cstdint>

#include "params/AiffReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (int16_t mode = 0; mode < 2; ++mode) {
        AIFFSound sound;
        sound.Parse(data, size, mode);
        // Every delivered frame was converted from bytes of the input (a mono
        // sample is delivered twice in the stereo form).
        if (sound.Mono().size() > size || sound.Stereo().size() > 2 * size) __builtin_trap();
        volatile float sum = 0;
        for (float v : sound.Mono()) sum = sum + v;
    }
    return 0;
}
