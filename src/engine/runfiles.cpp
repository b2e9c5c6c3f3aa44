#include "engine/runfiles.h"

#include <sys/stat.h>

#include <filesystem>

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
  return e;
}

// One file under two names (links, other spellings) or one name twice.
bool RunFiles::same(const Entry& a, const Entry& b) {
  if (a.exists && b.exists) return a.dev == b.dev && a.ino == b.ino;
  return a.path == b.path;
}

void RunFiles::addInput(const std::string& path) {
  Entry e = entryOf(path);
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& known : inputs_)
    if (same(known, e)) return;
  inputs_.push_back(std::move(e));
}

std::string RunFiles::claim(const std::string& output, const std::string& input) {
  if (!input.empty()) addInput(input);
  Entry out = entryOf(output);
  out.input = input;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Entry& in : inputs_) {
    if (!same(in, out)) continue;
    if (input.empty() || same(in, entryOf(input))) return replacesInputText(output);
    return "Cannot overwrite input file: the output " + output +
           " is another input of this run. Choose another output folder or format";
  }
  for (const Entry& taken : outputs_) {
    if (!same(taken, out)) continue;
    if (taken.input == input) return {};  // the same input's output, asked for again (a resize's steps)
    return "Two inputs of this run would write " + output + ": " + taken.input + " and " + input +
           ". Give them different names or output folders";
  }
  outputs_.push_back(std::move(out));
  return {};
}

}  // namespace torvel
