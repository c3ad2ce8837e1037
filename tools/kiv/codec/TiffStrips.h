// Whether every strip or tile of a compressed TIFF decodes to its full size.
// The general image library fills what a short or damaged compressed strip
// does not hold with zeros and reports success; this check decodes each strip
// (or tile) of the first picture once and names the first one that falls short.
#pragma once
#include <string>

namespace kiv::codec {

// "" when every strip or tile of the file's first picture decodes completely
// (or the file is not a TIFF libtiff can open); otherwise what is missing.
std::string CheckTiffStrips(const std::string& path);

}  // namespace kiv::codec
