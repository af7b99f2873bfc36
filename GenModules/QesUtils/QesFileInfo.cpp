/*
 * Converts between the system's find data and the library's file entries. Attribute bits map both
 * ways through one pair table, file times become UTC date-times and back, and GetFileInfo builds
 * an entry from the first match of a find call.
 */
#include "QesUtils/QesFileInfo.h"

#include "Platform/fs.h"
#include "QesUtils/QesDateWin.h"
#include "QesUtils/QesPath.h"
#include "QesUtils/QesWinUtils.h"

namespace {

const char kModule[] = "File";

struct AttributePair {
  int own;
  DWORD system;
};

// Both conversions walk this one table, so a system bit without a pair here is dropped either way.
const AttributePair kAttributePairs[] = {
    {kFileAttrDirectory, FILE_ATTRIBUTE_DIRECTORY}, {kFileAttrHidden, FILE_ATTRIBUTE_HIDDEN},
    {kFileAttrReadOnly, FILE_ATTRIBUTE_READONLY},   {kFileAttrSystem, FILE_ATTRIBUTE_SYSTEM},
    {kFileAttrArchive, FILE_ATTRIBUTE_ARCHIVE},     {kFileAttrLink, FILE_ATTRIBUTE_REPARSE_POINT},
};

// Splits the platform's 64-bit time count into the two 32-bit halves of a FILETIME.
FILETIME FromCount(uint64_t count) {
  FILETIME out;
  out.dwLowDateTime = DWORD(count);
  out.dwHighDateTime = DWORD(count >> 32);
  return out;
}

}  // namespace

int ToOwnAttributes(DWORD bits) {
  // The system's all-bits "no attributes" value must not be read as every flag set.
  if (bits == INVALID_FILE_ATTRIBUTES) return kNoFileAttributes;
  int flags = 0;
  for (const AttributePair& p : kAttributePairs)
    if (bits & p.system) flags |= p.own;
  return flags;
}

DWORD ToSystemAttributes(int flags) {
  DWORD bits = 0;
  for (const AttributePair& p : kAttributePairs)
    if (flags & p.own) bits |= p.system;
  return bits;
}

qesDate::QesDateTime FileTimeToDateTime(const FILETIME& time) {
  qesDate::QesDateTimeDataType data;
  // A time the date library refuses surfaces as ERROR_INVALID_PARAMETER, with no argument.
  if (!qesDate::FileTimeToDateTime(time, &data))
    throw QesExceptSys(ERROR_INVALID_PARAMETER, QES_POS(kModule), StrVector(), nullptr);
  return qesDate::QesDateTime(data);
}

FILETIME DateTimeToFileTime(const qesDate::QesDateTime& time) {
  FILETIME out;
  if (!qesDate::DateTimeToFileTime(time.GetData(false), &out))
    throw QesExceptSys(ERROR_INVALID_PARAMETER, QES_POS(kModule), StrVector(), nullptr);
  return out;
}

QesFileInfo MakeFileInfo(const std::string& dir, const WIN32_FIND_DATAA& data) {
  QesFileInfo info;
  info.name = data.cFileName;
  // dir is joined as it stands: "/a/" and "b" give "/a/b".
  info.fullPath = dir + info.name;
  info.lastWriteTime = FileTimeToDateTime(FromCount(data.ftLastWriteTime));
  info.creationTime = FileTimeToDateTime(FromCount(data.ftCreationTime));
  info.lastAccessTime = FileTimeToDateTime(FromCount(data.ftLastAccessTime));
  info.size = qeLongLong(data.nFileSizeLow, data.nFileSizeHigh);
  info.attributes = ToOwnAttributes(data.dwFileAttributes);
  return info;
}

bool GetFileInfo(const std::string& path, QesFileInfo& out) {
  // With the trailing separator gone, "/a/" is looked up as the entry "/a" itself.
  std::string p = StripTrailingSep(path);
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(p.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindGuard guard(h);
  // The root describes itself: its name is empty and its path is "/".
  out = MakeFileInfo(ExtractFileDir(p, true, false), data);
  return true;
}
