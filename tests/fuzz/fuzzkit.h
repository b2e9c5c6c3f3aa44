// What the file-reading fuzz targets share: a scratch folder of their own
// and the input bytes written there as a file of a chosen name.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/bytefile.h"

namespace fuzzkit {

// The file `name` in this process's scratch folder, holding `size` bytes
// from `data`; empty when it cannot be written.
inline std::string inputFile(const std::string& name, const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/torvel-fuzz-XXXXXX";
    if (!mkdtemp(d.data())) std::abort();
    return d + "/";
  }();
  const std::string path = dir + name;
  torvel::ByteFile file;
  ::unlink(path.c_str());
  if (!file.createNew(path)) return {};
  file.writeAt(0, data, size);
  file.close();
  return path;
}

}  // namespace fuzzkit
