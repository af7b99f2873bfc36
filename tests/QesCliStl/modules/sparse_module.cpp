// A client module with only a few entries, to bind over a full one.
#include "qesdbcli.h"

extern "C" int FreePtr(void*) { return 100; }
extern "C" int CreateDbHandler(int* handler) {
  *handler = 1;
  return 101;
}
extern "C" int Reindex_8(int, int) { return 111; }
