// No run writes over one of its own inputs, nor lets one input's output
// replace another's: thumbnails, previews, batches, with and without --yes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "clikit.h"
#include "engine/files.h"
#include "testkit.h"

using namespace testkit;
using clikit::runTorvel;

namespace {

// A small PNG made by torvel from RAW pixels, as a user's photo would be.
void makePng(const Scratch& d, const std::string& name, uint32_t seed) {
  const std::string raw = d.path("src_40X30.raw");
  writeRaw(raw, makePixels(40, 30, 8, 3, seed));
  ASSERT_EQ(runTorvel({"convert", raw, "--format", "png", "-o", d.path(name), "--yes"}).status, 0);
  ::unlink(raw.c_str());
}

}  // namespace

// Thumbnails and previews whose output is their input, or another input of
// the same run, are refused and every input keeps its bytes.
TEST(CliOwnFiles, NoCommandWritesOverAnInputOfItsRun) {
  Scratch d;
  ::mkdir(d.path("P").c_str(), 0755);
  makePng(d, "P/photo.png", 1);
  makePng(d, "P/other.png", 2);
  const std::string photo = d.path("P/photo.png"), before = readFile(photo), other = readFile(d.path("P/other.png"));
  const std::string tif = d.path("P/other.tif");
  ASSERT_EQ(runTorvel({"convert", d.path("P/other.png"), "-o", tif}).status, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"thumbnail", "-s", "16", "--out", d.path("P"), photo, "--yes"},
      {"thumbnail", photo, photo, "--yes"},
      {"preview", photo, "--width", "10", "--out", photo, "--yes"},
      {"preview", d.path("P"), "--recursive", "--width", "10", "--out", d.path("P"), "--yes"},
      {"thumbnail", "--out", d.path("P"), tif, d.path("P/other.png"), "--yes", "--keep-going"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 2]);
    const clikit::Result r = runTorvel(args);
    EXPECT_EQ(r.status, 1);
    const std::string said = r.out + r.err;
    EXPECT_TRUE(said.find("Cannot overwrite input file") != std::string::npos ||
                said.find("Two inputs would write " + d.path("P/other.png")) != std::string::npos)
        << said;
    EXPECT_EQ(readFile(photo), before);
    EXPECT_EQ(readFile(d.path("P/other.png")), other);
  }
}

// Two inputs of one batch with one name in different folders: mirrored
// under --out, both are written; with --flat the batch is refused before any
// file, naming both, --yes or not.
TEST(CliOwnFiles, TwoInputsOfABatchNeverShareAnOutput) {
  Scratch d;
  for (const char* f : {"r", "r/one", "r/two", "ro", "flat"}) ::mkdir(d.path(f).c_str(), 0755);
  makePng(d, "r/one/x.png", 1);
  makePng(d, "r/two/x.png", 2);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const clikit::Result r =
        runTorvel({"convert", d.path("r"), "--recursive", "--out", d.path("ro"), "--yes", "--keep-going", "--jobs", jobs});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("2 files: 2 completed, 0 failed"), std::string::npos) << r.out;
    for (const char* out : {"ro/one/x.tif", "ro/two/x.tif"}) EXPECT_EQ(runTorvel({"info", d.path(out)}).status, 0) << out;
  }
  EXPECT_NE(readFile(d.path("ro/one/x.tif")), readFile(d.path("ro/two/x.tif")));
  for (const char* yes : {"--yes", "--quiet"}) {
    const clikit::Result r = runTorvel({"convert", d.path("r"), "--recursive", "--out", d.path("flat"), "--flat", yes});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Two inputs would write " + d.path("flat/x.tif") + ": " + d.path("r/one/x.png") + " and " +
                         d.path("r/two/x.png")),
              std::string::npos)
        << r.err;
    EXPECT_EQ(runCommand("ls -A " + quote(d.path("flat"))), "");
  }
}

// Skipped entries are named with their reason and counted; --skip-existing
// leaves the files whose output is there; folders made for outputs that
// never came go again.
TEST(CliOwnFiles, SkippedEntriesAndExistingOutputs) {
  Scratch d;
  for (const char* f : {"in", "in/a", "in/b", "in/c", "o"}) ::mkdir(d.path(f).c_str(), 0755);
  makePng(d, "in/a/one.png", 1);
  makePng(d, "in/b/two.png", 2);
  writeFile(d.path("in/c/notes.txt"), "not an image");
  ASSERT_EQ(::mkfifo(d.path("in/c/pipe.tif").c_str(), 0644), 0);
  clikit::Result r = runTorvel({"convert", d.path("in"), "--recursive", "--out", d.path("o")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("SKIPPED " + d.path("in/c/notes.txt") + ": not an image torvel reads"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SKIPPED " + d.path("in/c/pipe.tif") + ": a FIFO"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("4 files: 2 completed, 0 failed, 2 skipped"), std::string::npos) << r.out;
  EXPECT_EQ(runCommand("cd " + quote(d.path("o")) + " && find . | sort"), ".\n./a\n./a/one.tif\n./b\n./b/two.tif\n");
  ::unlink(d.path("o/b/two.tif").c_str());
  const std::string before = readFile(d.path("o/a/one.tif"));
  r = runTorvel({"convert", d.path("in"), "--recursive", "--out", d.path("o"), "--skip-existing"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("SKIPPED " + d.path("in/a/one.png") + ": " + d.path("o/a/one.tif") + " exists (--skip-existing)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("4 files: 1 completed, 0 failed, 3 skipped"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(d.path("o/a/one.tif")), before);
  EXPECT_TRUE(torvel::fileExists(d.path("o/b/two.tif")));
  // A file that fails leaves no folder made for it.
  writeFile(d.path("in/c/broken.png"), "\x89PNG\r\n\x1a\n broken");
  ::mkdir(d.path("o2").c_str(), 0755);
  r = runTorvel({"convert", d.path("in"), "--recursive", "--out", d.path("o2"), "--keep-going"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(runCommand("cd " + quote(d.path("o2")) + " && find . | sort"), ".\n./a\n./a/one.tif\n./b\n./b/two.tif\n");
}
