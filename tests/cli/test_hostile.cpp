// Small files that claim much: chunks, scans, directories and sizes a header
// promises and the file does not hold. Each is refused with its reason in
// little memory and at once, or fails instead of passing damage off as
// pixels.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "clikit.h"
#include "testkit.h"

using namespace clikit;
using namespace testkit;

namespace {

void putBig32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

std::string pngChunk(const char* type, const std::string& data, uint32_t claimed) {
  std::string c;
  putBig32(c, claimed);
  const std::string body = std::string(type, 4) + data;
  c += body;
  putBig32(c, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
  return c;
}

// A JPEG of noisy pixels through libjpeg; `scans` replaces the progression.
std::string jpegOf(uint32_t w, uint32_t h, int components, bool progressive,
                   const std::vector<jpeg_scan_info>& scans = {}) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  if (progressive) jpeg_simple_progression(&c);
  if (!scans.empty()) {
    c.scan_info = scans.data();
    c.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(w) * components);
  uint32_t seed = 7;
  while (c.next_scanline < h) {
    for (uint8_t& v : row) v = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string out(reinterpret_cast<char*>(mem), size);
  jpeg_destroy_compress(&c);
  std::free(mem);
  return out;
}

// The same file with its frame header claiming another size.
std::string claimingSize(std::string jpeg, uint16_t w, uint16_t h) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    const auto m = static_cast<uint8_t>(jpeg[i + 1]);
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(h >> 8), jpeg[i + 6] = static_cast<char>(h);
      jpeg[i + 7] = static_cast<char>(w >> 8), jpeg[i + 8] = static_cast<char>(w);
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// Where the entropy-coded data of the first scan starts.
size_t scanStart(const std::string& jpeg) {
  for (size_t i = 2; i + 4 < jpeg.size(); ++i)
    if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xDA)
      return i + 2 + ((static_cast<uint8_t>(jpeg[i + 2]) << 8) | static_cast<uint8_t>(jpeg[i + 3]));
  return 0;
}

void expectRefusedSmall(const std::vector<std::string>& args, const std::string& reason) {
  SCOPED_TRACE(args[0] + " " + args[1]);
  const Result r = runTorvel(args);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  EXPECT_LT(r.peakKb, 100 * 1024);
}

std::vector<std::vector<std::string>> everyLook(const Scratch& d, const std::string& file) {
  return {{"info", file},
          {"convert", file, "--out", d.dir()},
          {"thumbnail", file, d.path("t.png")},
          {"preview", file, "--width", "64", "--out", d.path("p.png")}};
}

}  // namespace

// A 141-byte PNG whose text chunk claims 2 GB: refused by every command
// before the chunk is allocated.
TEST(CliHostile, PngChunkClaimingGigabytes) {
  Scratch d;
  std::string ihdr;
  putBig32(ihdr, 800);
  putBig32(ihdr, 600);
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr, 13);
  png += pngChunk("tEXt", std::string("Comment\0", 8) + std::string(200, 'x'), 0x7FFFFFF0u).substr(0, 141 - png.size());
  ASSERT_EQ(png.size(), 141u);
  writeFile(d.path("bomb.png"), png);
  for (const auto& args : everyLook(d, d.path("bomb.png"))) expectRefusedSmall(args, "The PNG file is damaged or truncated: a chunk claims 2.00 GB");
  EXPECT_EQ(runCommand("ls " + quote(d.dir())), "bomb.png\n");
}

