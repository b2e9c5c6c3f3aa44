#include "engine/namelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/files.h"
#include "engine/partfile.h"

namespace torvel {

bool NameLock::take(const std::string& path, std::string& why) {
  release();
  const std::string folder = folderOf(path);
  folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    why = systemErrorText(errno);
    return false;
  }
  name_ = hiddenNameOf(fileNameOf(path), ".torvel-lock");
  // The holder removes the file while it holds it: a lock taken on a file
  // that is no longer under the name is no lock, and the name is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd_ = ::openat(folder_, name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) break;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      why.clear();
      release();
      return false;
    }
    struct stat held, there;
    if (::fstat(fd_, &held) == 0 && ::fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == there.st_dev && held.st_ino == there.st_ino)
      return true;
    ::close(fd_);
    fd_ = -1;
  }
  why = systemErrorText(errno);
  release();
  return false;
}

void NameLock::release() {
  if (fd_ >= 0) {
    ::unlinkat(folder_, name_.c_str(), 0);
    ::close(fd_);
  }
  if (folder_ >= 0) ::close(folder_);
  fd_ = folder_ = -1;
}

}  // namespace torvel
