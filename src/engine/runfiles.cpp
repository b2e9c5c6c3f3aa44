#include "engine/runfiles.h"

#include <sys/stat.h>

#include <filesystem>

#include "engine/files.h"
#include "engine/writer.h"

namespace torvel {

RunFiles::Entry RunFiles::entryOf(const std::string& path) {
  Entry e;
  std::error_code ec;
  e.path = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (ec) e.path = path;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    e.exists = true;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
  }
  const std::string folder = folderOf(e.path);
  e.name = fileNameOf(e.path);
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) == 0) {
    e.folderExists = true;
    e.folderDev = st.st_dev;
    e.folderIno = st.st_ino;
  }
  return e;
}

bool RunFiles::sameFile(const Entry& a, const Entry& b) {
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.path == b.path;
}

bool RunFiles::sameName(const Entry& a, const Entry& b) {
  if (a.path == b.path) return true;
  return a.folderExists && b.folderExists && a.folderDev == b.folderDev && a.folderIno == b.folderIno &&
         a.name == b.name;
}

void RunFiles::addInput(const std::string& path) {
  Entry e = entryOf(path);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& known : inputs_)
    if (sameFile(known, e)) return;
  inputs_.push_back(std::move(e));
}

std::string RunFiles::claim(const std::string& output, const std::string& input) {
  if (!input.empty()) addInput(input);
  Entry out = entryOf(output);
  out.input = input;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& in : inputs_) {
    if (!sameFile(in, out)) continue;
    if (input.empty() || sameFile(in, entryOf(input))) return replacesInputText(output);
    return "Cannot overwrite input file: the output " + output +
           " is another input of this run. Choose another output folder or format";
  }
  for (const Entry& taken : outputs_) {
    if (!sameName(taken, out)) continue;
    if (taken.input == input) return {};  // the same input's output, asked for again (a resize's steps)
    return "Two inputs of this run would write " + output + ": " + taken.input + " and " + input +
           ". Give them different names or output folders";
  }
  outputs_.push_back(std::move(out));
  return {};
}

}  // namespace torvel
