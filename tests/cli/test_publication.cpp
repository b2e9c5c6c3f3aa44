// Outputs of several names (a pyramid's folder, descriptor and page) shown
// whole or not at all: replaced, killed while replaced, written by two runs
// at once; the names they take and what they write about them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "clikit.h"
#include "engine/files.h"
#include "testkit.h"

using namespace clikit;
using namespace testkit;

namespace {

pid_t startTorvel(const std::vector<std::string>& args) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
  std::string exe = TORVEL_EXE;
  std::vector<char*> argv{exe.data()};
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  _exit(127);
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Waits until `dir` stops changing: a run killed while its names were being
// switched leaves the switch to a process of its own, which finishes it.
void settle(const std::string& dir) {
  std::string before = runCommand("ls -A " + quote(dir));
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const std::string now = runCommand("ls -A " + quote(dir));
    if (now == before) return;
    before = now;
  }
}

// "W H" when the Deep Zoom pyramid `p` in `dir` is whole: its descriptor, its
// page and its tile folder all describe one image (every level there, the
// full level's tiles all there); "" otherwise.
std::string wholePyramid(const std::string& dir) {
  const std::string script = R"py(
import os, re, sys, math
d = sys.argv[1]
try:
    dzi = open(d + '/p.dzi').read()
    page = open(d + '/p.html').read()
except OSError:
    sys.exit(0)
w, h = map(int, re.search(r'Width="(\d+)" Height="(\d+)"', dzi).groups())
tile = int(re.search(r'TileSize="(\d+)"', dzi).group(1))
if 'Width: "%d", Height: "%d"' % (w, h) not in page: sys.exit(0)
levels = math.ceil(math.log2(max(w, h))) + 1
if sorted(os.listdir(d + '/p_files')) != sorted(str(k) for k in range(levels)): sys.exit(0)
full = len(os.listdir(d + '/p_files/%d' % (levels - 1)))
if full != math.ceil(w / tile) * math.ceil(h / tile): sys.exit(0)
print(w, h)
)py";
  return runCommand("/usr/bin/python3 -c " + quote(script) + " " + quote(dir));
}

struct TwoImages {
  Scratch d;
  TwoImages() {
    for (const char* f : {"large", "small", "o"}) ::mkdir(d.path(f).c_str(), 0755);
    writeTiff(d.path("large/p.tif"), makePixels(1500, 1000, 8, 3, 1));
    writeTiff(d.path("small/p.tif"), makePixels(300, 200, 8, 3, 2));
  }
  std::vector<std::string> pyramid(const char* which) const {
    return {"pyramid", d.path(std::string(which) + "/p.tif"), "--out", d.path("o"), "--tile", "32", "--yes", "--quiet"};
  }
};

}  // namespace

// A large pyramid replaced by a small one of the same name, killed at random
// moments: whatever the moment, the name shows one whole pyramid, the old
// or the new.
TEST(Publication, KilledReplacementsLeaveOneWholePyramid) {
  TwoImages t;
  ASSERT_EQ(runTorvel(t.pyramid("large")).status, 0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runTorvel(t.pyramid("small")).status, 0);
  const auto replaceTime = std::chrono::steady_clock::now() - start;
  std::mt19937 random(20261211);
  int replaced = 0, kept = 0;
  for (int run = 0; run < 24; ++run) {
    SCOPED_TRACE(run);
    if (wholePyramid(t.d.path("o")) != "1500 1000\n") {
      ASSERT_EQ(runTorvel(t.pyramid("large")).status, 0);
    }
    const pid_t pid = startTorvel(t.pyramid("small"));
    // Kill points spread from the run's start to past its usual end, jittered.
    const double at = (run + std::uniform_real_distribution<>(0, 1)(random)) / 24 * 1.5;
    std::this_thread::sleep_for(replaceTime * at);
    ::kill(pid, SIGKILL);
    waitFor(pid);
    settle(t.d.path("o"));
    const std::string shown = wholePyramid(t.d.path("o"));
    EXPECT_TRUE(shown == "1500 1000\n" || shown == "300 200\n")
        << "[" << shown << "]" << runCommand("cd " + quote(t.d.path("o")) + " && ls -A; head -c 300 p.dzi; ls p_files");
    (shown == "300 200\n" ? replaced : kept)++;
  }
  // The earliest kills fell before the switch.
  EXPECT_GT(kept, 0);
  RecordProperty("replaced", replaced);
}

