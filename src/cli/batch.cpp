#include "cli/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <new>
#include <thread>

#include "cli/terminal.h"
#include "engine/files.h"
#include "engine/image.h"
#include "engine/runtexts.h"

namespace torvel::cli {

namespace {

// Why an entry under a folder is left out; empty when it is an image torvel reads.
std::string skipReason(const std::filesystem::directory_entry& entry) {
  std::error_code e;
  const auto status = entry.symlink_status(e);
  if (std::filesystem::is_fifo(status)) return "a FIFO";
  if (std::filesystem::is_socket(status) || std::filesystem::is_block_file(status) ||
      std::filesystem::is_character_file(status))
    return "not a regular file";
  if (!entry.is_regular_file(e)) return "not a regular file";
  if (kindOfPath(entry.path().string()) == FileKind::None) return "not an image torvel reads";
  if (::access(entry.path().c_str(), R_OK) != 0) return "unreadable: " + systemErrorText(errno);
  return {};
}

void imagesUnder(const std::string& folder, BatchInputs& found) {
  std::error_code e;
  const std::filesystem::path root(folder);
  std::vector<BatchInput> files;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, e); !e && it != decltype(it)(); it.increment(e)) {
    if (it->is_directory(e)) continue;
    const std::string path = it->path().string();
    if (std::string why = skipReason(*it); !why.empty()) {
      found.skipped.push_back({path, why});
      continue;
    }
    std::string sub = it->path().parent_path().lexically_relative(root).string();
    sub = sub == "." ? "" : sub + "/";
    files.push_back({path, sub});
  }
  std::sort(files.begin(), files.end(), [](const BatchInput& x, const BatchInput& y) { return x.path < y.path; });
  found.files.insert(found.files.end(), files.begin(), files.end());
}

// One file's line: "OK PATH -> OUTPUT" or "FAILED PATH: reason".
std::string fileLine(const std::string& file, const RunResult& r) {
  if (r.completed()) {
    std::string line = "OK " + file + " ->";
    for (size_t i = 0; i < r.written.size(); ++i) line += (i ? ", " : " ") + r.written[i];
    return line;
  }
  std::string why = r.message.empty() || r.outcome == Outcome::Cancelled ? outcomeText(r.outcome) : r.message;
  std::replace(why.begin(), why.end(), '\n', ' ');
  if (r.outcome == Outcome::Declined) why += " (use --yes to replace)";
  return "FAILED " + file + ": " + why;
}

// What a file's run notes (damaged data decoded as far as it goes), for its line.
struct NoteList : RunObserver {
  std::string text;
  void note(const std::string& t) override { text += (text.empty() ? " (" : "; ") + t; }
  std::string closed() const { return text.empty() ? text : text + ")"; }
};

RunResult guardedRun(const FileRun& run, const Arguments& one, const RunContext& context) {
  try {
    return run(one, context);
  } catch (const std::bad_alloc&) {
    return {Outcome::Failed, "Not enough memory", {}};
  } catch (const UsageError& e) {
    return {Outcome::Refused, e.text, {}};
  } catch (const std::exception& e) {
    return {Outcome::Failed, e.what(), {}};
  }
}

}  // namespace

bool isBatch(const std::vector<std::string>& names) {
  if (names.size() > 1) return true;
  return !names.empty() && folderExists(names.front());  // without --recursive, refused by batchInputs
}

BatchInputs batchInputs(const Arguments& a, const std::vector<std::string>& names) {
  BatchInputs inputs;
  for (const std::string& name : names) {
    if (!folderExists(name)) {
      inputs.files.push_back({name, ""});
      continue;
    }
    if (!a.recursive) throw UsageError{name + " is a folder: give --recursive to take the images under it"};
    imagesUnder(name, inputs);
  }
  if (a.flat)
    for (BatchInput& f : inputs.files) f.subfolder.clear();
  if (inputs.files.empty()) throw UsageError{"no input files found"};
  return inputs;
}

