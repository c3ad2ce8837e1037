#include "hostemu/AudioTrack.h"

#include "hostemu/Parameters.h"

namespace ruv2host {

namespace {

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

constexpr uint32_t kCheckWord = 0xE6D8D2A7u;
constexpr uint32_t kAudioBlockMagic = 0xB8B8B8B8u;
constexpr uint32_t kReactorMarker = 0xB123B987u;
constexpr uint32_t kIdentityMagic = 0xBA5EBA11u;

}  // namespace

std::vector<uint8_t> SequenceDataWithAudioFile(const std::string& path) {
    std::vector<uint8_t> out;
    Put32(out, 1);  // flattened
    Put16(out, 3);  // settings version
    Put32(out, kCheckWord);
    Put32(out, 0);                       // load status
    Put32(out, 1);                       // revision at creation
    Put32(out, 1);                       // revision at this save
    Put32(out, 0);                       // upgraded
    Put32(out, uint32_t(-1));            // older revision
    for (uint32_t v : {7u, 3u, 0u}) Put32(out, v);  // version at creation
    for (uint32_t v : {7u, 3u, 0u}) Put32(out, v);  // version at this save
    Put32(out, 0);                       // other version
    for (int i = 0; i < 3; ++i) Put32(out, uint32_t(-1));
    out.push_back(0);                    // host at creation (empty)
    out.push_back(0);                    // host at this save
    Put32(out, 0);                       // host changed
    out.push_back(0);                    // changed-to host
    Put32(out, 1);                       // record revision at creation
    Put32(out, 1);                       // record revision at this save
    Put32(out, 0);                       // record revision changed
    Put32(out, uint32_t(-1));            // older record revision
    Put32(out, 0);                       // reserved
    for (int i = 0; i < 10; ++i) Put32(out, kCheckWord);
    // Identity: magic, revision 1, instance id.
    Put32(out, kIdentityMagic);
    Put32(out, 1);
    Put32(out, 1);
    // The audio reactor's block: version 1, marker, 123 and the file record
    // (0x5002, the path's length, its bytes), marker.
    std::vector<uint8_t> payload;
    Put32(payload, 1);
    Put32(payload, kReactorMarker);
    Put32(payload, 123);
    Put16(payload, 0x5002);
    Put32(payload, uint32_t(path.size()));
    payload.insert(payload.end(), path.begin(), path.end());
    Put32(payload, kReactorMarker);
    Put32(out, kAudioBlockMagic);
    Put32(out, uint32_t(payload.size() + 4));
    Put32(out, uint32_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    Put32(out, kAudioBlockMagic);
    Put32(out, kCheckWord);
    return out;
}

bool GiveAudioTrack(ParameterStore& store, const std::vector<ParameterInfo>& params, const std::string& path) {
    const std::vector<uint8_t> data = SequenceDataWithAudioFile(path);
    for (const ParameterInfo& p : params) {
        if (!p.parameterId || *p.parameterId != 944) continue;
        auto slot = store.Find(p.uid);
        return slot && !acf::Failed(slot->SetValue(p.valueType, data.data(), uint32_t(data.size())));
    }
    return false;
}

}  // namespace ruv2host