// Progressive JPEGs with more scans than any real one: one with a valid
// progression of 380 scans, one repeating a scan 20000 times.
TEST(CliHostile, JpegScansWithoutEnd) {
  Scratch d;
  std::vector<jpeg_scan_info> scans = {{3, {0, 1, 2}, 0, 0, 0, 1}, {3, {0, 1, 2}, 0, 0, 1, 0}};
  for (int comp = 0; comp < 3; ++comp)
    for (int k = 1; k < 64; ++k) {
      scans.push_back({1, {comp}, k, k, 0, 1});
      scans.push_back({1, {comp}, k, k, 1, 0});
    }
  ASSERT_GT(scans.size(), 300u);
  writeFile(d.path("many.jpg"), jpegOf(64, 64, 3, true, scans));
  // The last scan repeated: 20000 scans in a small file.
  std::string repeated = jpegOf(64, 64, 1, true);
  const size_t lastScan = repeated.rfind("\xFF\xDA");
  const std::string scan = repeated.substr(lastScan, repeated.size() - 2 - lastScan);
  repeated.resize(repeated.size() - 2);
  for (int i = 0; i < 20000; ++i) repeated += scan;
  writeFile(d.path("repeat.jpg"), repeated + "\xFF\xD9");
  for (const char* name : {"many.jpg", "repeat.jpg"}) {
    const std::string file = d.path(name);
    for (const auto& args : {std::vector<std::string>{"convert", file, "--out", d.dir()},
                             std::vector<std::string>{"thumbnail", file, d.path("t.png")}}) {
      SCOPED_TRACE(args[0] + " " + name);
      const Result r = runTorvel(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.find("more than 300 scans") != std::string::npos ||
                  r.err.find("Inconsistent progression sequence") != std::string::npos)
          << r.err;
    }
  }
  EXPECT_EQ(runCommand("ls " + quote(d.dir())), "many.jpg\nrepeat.jpg\n");
}

// Headers that claim far more pixels than their few hundred bytes could
// code are refused at the probe; a real progressive file whose coefficients
// exceed the budget is refused before they are allocated, and `info` still
// describes it.
TEST(CliHostile, JpegClaimingMoreThanItHolds) {
  Scratch d;
  writeFile(d.path("prog.jpg"), claimingSize(jpegOf(16, 16, 3, true), 16000, 16000));
  writeFile(d.path("gray.jpg"), claimingSize(jpegOf(16, 16, 1, true), 23000, 23000));
  writeFile(d.path("base.jpg"), claimingSize(jpegOf(16, 16, 3, false), 65500, 65500));
  for (const char* name : {"prog.jpg", "gray.jpg", "base.jpg"})
    for (const auto& args : everyLook(d, d.path(name)))
      expectRefusedSmall(args, "The JPEG file is damaged or truncated: its header claims");

  // 72 MB of coefficients, made in a child: memory this process held would
  // count in the peaks of the runs it starts.
  if (const pid_t maker = ::fork(); maker == 0) {
    writeFile(d.path("large.jpg"), jpegOf(6000, 6000, 1, true));
    _exit(0);
  } else {
    ::waitpid(maker, nullptr, 0);
  }
  const std::string large = d.path("large.jpg");
  expectRefusedSmall({"thumbnail", large, d.path("t.png"), "--memory-limit", "64M"},
                     "This progressive JPEG is decoded whole and needs 68.7 MB, more than the 64.0 MB allowed");
  const Result info = runTorvel({"info", large, "--memory-limit", "64M"});
  EXPECT_EQ(info.status, 0) << info.err;
  const Result thumb = runTorvel({"thumbnail", large, d.path("t.png")});
  EXPECT_EQ(thumb.status, 0) << thumb.err;
  EXPECT_EQ(runCommand("ls " + quote(d.dir())), "base.jpg\ngray.jpg\nlarge.jpg\nprog.jpg\nt.png\n");
}

// Damaged scans fail instead of passing gray or garbled pixels off as the
// image; --tolerant decodes them as far as they go and says so.
TEST(CliHostile, DamagedJpegDataIsAFailureUnlessTolerated) {
  Scratch d;
  const std::string good = jpegOf(256, 256, 3, false);
  const size_t start = scanStart(good);
  ASSERT_GT(start, 0u);
  writeFile(d.path("cut.jpg"), good.substr(0, start + (good.size() - start) / 2) + "\xFF\xD9");
  std::string garbled = good;
  uint32_t seed = 3;
  for (size_t i = 0; i < 400; ++i) {
    char& b = garbled[start + (good.size() - start) / 3 + i];
    b = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
    if (static_cast<uint8_t>(b) == 0xFF) b = 0x7F;  // no accidental markers
  }
  writeFile(d.path("garbled.jpg"), garbled);
  for (const char* name : {"cut.jpg", "garbled.jpg"}) {
    SCOPED_TRACE(name);
    const Result r = runTorvel({"convert", d.path(name), "--out", d.dir()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Corrupt JPEG data"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Operation failed"), std::string::npos) << r.err;
    const Result t = runTorvel({"convert", d.path(name), "--out", d.dir(), "--tolerant", "--yes"});
    EXPECT_EQ(t.status, 0) << t.err;
    EXPECT_NE(t.err.find("the JPEG data is damaged (Corrupt JPEG data"), std::string::npos) << t.err;
  }
  ::mkdir(d.path("o").c_str(), 0755);
  const Result batch = runTorvel({"convert", d.path("cut.jpg"), d.path("garbled.jpg"), "--out", d.path("o"), "--tolerant"});
  EXPECT_EQ(batch.status, 0);
  EXPECT_NE(batch.out.find("-> " + d.path("o/cut.tif") + " (" + d.path("cut.jpg") + ": the JPEG data is damaged"),
            std::string::npos)
      << batch.out;
}

