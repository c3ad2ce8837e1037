// A CPU shader module for the shader library's tests: it describes itself
// as a displacement shader with two parameters and records every call.
#include <cstring>

namespace {

const char kDescription[] =
    "deformer module\n"
    "# !type displacement Bends the mesh\n"
    "# !name Bend\n"
    "# !ID 40\n"
    "# !float amount 0.5 [0 1] Amount\n"
    "# !point axis [0 1 0] Axis\n";

float sLast[6] = {};
int sLastID = -1;
int sCalls = 0;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int Description(char* buffer, int size) {
    const int length = int(sizeof kDescription) - 1;
    if (buffer && size >= length) std::memcpy(buffer, kDescription, std::size_t(length));
    return length;
}

__attribute__((visibility("default"))) void SetParameter1f(int id, float x) {
    sLastID = id, sLast[0] = x, ++sCalls;
}

__attribute__((visibility("default"))) void SetParameter3f(int id, float x, float y, float z) {
    sLastID = id, sLast[0] = x, sLast[1] = y, sLast[2] = z, ++sCalls;
}

__attribute__((visibility("default"))) void SetBound(float a, float b, float c, float d, float e, float f) {
    const float v[6] = {a, b, c, d, e, f};
    std::memcpy(sLast, v, sizeof v);
    ++sCalls;
}

__attribute__((visibility("default"))) void* Process(void*, void*, void*, void*) { return nullptr; }

// What the tests read back.
__attribute__((visibility("default"))) int LastCall(float* values) {
    std::memcpy(values, sLast, sizeof sLast);
    return sLastID;
}
__attribute__((visibility("default"))) int CallCount() { return sCalls; }
}
