// Several names of one folder switched to their new contents together: a
// pyramid's folder of tiles, its descriptor and its page. No rename can
// switch them at once, so a process of its own, in a session of its own,
// makes the renames one right after the other: a kill of the run at that
// moment (kill -9, Ctrl-C to its process group) never leaves some names
// switched and others not.
#pragma once

#include <string>
#include <vector>

namespace torvel {

struct SwitchStep {
  std::string part;       // the new content's hidden name
  std::string finalName;  // the name it takes
};

struct SwitchResult {
  bool done = false;
  bool nameTaken = false;       // a final name appeared meanwhile and was not to be replaced
  std::string failedName;       // the final name of the step that failed
  std::string why;              // when not done
  std::vector<bool> exchanged;  // per step: its part name now holds what it replaced
};

// Switches every step in the folder open as `folder`: with `replace`, a part
// is exchanged with what stands under its final name (or just takes the name
// when nothing does); without, it takes the name only while the name is
// free. A step that fails undoes those before it: all or nothing.
SwitchResult switchTogether(int folder, const std::vector<SwitchStep>& steps, bool replace);

}  // namespace torvel