namespace {

// A small TIFF followed by a chain of `extra` directories, each a copy of
// the first (a page like it); the last points back to the first when `loop`.
void writeChainedTiff(const std::string& path, uint32_t extra, bool loop) {
  writeTiff(path, makePixels(8, 8, 8, 3));
  std::string bytes = readFile(path);
  ASSERT_EQ(bytes.substr(0, 2), "II");
  const auto le32 = [](uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  const auto at32 = [&](size_t p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[p + i])} << (8 * i);
    return v;
  };
  const uint32_t first = at32(4);
  const uint32_t entries = static_cast<uint8_t>(bytes[first]) | (static_cast<uint8_t>(bytes[first + 1]) << 8);
  const std::string directory = bytes.substr(first, 2 + 12 * size_t{entries});
  const size_t nextField = first + directory.size();
  uint32_t offset = static_cast<uint32_t>(bytes.size() + (bytes.size() & 1));
  bytes.resize(offset);
  bytes.replace(nextField, 4, le32(offset));
  const uint32_t size = static_cast<uint32_t>(directory.size() + 4);
  for (uint32_t i = 0; i < extra; ++i) {
    const bool last = i + 1 == extra;
    bytes += directory + le32(last ? (loop ? first : 0) : offset + size);
    offset += size;
  }
  writeFile(path, bytes);
}

}  // namespace

// 100,000 chained pages (16 MB; looked up page by page, they took minutes)
// are counted in one walk; a chain that loops back is refused as damaged.
TEST(CliHostile, TiffDirectoryChains) {
  Scratch d;
  writeChainedTiff(d.path("long.tif"), 100000, false);
  int status = -1;
  const std::string out = runCommand("timeout 30 " + std::string(TORVEL_EXE) + " info " + quote(d.path("long.tif")), &status);
  EXPECT_EQ(status, 0) << out;  // 124 when it took the old minutes
  EXPECT_NE(out.find("pages: 65536 (the first is read)"), std::string::npos) << out;
  const Result convert = runTorvel({"convert", d.path("long.tif"), "--format", "png", "--out", d.dir()});
  EXPECT_EQ(convert.status, 0) << convert.err;

  writeChainedTiff(d.path("loop.tif"), 3, true);
  const Result r = runTorvel({"info", d.path("loop.tif")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("its chain of directories loops back on itself"), std::string::npos) << r.err;
}

// A tiled TIFF whose row of tiles exceeds the budget: a thumbnail refuses it
// before holding the row, with the reason; `info` still describes it.
TEST(CliHostile, TiffRowOfTilesOverTheBudget) {
  Scratch d;
  writeZeroTiles(d.path("wide.tif"), 20000, 512, 512, 512);  // a row of tiles: 29.3 MB
  expectRefusedSmall({"thumbnail", d.path("wide.tif"), d.path("t.png"), "--memory-limit", "16M"},
                     "A row of tiles of this TIFF is held whole and needs 29.3 MB, more than the 16.0 MB allowed");
  EXPECT_EQ(runTorvel({"info", d.path("wide.tif"), "--memory-limit", "16M"}).status, 0);
  EXPECT_EQ(runTorvel({"thumbnail", d.path("wide.tif"), d.path("t.png")}).status, 0);
}
