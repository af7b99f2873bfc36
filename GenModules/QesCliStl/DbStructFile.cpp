/*
 * Reads a dictionary file whole into memory and hands the bytes to Parse, and writes the
 * dictionary's Image() back under its name with a ".dbd" suffix. Both return 0 on success or a
 * QESDB error code.
 */
#include <climits>
#include <memory>
#include <new>

#include "QesCliStl/DbStruct.h"
#include "QesUtils/QesFile.h"
#include "qesdbcli.h"

namespace {

const int kReadError = QESDB_READ_ERROR;
const int kWriteError = QESDB_WRITE_ERROR;
const int kNoMemory = QESDB_NO_MEMORY;
const DWORD kSizeFailed = 0xFFFFFFFFu;

}  // namespace

int DbStruct::LoadFile(const std::string& path, const std::string& name, int dbid) {
  QesFile file;
  if (!file.Open(path, 'r', false)) return kReadError;
  const DWORD size = file.GetSize(false);
  if (size == kSizeFailed) return kReadError;
  // Parse takes an int length, so larger sizes are refused before allocating.
  if (size > DWORD(INT_MAX)) return kNoMemory;
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[size_t(size) + 1]);
  if (!block) return kNoMemory;
  // An empty file skips the read. A short read counts as a read error.
  if (size > 0 && file.ReadLocked(block.get(), size, 0) < size) return kReadError;
  Parse(block.get(), int(size));
  // Each early return leaves name_ and dbid_ unchanged.
  name_ = name;
  dbid_ = dbid;
  return 0;
}

int DbStruct::SaveFile(const std::string& directory) const {
  QesFile file;
  // The path is plain concatenation, so directory must already end with a separator.
  if (!file.Open(directory + name_ + ".dbd", 'w', false) || !file.Recreate()) return kWriteError;
  // One locked transfer, so a reader of the same file never sees part of it.
  const std::string image = Image();
  if (file.AppendLocked(image.data(), DWORD(image.size())) < 0) return kWriteError;
  return 0;
}
