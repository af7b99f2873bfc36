// Feeds arbitrary bytes to the registry file's reader, as the registry
// layer reads its file. Bytes it takes must give a file that a write puts in
// their place, and that file must read back to itself: a write never leaves
// a registry that the next run cannot read, or reads differently.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Platform/registry_file.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string written;
  if (!RewriteRegistryText(bytes, &written)) return 0;
  std::string again;
  Check(RewriteRegistryText(written, &again));
  Check(again == written);
  return 0;
}
