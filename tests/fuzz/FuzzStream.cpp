// Fuzz target: typed reads of a big-endian byte stream, in an order the input
// itself chooses, and the file-path records stored in such streams.
#include <cstddef>
#include <cstdint>

#include "XPlatform/Toolbox/Handles.h"
#include "params/FileSpec.h"
#include "params/FileSpecStream.h"
#include "params/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no plan byte, and the upper bound of 1 MiB keeps the cast of the length
    // to int32_t exact.
    if (size < 1 || size > (1u << 20)) return 0;
    // The first byte chooses the reads; the rest is the stream.
    const uint8_t plan = data[0];
    StreamInPointer<BigEndian> stream(data + 1, int32_t(size - 1));
    // The step limit is needed besides the error check, because case 8 can move the marker back
    // and a stream might then never run out.
    for (int step = 0; step < 64 && stream.GetError() == 0; ++step) {
        // 7 and 11 share no factor, so eleven steps in a row reach each case once: plan 0 gives 0,
        // 7, 3, 10, 6, 2, 9, 5, 1, 8, 4.
        switch ((plan + step * 7) % 11) {
            case 0: {
                uint8_t v;
                stream.ReadByte(v);
                break;
            }
            case 1: {
                int16_t v;
                stream.ReadInt16(v);
                break;
            }
            case 2: {
                uint32_t v;
                stream.ReadUInt32(v);
                break;
            }
            case 3: {
                float v;
                stream.ReadFloat(v);
                break;
            }
            case 4: {
                double v;
                stream.ReadDouble(v);
                break;
            }
            case 5: {
                // A Pascal string has one length byte and at most 255 characters, so 256 bytes
                // hold the longest.
                unsigned char text[256];
                stream.ReadPString(text);
                break;
            }
            case 6: {
                Handle h = nullptr;
                stream.ReadHandle(h);
                DisposeHandle(h);
                break;
            }
            case 7: {
                // The count is signed, so Skip is also asked to go backwards; its result becomes
                // the stream's error, which ends the loop if it is not 0.
                int16_t count = 0;
                stream.ReadInt16(count);
                stream.SetError(stream.Skip(count));
                break;
            }
            case 8: {
                // The marker is taken before the distance is read, so the jump counts from the
                // distance's own position: at 100, a distance of 10 leads to 90 and -10 to 110.
                int32_t marker = 0;
                stream.GetMarker(marker);
                int16_t back = 0;
                stream.ReadInt16(back);
                stream.SetError(stream.SetMarker(marker - back));
                break;
            }
            case 9:
            case 10: {
                FileSpec file;
                stream.SetError(ReadFileSpec(stream, file, plan & 3));
                (void)file.GetPath();
                break;
            }
        }
    }
    return 0;
}
