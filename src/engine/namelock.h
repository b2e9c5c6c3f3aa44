// A lock on an output name for the whole of a run: outputs made of several
// names (a pyramid's folder, descriptor and page) must never be published by
// two runs at once, or the name would show one run's tiles with the other's
// descriptor. The lock is a hidden file beside the name, held with flock and
// removed by its holder.
#pragma once

#include <string>

namespace torvel {

class NameLock {
 public:
  NameLock() = default;
  ~NameLock() { release(); }
  NameLock(const NameLock&) = delete;
  NameLock& operator=(const NameLock&) = delete;

  // Takes the lock of `path` without waiting. False when another run holds
  // it (`why` empty) or it cannot be made (`why` says why).
  bool take(const std::string& path, std::string& why);
  void release();

 private:
  int folder_ = -1, fd_ = -1;
  std::string name_;
};

}  // namespace torvel
