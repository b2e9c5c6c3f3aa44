// What the JPEG reader and writer share: the library's errors turned into a
// long jump with the message kept, and the EXIF orientation of a file.
#pragma once

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <string>

namespace torvel {

// The most scans a progressive file may have: real ones have about ten, and
// every scan walks the whole image again.
inline constexpr int maxJpegScans = 300;

struct JpegErrors {
  jpeg_error_mgr manager;  // first: the library hands back its address
  std::jmp_buf jump;
  std::string message;
  // Damaged data (a corrupt or cut short scan) ends the decoding, unless
  // `tolerant`: then the first such warning is kept in `damage` and the
  // library goes on, filling what it cannot decode.
  bool tolerant = false;
  std::string damage;
  // The error manager to put in a compress or decompress struct.
  jpeg_error_mgr* attach();
};

// Ends decoding, with the reason, once a file goes past maxJpegScans.
struct JpegScanLimit {
  jpeg_progress_mgr manager;
  void attach(jpeg_decompress_struct& cinfo);
};

// The orientation (1 to 8) an EXIF block among the saved APP1 markers
// gives; 0 when there is none.
int exifOrientation(const jpeg_decompress_struct& cinfo);

}  // namespace torvel
