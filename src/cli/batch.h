// Several inputs for one command: each file its own run, one after another or
// --jobs N at a time, one line per file and a summary; exit 0 only when every
// file completed. Under --out, the outputs of a folder's images mirror the
// folders they are in (--flat puts them all in --out); every output name is
// planned before the first file, and a plan in which two inputs would write
// one name is refused, naming both.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "engine/run.h"

namespace torvel::cli {

struct BatchInput {
  std::string path;
  std::string subfolder;  // where its output goes under --out: "box A/"; empty for the folder itself
};

// A folder's entry that is not taken, and why.
struct SkippedEntry {
  std::string path, reason;
};

struct BatchInputs {
  std::vector<BatchInput> files;
  std::vector<SkippedEntry> skipped;
};

// The run of one input: `one` is the command line with that file as its only
// input and, for a mirrored file, its output folder as --out.
using FileRun = std::function<RunResult(const Arguments& one, const RunContext& context)>;
// The output a file's run would write, as far as the name goes (no
// extension is needed for two inputs to be told apart); empty when it
// cannot be told before the run.
using OutputName = std::function<std::string(const Arguments& one)>;

// The inputs among `names`: files as given; with --recursive a folder stands
// for every image under it that torvel reads (by name), in name order, and
// the entries it leaves out are listed with the reason.
BatchInputs batchInputs(const Arguments& a, const std::vector<std::string>& names);
// Whether the command line names several inputs (or a folder): a batch.
bool isBatch(const std::vector<std::string>& names);
int runBatch(const Arguments& a, const BatchInputs& inputs, const RunContext& context, const FileRun& run,
             const OutputName& outputOf);

}  // namespace torvel::cli
