// Feeds arbitrary bytes to the registry file's reader, as the registry
// layer reads its file. Bytes it takes must give a file that a write puts in
// their place, and that file must read back to itself and hold what the
// bytes held: a write never leaves a registry that the next run cannot
// read, or reads differently.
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
  std::string written, held;
  if (!RewriteRegistryText(bytes, &written, &held)) return 0;
  std::string again, heldAgain;
  Check(RewriteRegistryText(written, &again, &heldAgain));
  Check(again == written);
  Check(heldAgain == held);
  return 0;
}
