// Loads arbitrary bytes as a collation table text, then compares pieces of
// the same bytes under it. A comparison must be antisymmetric, a text must
// equal itself, and nothing may be read past a text's terminator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QesCliStl/CountryTable.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CountryTable table;
  table.Load(text.data(), unsigned(text.size()));
  Check(table.GetTextLength() == size && std::memcmp(table.GetText(), text.data(), size) == 0);

  CountryTable copy(table);
  copy.Load(copy.GetText(), copy.GetTextLength());

  // Two zero-terminated halves, each in a block of its own exact size.
  const size_t half = size / 2;
  const std::string a = text.substr(0, half);
  const std::string b = text.substr(half);
  const unsigned char* l = reinterpret_cast<const unsigned char*>(a.c_str());
  const unsigned char* r = reinterpret_cast<const unsigned char*>(b.c_str());
  for (int length : {1, 3, 1000}) {
    for (const CountryTable* t : {&table, &copy}) {
      Check(Sign(t->Compare(l, r, length)) == -Sign(t->Compare(r, l, length)));
      Check(t->Compare(l, l, length) == 0);
    }
  }
  for (size_t i = 0; i + 1 < size; i += 2) {
    Check(Sign(table.CompareChar(data[i], data[i + 1])) ==
          -Sign(table.CompareChar(data[i + 1], data[i])));
    table.NextChar(data[i]);
  }
  table.SortKey(l, a.size());
  std::string upper = a;
  CountryTable::ToUpperAccented(&upper[0]);
  Check(upper.size() == a.size());
  return 0;
}
