#include "engine/switchover.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "engine/files.h"
#include "engine/run.h"

namespace torvel {

namespace {

// What the switching process reports: the step it stopped at (the number of
// steps when all were made) and the error; then a byte per step, whether it
// exchanged.
struct Report {
  int stoppedAt = 0;
  int error = 0;
};

// Runs in the forked process: system calls only, on names and memory
// prepared before.
Report switchSteps(int folder, const std::vector<const char*>& parts, const std::vector<const char*>& finals,
                   bool replace, unsigned char* exchanged) {
  Report r;
  const int n = static_cast<int>(parts.size());
  for (; r.stoppedAt < n; ++r.stoppedAt) {
    const int i = r.stoppedAt;
    if (replace && ::renameat2(folder, parts[i], folder, finals[i], RENAME_EXCHANGE) == 0) {
      exchanged[i] = 1;
      continue;
    }
    if ((!replace || errno == ENOENT) && ::renameat2(folder, parts[i], folder, finals[i], RENAME_NOREPLACE) == 0)
      continue;
    r.error = errno;
    break;
  }
  if (r.stoppedAt == n) return r;
  for (int i = r.stoppedAt - 1; i >= 0; --i) {  // all or nothing
    if (exchanged[i])
      ::renameat2(folder, parts[i], folder, finals[i], RENAME_EXCHANGE);
    else
      ::renameat2(folder, finals[i], folder, parts[i], RENAME_NOREPLACE);
    exchanged[i] = 0;
  }
  return r;
}

// Writes or reads all of `size` bytes through a pipe.
bool whole(ssize_t (*io)(int, void*, size_t), int fd, void* data, size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = io(fd, p, size);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t writeSome(int fd, void* data, size_t size) { return ::write(fd, data, size); }
ssize_t readSome(int fd, void* data, size_t size) { return ::read(fd, data, size); }

SwitchResult resultOf(const Report& r, bool heard, const std::vector<SwitchStep>& steps,
                      const std::vector<unsigned char>& exchanged) {
  SwitchResult result;
  result.done = heard && r.stoppedAt == static_cast<int>(steps.size());
  if (!result.done) {
    result.nameTaken = heard && r.error == EEXIST;
    if (heard && r.stoppedAt < static_cast<int>(steps.size()))
      result.failedName = steps[static_cast<size_t>(r.stoppedAt)].finalName;
    result.why = withReason(result.failedName, systemErrorText(r.error));
    return result;
  }
  for (unsigned char e : exchanged) result.exchanged.push_back(e != 0);
  return result;
}

}  // namespace

SwitchResult switchTogether(int folder, const std::vector<SwitchStep>& steps, bool replace) {
  std::vector<const char*> parts, finals;
  for (const SwitchStep& s : steps) {
    parts.push_back(s.part.c_str());
    finals.push_back(s.finalName.c_str());
  }
  std::vector<unsigned char> exchanged(steps.size(), 0);
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) {
    SwitchResult failed;
    failed.why = systemErrorText(errno);
    return failed;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    // No process to be had (a strict memory overcommit): the same renames
    // here, only not proof against a kill in their midst.
    ::close(channel[0]);
    ::close(channel[1]);
    const Report r = switchSteps(folder, parts, finals, replace, exchanged.data());
    return resultOf(r, true, steps, exchanged);
  }
  if (child == 0) {
    ::setsid();  // outlives a kill of the run and its process group
    Report r = switchSteps(folder, parts, finals, replace, exchanged.data());
    const bool told = whole(writeSome, channel[1], &r, sizeof r) &&
                      whole(writeSome, channel[1], exchanged.data(), exchanged.size());
    _exit(told ? 0 : 1);
  }
  ::close(channel[1]);
  Report r;
  r.error = EIO;
  const bool heard = whole(readSome, channel[0], &r, sizeof r) &&
                     whole(readSome, channel[0], exchanged.data(), exchanged.size());
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  return resultOf(r, heard, steps, exchanged);
}

}  // namespace torvel
