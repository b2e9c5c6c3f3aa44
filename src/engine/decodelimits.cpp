#include "engine/decodelimits.h"

#include "engine/text.h"

namespace torvel {

namespace {
DecodeLimits current;
}

const DecodeLimits& decodeLimits() { return current; }
void setDecodeLimits(const DecodeLimits& limits) { current = limits; }

std::string overBudgetText(const std::string& what, uint64_t needed) {
  return what + " and needs " + byteSizeText(needed) + ", more than the " + byteSizeText(current.memoryBytes) +
         " allowed";
}

}  // namespace torvel
