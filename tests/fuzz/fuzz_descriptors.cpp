// Any bytes as a pyramid's descriptor, as `info` reads one: a Deep Zoom
// .dzi, an IIIF info.json or a Zoomify ImageProperties.xml. Nothing may
// crash, hang or touch memory it does not own.
#include <cstdint>
#include <string>

#include "engine/pyramidinfo.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* names[] = {"p.dzi", "info.json", "ImageProperties.xml"};
  const std::string path = fuzzkit::inputFile(names[data[0] % 3], data + 1, size - 1);
  if (path.empty()) return 0;
  torvel::PyramidInfo info;
  std::string why;
  if (torvel::isPyramidDescriptor(path)) torvel::readPyramidDescriptor(path, info, why);
  return 0;
}
