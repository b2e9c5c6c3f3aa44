// Any bytes as an input of any kind (TIFF, KRO, RAW, PSD, PSB, PNG, JPEG;
// the kind the content says wins over the name): probed, opened and read row by row
// as an operation would, under the budget a thumbnail has. Nothing may crash,
// hang or touch memory it does not own; a damaged file is refused or fails a
// read with a reason. A large image is opened (what a decoder sets up for the
// whole of it happens then) and read in its first and last rows.
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/decodelimits.h"
#include "engine/reader.h"
#include "engine/rules.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the kind; a RAW's name gives the size of the rest.
  const char* names[] = {"in.tif", "in.kro", "in_8X4.raw", "in.psd", "in.psb", "in.png", "in.jpg"};
  const std::string path = fuzzkit::inputFile(names[data[0] % 7], data + 1, size - 1);
  if (path.empty()) return 0;
  static const bool limited = (torvel::setDecodeLimits({torvel::lookMemoryLimit, false}), true);
  (void)limited;
  // As the front ends take an input: probed, then held to the limits on its sides.
  const torvel::ImageInfo info = torvel::probeImage(path);
  if (!info.accepted || !torvel::inputLimitRefusals(info).empty()) return 0;
  std::string why;
  std::unique_ptr<torvel::ImageReader> reader = torvel::openReader(info, why);
  // Every row of a small image; of a large one, the first rows and the last.
  const bool small = uint64_t{info.width} * info.height <= (uint64_t{1} << 22);
  const uint32_t first = small ? info.height : std::min<uint32_t>(info.height, 16);
  for (uint32_t row = 0; reader && row < first; ++row)
    if (!reader->readRow(row)) return 0;
  if (reader && !small && uint64_t{info.width} <= (uint64_t{1} << 22)) reader->readRow(info.height - 1);
  return 0;
}