// Two runs writing one pyramid name at once: one waits for nothing and is
// refused, naming the other; the name shows one whole pyramid.
TEST(Publication, TwoRunsNeverMixOnePyramid) {
  TwoImages t;
  for (int round = 0; round < 3; ++round) {
    const pid_t a = startTorvel(t.pyramid("large")), b = startTorvel(t.pyramid("small"));
    const int sa = waitFor(a), sb = waitFor(b);
    EXPECT_TRUE(sa == 0 || sb == 0) << sa << " " << sb;
    const std::string shown = wholePyramid(t.d.path("o"));
    EXPECT_TRUE(shown == "1500 1000\n" || shown == "300 200\n") << "[" << shown << "]";
  }
  // While one holds the name, another is refused at once with the reason.
  const pid_t a = startTorvel(t.pyramid("large"));
  bool started = false;
  for (int i = 0; i < 2000 && !started; ++i) {
    started = runCommand("ls -A " + quote(t.d.path("o"))).find(".p_files.torvel-") != std::string::npos;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(started);
  const Result r = runTorvel(t.pyramid("small"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Another run is writing " + t.d.path("o/p.dzi")), std::string::npos) << r.err;
  EXPECT_EQ(waitFor(a), 0);
  EXPECT_EQ(wholePyramid(t.d.path("o")), "1500 1000\n");
}

// The viewer page is an output like the others: an existing one is asked
// about before any tile is made, replaced with --yes, and a folder in its
// place is refused.
TEST(Publication, AnExistingPageIsAskedAboutFirst) {
  TwoImages t;
  const std::string page = t.d.path("o/p.html");
  writeFile(page, "my own notes");
  Result r = runTorvel({"pyramid", t.d.path("small/p.tif"), "--out", t.d.path("o")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(page + " exists and was not replaced"), std::string::npos) << r.err;
  EXPECT_EQ(runCommand("ls -A " + quote(t.d.path("o"))), "p.html\n");
  EXPECT_EQ(readFile(page), "my own notes");
  r = runTorvel(t.pyramid("small"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(wholePyramid(t.d.path("o")), "300 200\n");
  ::unlink(page.c_str());
  ::mkdir(page.c_str(), 0755);
  r = runTorvel(t.pyramid("small"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(page + " is a folder"), std::string::npos) << r.err;
}

// A name of 250 bytes is legal: part files and locks beside it fit the
// file system's limit.
TEST(Publication, LongNamesFitTheirPartNames) {
  Scratch d;
  const std::string stem(246, 'n');
  writeTiff(d.path(stem + ".tif"), makePixels(40, 30, 8, 3));
  ::mkdir(d.path("o").c_str(), 0755);
  EXPECT_EQ(runTorvel({"convert", d.path(stem + ".tif"), "--format", "png", "--out", d.path("o")}).status, 0);
  EXPECT_EQ(runTorvel({"convert", d.path(stem + ".tif"), "--format", "kro", "--out", d.path("o")}).status, 0);
  EXPECT_EQ(runTorvel({"thumbnail", d.path(stem + ".tif"), d.path("o/" + stem + ".jpg")}).status, 0);
  const Result r = runTorvel({"pyramid", d.path(stem + ".tif"), "--out", d.path("o"), "--tile", "16"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(runCommand("ls -A " + quote(d.path("o")) + " | grep -c ^n"), "6\n");
  EXPECT_EQ(runCommand("ls -A " + quote(d.path("o")) + " | grep -c '^\\.'; true"), "0\n");
}

// A file name may hold any byte; descriptors and pages hold valid UTF-8 and
// JSON whatever it is. A base address with a line break is refused.
TEST(Publication, NamesAreEscapedInDescriptorsAndPages) {
  Scratch d;
  const std::string name = std::string("scan \xFF\"1");
  writeTiff(d.path(name + ".tif"), makePixels(40, 30, 8, 3));
  const Result r = runTorvel({"pyramid", d.path(name + ".tif"), "--layout", "iiif", "--tile", "16"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string check =
      "import json, sys; d = sys.argv[1]; info = json.load(open(d + '/info.json', encoding='utf-8')); "
      "open(d + '.html', encoding='utf-8').read(); print(info['id'])";
  EXPECT_EQ(runCommand("/usr/bin/python3 -c " + quote(check) + " " + quote(d.path(name + "_iiif"))), "scan%20%FF%221_iiif\n");
  const Result bad = runTorvel({"pyramid", d.path(name + ".tif"), "--layout", "iiif", "--base-url", "http://a/\nb"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--base-url holds a control character"), std::string::npos) << bad.err;
}

// A split's tiles take their names together: thousands of them (more than
// a process may keep open by default), and a split replacing an earlier
// one of the same names, killed at any moment, leaves all of one or the
// other, never a mix.
TEST(Publication, SplitTilesTakeTheirNamesTogether) {
  Scratch d;
  for (const char* f : {"a", "b", "o"}) ::mkdir(d.path(f).c_str(), 0755);
  writeRaw(d.path("a/p_600X400.raw"), makePixels(600, 400, 8, 3, 1));
  writeRaw(d.path("b/p_600X400.raw"), makePixels(600, 400, 8, 3, 2));
  const auto split = [&](const char* which) {
    return std::vector<std::string>{"split", d.path(std::string(which) + "/p_600X400.raw"), "--tile", "10x10",
                                    "--format", "raw", "--out", d.path("o"), "--yes", "--quiet"};
  };
  const std::string sums = "cd " + quote(d.path("o")) + " && ls | wc -l && cat p_* 2>/dev/null | md5sum";
  int status = -1;
  runCommand("bash -c 'ulimit -Sn 256 && " + std::string(TORVEL_EXE) + " split " + d.path("b/p_600X400.raw") +
                 " --tile 10x10 --format raw --out " + d.path("o") + " --quiet'",
             &status);
  ASSERT_EQ(status, 0);
  const std::string tilesOfB = runCommand(sums);
  ASSERT_EQ(tilesOfB.substr(0, 5), "2400\n");
  ASSERT_EQ(runTorvel(split("a")).status, 0);
  const std::string tilesOfA = runCommand(sums);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(runTorvel(split("b")).status, 0);
  const auto splitTime = std::chrono::steady_clock::now() - start;
  for (int run = 0; run < 8; ++run) {
    SCOPED_TRACE(run);
    const pid_t pid = startTorvel(split(run % 2 ? "b" : "a"));
    std::this_thread::sleep_for(splitTime * (0.2 + 0.15 * run));
    ::kill(pid, SIGKILL);
    waitFor(pid);
    settle(d.path("o"));
    const std::string shown = runCommand(sums);
    EXPECT_TRUE(shown.rfind(tilesOfA, 0) == 0 || shown.rfind(tilesOfB, 0) == 0) << shown;
    runTorvel(split("a"));  // the next run clears what the killed one left
  }
}

// Pyramids of one image in every layout, into one folder: each under names
// of its own, none replacing another.
TEST(Publication, EveryLayoutTakesNamesOfItsOwn) {
  Scratch d;
  writeTiff(d.path("a.tif"), makePixels(40, 30, 8, 3));
  for (const char* layout : {"dz", "iiif", "zoomify", "xyz"}) {
    const Result r = runTorvel({"pyramid", d.path("a.tif"), "--layout", layout, "--tile", "16", "--quiet"});
    EXPECT_EQ(r.status, 0) << layout << ": " << r.err;
  }
  EXPECT_EQ(runCommand("ls " + quote(d.dir())),
            "a.dzi\na.html\na.tif\na_files\na_iiif\na_iiif.html\na_xyz\na_zoomify\na_zoomify.html\nopenseadragon\n");
  EXPECT_TRUE(torvel::fileExists(d.path("a_iiif/info.json")));
  EXPECT_TRUE(torvel::fileExists(d.path("a_zoomify/ImageProperties.xml")));
}
