// No run writes over one of its own inputs, nor lets one input's output
// replace another's: thumbnails, previews, batches, with and without --yes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "clikit.h"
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
    EXPECT_NE((r.out + r.err).find("Cannot overwrite input file"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(readFile(photo), before);
    EXPECT_EQ(readFile(d.path("P/other.png")), other);
  }
}

// Two inputs of one batch that would write one name: the first is written,
// the second fails naming both, and the summary does not call it done.
TEST(CliOwnFiles, TwoInputsOfABatchNeverShareAnOutput) {
  Scratch d;
  for (const char* f : {"r", "r/one", "r/two", "ro"}) ::mkdir(d.path(f).c_str(), 0755);
  makePng(d, "r/one/x.png", 1);
  makePng(d, "r/two/x.png", 2);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const clikit::Result r =
        runTorvel({"convert", d.path("r"), "--recursive", "--out", d.path("ro"), "--yes", "--keep-going", "--jobs", jobs});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("2 files: 1 completed, 1 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Two inputs of this run would write " + d.path("ro/x.tif") + ": "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(d.path("r/one/x.png")), std::string::npos);
    EXPECT_NE(r.out.find(d.path("r/two/x.png")), std::string::npos);
    // What stands under the name is whole: one of the two inputs, read back.
    const clikit::Result info = runTorvel({"info", d.path("ro/x.tif")});
    EXPECT_EQ(info.status, 0);
  }
}