namespace {

// Each file's own command line: its output folder mirrored under --out.
std::vector<Arguments> commandLinesOf(const Arguments& a, const BatchInputs& inputs) {
  std::vector<Arguments> ones;
  for (const BatchInput& f : inputs.files) {
    Arguments one = a;
    one.positional = {f.path};
    if (a.has("--out") && !f.subfolder.empty()) one.values["--out"] = a.value("--out") + "/" + f.subfolder;
    ones.push_back(std::move(one));
  }
  return ones;
}

// Why the plan cannot run: two inputs that would write one output; empty when none do.
std::string planClash(const std::vector<Arguments>& ones, const std::vector<std::string>& outputs) {
  std::map<std::string, size_t> planned;
  for (size_t i = 0; i < ones.size(); ++i) {
    if (outputs[i].empty()) continue;
    const auto [it, fresh] = planned.emplace(outputs[i], i);
    if (!fresh)
      return "Two inputs would write " + outputs[i] + ": " + ones[it->second].positional[0] + " and " +
             ones[i].positional[0] + ". Nothing was written: rename one, or put their outputs in different folders" +
             " (without --flat, the outputs under --out mirror the input folders)";
  }
  return {};
}

// The folders of mirrored outputs, made as they are needed; those left empty
// at the end go again.
class MirroredFolders {
 public:
  ~MirroredFolders() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) ::rmdir(it->c_str());  // only empty ones go
  }
  void make(const Arguments& one) {
    if (!one.has("--out")) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::string path;
    std::stringstream parts(one.value("--out"));
    for (std::string part; std::getline(parts, part, '/');) {
      path += part + "/";
      if (!part.empty() && ::mkdir(path.c_str(), 0777) == 0) made_.push_back(path);
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> made_;
};

}  // namespace

int runBatch(const Arguments& a, const BatchInputs& inputs, const RunContext& context, const FileRun& run,
             const OutputName& outputOf) {
  const std::vector<Arguments> ones = commandLinesOf(a, inputs);
  std::vector<std::string> outputs;
  for (const Arguments& one : ones) outputs.push_back(outputOf(one));
  if (std::string clash = planClash(ones, outputs); !clash.empty()) {
    printError(clash);
    printError(outcomeText(Outcome::Refused));
    return 1;
  }
  // No questions and no progress bars in a batch: each file's line says what became of it.
  const RunContext quiet = context.withObserver(nullptr).withOverwrite(a.yes ? Overwrite::Yes : Overwrite::No);
  // Every input is known before the first output: none of them may be written over.
  for (const BatchInput& file : inputs.files) context.files().addInput(file.path);
  if (!a.quiet)
    for (const SkippedEntry& s : inputs.skipped) std::printf("SKIPPED %s: %s\n", s.path.c_str(), s.reason.c_str());
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex printing;
  MirroredFolders folders;
  size_t completed = 0, failed = 0, skipped = inputs.skipped.size();
  auto work = [&] {
    for (size_t i; !stop && !context.cancelled() && (i = next++) < ones.size();) {
      const std::string& file = ones[i].positional[0];
      if (a.skipExisting && !outputs[i].empty() && fileExists(outputs[i])) {
        std::lock_guard<std::mutex> lock(printing);
        ++skipped;
        if (!a.quiet) std::printf("SKIPPED %s: %s exists (--skip-existing)\n", file.c_str(), outputs[i].c_str());
        continue;
      }
      folders.make(ones[i]);
      NoteList notes;
      const RunResult r = guardedRun(run, ones[i], quiet.withObserver(&notes));
      std::lock_guard<std::mutex> lock(printing);
      (r.completed() ? completed : failed)++;
      if (!r.completed() && !a.keepGoing) stop = true;
      if (!a.quiet || !r.completed()) std::printf("%s%s\n", fileLine(file, r).c_str(), notes.closed().c_str());
      std::fflush(stdout);
    }
  };
  const unsigned jobs = std::clamp<unsigned>(a.jobs, 1, static_cast<unsigned>(ones.size()));
  std::vector<std::thread> workers;
  for (unsigned j = 1; j < jobs; ++j) workers.emplace_back(work);
  work();
  for (std::thread& t : workers) t.join();
  const size_t total = ones.size() + inputs.skipped.size(), notRun = total - completed - failed - skipped;
  if (!a.quiet || completed + skipped != total)
    std::printf("%zu files: %zu completed, %zu failed%s%s\n", total, completed, failed,
                skipped ? (", " + std::to_string(skipped) + " skipped").c_str() : "",
                notRun ? (", " + std::to_string(notRun) + " not run").c_str() : "");
  if (context.cancelled()) printError(outcomeText(Outcome::Cancelled));
  return completed + skipped == total && failed == 0 ? 0 : 1;
}

}  // namespace torvel::cli
