// Decodes arbitrary bytes with the keyed text coder and checks that coding
// the same bytes round-trips. The first byte picks the key.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "QesCoders/DataCoder.h"

namespace {

// The fuzz entry picks a key from kKeys by the first byte modulo eight (byte 9 picks "7") and runs
// two passes on the rest. Decoding must round-trip through a re-encode, and encoding must decode
// back to the input. A key starting with '-' must throw code 605 in both passes.
const char* const kKeys[] = {"1", "7", "256", "4711", "2147483647", "214748365", "-3", "0"};

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* key = kKeys[data[0] % (sizeof(kKeys) / sizeof(kKeys[0]))];
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool negative = key[0] == '-';
  DataCoder coder(key);

  try {
    std::string plain = coder.Decode(text);
    Check(!negative && coder.IsOk());
    Check(coder.Decode(coder.Encode(plain)) == plain);
  } catch (const QesExceptCript& e) {
    Check(e.GetCode() == (negative ? 605 : 600) && !coder.IsOk());
  }

  try {
    std::string coded = coder.Encode(text);
    Check(!negative);
    if (key[0] != '0') {
      size_t m = text.size() + 4;
      // Unless the key starts with '0', the coded size is m plus one byte per seven of m, rounded
      // up, where m is the text size plus four: 10 bytes give m = 14 and 16 coded bytes.
      Check(coded.size() == m + m / 7 + (m % 7 ? 1 : 0));
      Check(coded.find('\0') == std::string::npos);
    }
    Check(coder.Decode(coded) == text);
  } catch (const QesExceptCript& e) {
    Check(negative && e.GetCode() == 605);
  }
  return 0;
}
