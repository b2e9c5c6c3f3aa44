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

// What the switching process reports: the step it stopped at (or the number
// of steps when all were made), the error, and which steps exchanged.
struct Report {
  int stoppedAt = 0;
  int error = 0;
  unsigned char exchanged[64] = {};
};

// Runs in the forked process: system calls only, on names prepared before.
Report switchSteps(int folder, const std::vector<const char*>& parts, const std::vector<const char*>& finals,
                   bool replace) {
  Report r;
  const int n = static_cast<int>(parts.size());
  for (; r.stoppedAt < n; ++r.stoppedAt) {
    const int i = r.stoppedAt;
    if (replace && ::renameat2(folder, parts[i], folder, finals[i], RENAME_EXCHANGE) == 0) {
      r.exchanged[i] = 1;
      continue;
    }
    if ((!replace || errno == ENOENT) && ::renameat2(folder, parts[i], folder, finals[i], RENAME_NOREPLACE) == 0)
      continue;
    r.error = errno;
    break;
  }
  if (r.stoppedAt == n) return r;
  for (int i = r.stoppedAt - 1; i >= 0; --i) {  // all or nothing
    if (r.exchanged[i])
      ::renameat2(folder, parts[i], folder, finals[i], RENAME_EXCHANGE);
    else
      ::renameat2(folder, finals[i], folder, parts[i], RENAME_NOREPLACE);
    r.exchanged[i] = 0;
  }
  return r;
}

}  // namespace

SwitchResult switchTogether(int folder, const std::vector<SwitchStep>& steps, bool replace) {
  SwitchResult result;
  std::vector<const char*> parts, finals;
  for (const SwitchStep& s : steps) {
    parts.push_back(s.part.c_str());
    finals.push_back(s.finalName.c_str());
  }
  int channel[2];
  if (steps.size() > sizeof(Report::exchanged) || ::pipe2(channel, O_CLOEXEC) != 0) {
    result.why = systemErrorText(steps.size() > sizeof(Report::exchanged) ? E2BIG : errno);
    return result;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();  // outlives a kill of the run and its process group
    const Report r = switchSteps(folder, parts, finals, replace);
    const ssize_t written = ::write(channel[1], &r, sizeof r);
    _exit(written == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  ::close(channel[1]);
  Report r;
  r.error = child < 0 ? errno : EIO;
  const bool heard = child > 0 && ::read(channel[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  ::close(channel[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  result.done = heard && r.stoppedAt == static_cast<int>(steps.size());
  if (!result.done) {
    result.nameTaken = heard && r.error == EEXIST;
    if (heard) result.failedName = steps[static_cast<size_t>(r.stoppedAt)].finalName;
    result.why = withReason(result.failedName, systemErrorText(r.error));
    return result;
  }
  for (size_t i = 0; i < steps.size(); ++i) result.exchanged.push_back(r.exchanged[i] != 0);
  return result;
}

}  // namespace torvel
