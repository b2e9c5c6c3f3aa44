// Any bytes as a pyramid's descriptor, as `info` reads one: a Deep Zoom
// .dzi, an IIIF info.json or a Zoomify ImageProperties.xml. Nothing may
// crash, hang or touch memory it does not own.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/bytefile.h"
#include "engine/pyramidinfo.h"

namespace {

std::string scratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/torvel-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  return dir + "/";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = scratchFolder();
  if (size < 1) return 0;
  const char* names[] = {"p.dzi", "info.json", "ImageProperties.xml"};
  const std::string path = dir + names[data[0] % 3];
  {
    torvel::ByteFile file;
    ::unlink(path.c_str());
    if (!file.createNew(path)) return 0;
    file.writeAt(0, data + 1, size - 1);
    file.close();
  }
  torvel::PyramidInfo info;
  std::string why;
  if (torvel::isPyramidDescriptor(path)) torvel::readPyramidDescriptor(path, info, why);
  return 0;
}
