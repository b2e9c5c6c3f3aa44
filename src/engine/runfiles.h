// The files one run reads and the outputs it has taken on, shared by every
// step and every job of it (a batch is one run). No output may be one of the
// run's inputs, nor the output of another of its inputs: a run that wrote
// over either would lose a file it was given, or report as done an output
// that another part of the same run replaced.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace torvel {

class RunFiles {
 public:
  // An input of the run, known before its first output is written (a batch
  // gives all of them up front).
  void addInput(const std::string& path);
  // Takes `output` as the output of `input` (which becomes an input of the
  // run too). Empty when it may be written; otherwise why not. Safe from
  // several threads; the first to claim a name keeps it.
  std::string claim(const std::string& output, const std::string& input);

 private:
  // A name as the file system resolves it: the file, when there is one, and
  // its folder with the name in it, which stay the same while the file
  // under the name is replaced.
  struct Entry {
    std::string path;  // absolute and normalised
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool folderExists = false;
    dev_t folderDev = 0;
    ino_t folderIno = 0;
    std::string name;
    std::string input;  // for an output: whose it is
  };
  static Entry entryOf(const std::string& path);
  // The same file (an input under another name, or an output's file).
  static bool sameFile(const Entry& a, const Entry& b);
  // The same name in the same folder, however it is spelled.
  static bool sameName(const Entry& a, const Entry& b);
  std::mutex mutex_;
  std::vector<Entry> inputs_, outputs_;
};

}  // namespace torvel
