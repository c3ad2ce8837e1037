// The audio track of a clip in the emulator.  The plug-in's audio reactor
// reads sound from an audio file that the user chooses for the effect
// instance; the choice lives in the instance's sequence data, which a host
// keeps with the project as the data parameter "AE Sequence Data" (944).
// Giving a clip an audio track gives the instance the sequence data of a
// project in which that file was chosen.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hostemu/QueryRegistry.h"

namespace ruv2host {

class ParameterStore;

// The flattened sequence data (version 3) of an instance whose reactor
// reads the file at path (an absolute path of at most 254 bytes).
std::vector<uint8_t> SequenceDataWithAudioFile(const std::string& path);

// Stores that sequence data into the instance's "AE Sequence Data"
// parameter; false when the entry has no such parameter or the host
// refuses the value.
bool GiveAudioTrack(ParameterStore& store, const std::vector<ParameterInfo>& params, const std::string& path);

}  // namespace ruv2host
