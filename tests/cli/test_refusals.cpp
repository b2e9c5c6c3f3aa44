// What a run can know before its work is refused before it: the format's
// limits and the output's name, for the resize too; what the input says of
// its colours and size is kept where the output can hold it, and said where
// it cannot.
#include <gtest/gtest.h>
#include <tiffio.h>

#include "clikit.h"
#include "testkit.h"

using namespace clikit;
using namespace testkit;

namespace {

// An RGB TIFF with an ICC profile (bytes of the test's own) and 300 dpi, as
// an editor saves an Adobe RGB image.
std::string writeProfiledTiff(const std::string& path, const Pixels& p) {
  std::string profile(560, '\0');
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<char>(i * 7 + 3);
  profile.replace(36, 4, "acsp");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
  std::vector<uint8_t> row(size_t(p.width) * 3);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(p.samples[y * row.size() + i]);
    TIFFWriteScanline(t, row.data(), y);
  }
  TIFFClose(t);
  return profile;
}

std::string profileOf(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  uint32_t size = 0;
  void* data = nullptr;
  std::string profile;
  if (t && TIFFGetField(t, TIFFTAG_ICCPROFILE, &size, &data)) profile.assign(static_cast<char*>(data), size);
  float dpi = 0;
  if (t && TIFFGetField(t, TIFFTAG_XRESOLUTION, &dpi)) profile += "@" + std::to_string(static_cast<int>(dpi));
  if (t) TIFFClose(t);
  return profile;
}

}  // namespace

// A 16-bit resize to JPEG is refused before any pass, with nothing written;
// -o alone names the output of a resize, its temporary images beside it.
TEST(CliRefusals, ResizeRefusesBeforeItsWorkAndTakesOAlone) {
  Scratch d;
  ::mkdir(d.path("web").c_str(), 0755);
  runCommand("head -c " + std::to_string(10500 * 40 * 6) + " /dev/zero > " + quote(d.path("deep_10500X40.raw")));
  Result r = runTorvel({"resize", d.path("deep_10500X40.raw"), "--bits", "16", "--width", "4000", "-o", d.path("web/p.jpg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("JPEG holds 8 bits per sample: this image has 16"), std::string::npos) << r.err;
  EXPECT_EQ(runCommand("ls -A " + quote(d.dir()) + " " + quote(d.path("web"))),
            d.dir() + ":\ndeep_10500X40.raw\nweb\n\n" + d.path("web") + ":\n");

  runCommand("head -c " + std::to_string(10500 * 40 * 3) + " /dev/zero > " + quote(d.path("wide_10500X40.raw")));
  r = runTorvel({"resize", d.path("wide_10500X40.raw"), "--width", "4000", "-o", d.path("web/p.jpg")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(runCommand("ls -A " + quote(d.path("web"))), "p.jpg\n");
  // The output named after the input, beside it as the same kind: refused, still before the work.
  r = runTorvel({"resize", d.path("wide_10500X40.raw"), "--width", "4000", "-o", d.path("wide_10500X40.raw"), "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("would be the input itself"), std::string::npos) << r.err;
}

// The default TIFF keeps the input's profile and resolution; an input with
// neither gives the bytes it always gave; RAW, which holds neither, says so.
TEST(CliRefusals, ProfileAndResolutionAreKeptOrNamed) {
  Scratch d;
  const Pixels p = makePixels(64, 48, 8, 3, 5);
  const std::string profile = writeProfiledTiff(d.path("adobe.tif"), p);
  Result r = runTorvel({"crop", d.path("adobe.tif"), "8", "8", "32", "24", "-o", d.path("mid.tif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("Not written"), std::string::npos) << r.err;
  EXPECT_EQ(profileOf(d.path("mid.tif")), profile + "@300");

  writeRaw(d.path("plain_64X48.raw"), p);
  ASSERT_EQ(runTorvel({"crop", d.path("plain_64X48.raw"), "8", "8", "32", "24", "-o", d.path("plain.tif")}).status, 0);
  EXPECT_EQ(runCommand("md5sum < " + quote(d.path("plain.tif"))), "009136208100bf81562368e1b993d287  -\n");

  r = runTorvel({"convert", d.path("adobe.tif"), "--format", "raw", "--out", d.dir()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Not written to RAW, which cannot hold them: the input's ICC profile and its resolution (300 dpi)"),
            std::string::npos)
      << r.err;
}
