// Several names switched together: all or nothing, and what they replace
// kept aside under the part names until the caller removes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/switchover.h"
#include "testkit.h"

using namespace testkit;
using torvel::switchTogether;

TEST(Switchover, AllOrNothingAndWhatWasReplacedKeptAside) {
  Scratch d;
  const int folder = ::open(d.dir().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  writeFile(d.path(".a.part"), "new a");
  writeFile(d.path(".b.part"), "new b");
  writeFile(d.path("b"), "old b");
  // Without leave to replace, the taken name undoes the first step too.
  torvel::SwitchResult r = switchTogether(folder, {{".a.part", "a"}, {".b.part", "b"}}, false);
  EXPECT_FALSE(r.done);
  EXPECT_TRUE(r.nameTaken);
  EXPECT_EQ(r.failedName, "b");
  EXPECT_EQ(runCommand("ls -A " + quote(d.dir())), ".a.part\n.b.part\nb\n");
  // With it, both switch; b's old content waits under its part name.
  r = switchTogether(folder, {{".a.part", "a"}, {".b.part", "b"}}, true);
  ASSERT_TRUE(r.done) << r.why;
  EXPECT_EQ(r.exchanged, (std::vector<bool>{false, true}));
  EXPECT_EQ(readFile(d.path("a")), "new a");
  EXPECT_EQ(readFile(d.path("b")), "new b");
  EXPECT_EQ(readFile(d.path(".b.part")), "old b");
  EXPECT_EQ(::access(d.path(".a.part").c_str(), F_OK), -1);
  ::close(folder);
}
