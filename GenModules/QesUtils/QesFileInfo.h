#ifndef QESUTILS_QESFILEINFO_H_
#define QESUTILS_QESFILEINFO_H_

#include <string>

#include "Platform/fs.h"
#include "Platform/timezone.h"
#include "QesUtils/QesDateTime.h"
#include "QesUtils/QesFileExcept.h"
#include "QesUtils/qeLongLong.h"

// The library's own attribute flags. Link has no counterpart among the
// classic ones: it marks a symbolic link (the system's reparse point), which
// a walk lists but never enters; a link to a directory also has Directory.
enum : int {
  kFileAttrDirectory = 1,
  kFileAttrHidden = 2,
  kFileAttrReadOnly = 4,
  kFileAttrSystem = 8,
  kFileAttrArchive = 16,
  kFileAttrLink = 32,
  // What the attribute functions return when they fail.
  kNoFileAttributes = 0xFFFF,
};

// One directory entry as a listing found it. Times are kept in UTC as the
// file system records them.
class QesFileInfo {
 public:
  QesFileInfo() : attributes(0) {}

  bool IsDirectory() const { return (attributes & kFileAttrDirectory) != 0; }
  bool IsLink() const { return (attributes & kFileAttrLink) != 0; }
  // A directory a walk may enter: a real one, not a link to one.
  bool IsRealDirectory() const { return IsDirectory() && !IsLink(); }

  std::string name;      // as listed, without the directory
  std::string fullPath;  // the directory with its trailing separator, then the name
  qesDate::QesDateTime lastWriteTime;
  qesDate::QesDateTime creationTime;
  qesDate::QesDateTime lastAccessTime;
  qeLongLong size;
  int attributes;
};

// Every bit set (the system's "no attributes") gives kNoFileAttributes;
// system bits without an own flag are dropped, both ways.
int ToOwnAttributes(DWORD bits);
DWORD ToSystemAttributes(int flags);

// File times are UTC and so is the stored date-time: the conversions take
// no zone offset at all, so no day of the year reads another's daylight
// offset. A time outside the date-time's years raises QesExceptSys.
qesDate::QesDateTime FileTimeToDateTime(const FILETIME& time);
FILETIME DateTimeToFileTime(const qesDate::QesDateTime& time);

// dir ends with its separator.
QesFileInfo MakeFileInfo(const std::string& dir, const WIN32_FIND_DATAA& data);
// Describes the first entry that the path (one trailing separator removed,
// wildcards allowed) matches; a directory path describes the directory, a
// link the link. False, out untouched, when nothing matches.
bool GetFileInfo(const std::string& path, QesFileInfo& out);

#endif  // QESUTILS_QESFILEINFO_H_
