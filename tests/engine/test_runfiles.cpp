// The claims of a run's outputs against its inputs and against each other,
// whatever name reaches a file: links, other spellings, a folder reached
// through a symlink.
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/runfiles.h"
#include "testkit.h"

using namespace testkit;
using torvel::RunFiles;

TEST(RunFiles, OutputsAreClaimedAgainstInputsAndEachOther) {
  Scratch d;
  writeFile(d.path("a.png"), "a");
  writeFile(d.path("b.png"), "b");
  ASSERT_EQ(::link(d.path("a.png").c_str(), d.path("hard.png").c_str()), 0);
  ASSERT_EQ(::symlink(d.dir().c_str(), d.path("via").c_str()), 0);
  RunFiles files;
  files.addInput(d.path("b.png"));
  // The input itself, by any name, and another input of the run.
  EXPECT_NE(files.claim(d.path("a.png"), d.path("a.png")).find("would be the input itself"), std::string::npos);
  EXPECT_NE(files.claim(d.path("hard.png"), d.path("a.png")).find("would be the input itself"), std::string::npos);
  EXPECT_NE(files.claim(d.path("via/./b.png"), d.path("a.png")).find("is another input of this run"), std::string::npos);
  // One output name, two inputs: the first keeps it, however the second spells it.
  EXPECT_EQ(files.claim(d.path("out.tif"), d.path("a.png")), "");
  EXPECT_EQ(files.claim(d.path("out.tif"), d.path("a.png")), "");  // the same input asks again
  const std::string clash = files.claim(d.path("via/out.tif"), d.path("b.png"));
  EXPECT_NE(clash.find("Two inputs of this run would write"), std::string::npos) << clash;
  EXPECT_NE(clash.find(d.path("a.png") + " and " + d.path("b.png")), std::string::npos) << clash;
  EXPECT_EQ(files.claim(d.path("other.tif"), d.path("b.png")), "");
}
