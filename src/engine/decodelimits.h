// What a decoder may take, whatever a file's header claims: one budget for
// the process, set by the front end before anything is read. A file manager
// runs the thumbnailer on every file a user scrolls past, so a few hostile
// bytes must never cost gigabytes or minutes.
#pragma once

#include <cstdint>
#include <string>

namespace torvel {

struct DecodeLimits {
  // The most one decoder holds (a progressive JPEG's coefficients, an
  // interlaced PNG decoded whole).
  uint64_t memoryBytes = uint64_t{1} << 30;
  // Damaged JPEG data decoded as far as it goes, with a note, instead of failing.
  bool tolerant = false;
};

// The budgets torvel sets when the user gives none.
inline constexpr uint64_t runMemoryLimit = uint64_t{1} << 30;
inline constexpr uint64_t lookMemoryLimit = uint64_t{256} << 20;  // info, previews, thumbnails

const DecodeLimits& decodeLimits();
void setDecodeLimits(const DecodeLimits& limits);

// "This progressive JPEG is decoded whole and needs 1.2 GB, more than the 1 GB allowed".
std::string overBudgetText(const std::string& what, uint64_t needed);

}  // namespace torvel
