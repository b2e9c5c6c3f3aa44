// Any bytes as an input of any kind made into the picture a thumbnail or a
// preview is: probed, then read only in the rows the picture shows, under the
// budget those have. Nothing may crash, hang or touch memory it does not own.
#include <cstdint>
#include <string>

#include "engine/decodelimits.h"
#include "engine/preview.h"
#include "engine/reader.h"
#include "engine/rules.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = (torvel::setDecodeLimits({torvel::lookMemoryLimit, false}), true);
  (void)limited;
  if (size < 2) return 0;
  // The first byte picks the kind, the second the picture's side.
  const char* names[] = {"in.tif", "in.kro", "in_8X4.raw", "in.psd", "in.psb", "in.png", "in.jpg"};
  const std::string path = fuzzkit::inputFile(names[data[0] % 7], data + 2, size - 2);
  if (path.empty()) return 0;
  // As the front ends take an input: probed, then held to the limits on its sides.
  const torvel::ImageInfo info = torvel::probeImage(path);
  if (!info.accepted || !torvel::inputLimitRefusals(info).empty()) return 0;
  const uint32_t side = 1 + data[1] % 64;
  torvel::PreviewPicture picture;
  torvel::makePreview(info, side, side, torvel::RunContext(), picture);
  return 0;
}
