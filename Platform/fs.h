#ifndef PLATFORM_FS_H_
#define PLATFORM_FS_H_

// The file-system services the file library calls, over POSIX.
//
// Decisions a Linux user of the tool would expect:
// - Paths are POSIX paths; "/" is the separator and a leading "/" is the root.
// - Symbolic links are never followed when their own name is the last
//   component: they list as entries of their own, FILE_ATTRIBUTE_REPARSE_POINT
//   plus FILE_ATTRIBUTE_DIRECTORY when they lead to a directory (as Windows
//   marks directory links); deleting one removes the link, copying one copies
//   the link, moving one moves the link. Walks must pass them by.
// - ReadOnly is "no write permission bit set". The layer enforces it itself,
//   for root as well: a read-only file cannot be deleted, replaced or written
//   through these calls, and a read-only directory cannot gain, lose or rename
//   entries and cannot be removed. Clearing it restores the owner's write bit.
// - Hidden, System, Archive and the other settable bits without a POSIX
//   counterpart live in the user extended attribute "user.qes.attrib" (decimal
//   text of the Windows bits). Setting them where the file system keeps no
//   user attributes fails with ERROR_NOT_SUPPORTED; reading them there gives 0.
// - Share modes cannot be enforced on Linux; nothing here pretends to.
// - File times are 64-bit FILETIME counts (100 ns since 1601-01-01 UTC); the
//   creation time is the birth time where the file system records one, else
//   the last write time.
// Every call that fails sets the emulated last error.

#include <cstdint>
#include <string>

#include "Platform/wintypes.h"

enum : DWORD {
  FILE_ATTRIBUTE_READONLY = 0x01,
  FILE_ATTRIBUTE_HIDDEN = 0x02,
  FILE_ATTRIBUTE_SYSTEM = 0x04,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_ARCHIVE = 0x20,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  FILE_ATTRIBUTE_TEMPORARY = 0x100,
  FILE_ATTRIBUTE_REPARSE_POINT = 0x400,
  FILE_ATTRIBUTE_OFFLINE = 0x1000,
  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000,
  INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF,
};

enum : DWORD {
  MOVEFILE_REPLACE_EXISTING = 0x1,
  MOVEFILE_COPY_ALLOWED = 0x2,
};

enum : int { MAX_PATH = 260 };

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  uint64_t ftCreationTime;
  uint64_t ftLastAccessTime;
  uint64_t ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];
};

// Windows-style wildcard test of one name: '*' matches any run of characters,
// '?' exactly one, and a final ".*" also matches a name that has no further
// dot, so "*.*" matches every name. Case-sensitive, as the file names are.
bool MatchWildcard(const std::string& pattern, const std::string& name);

DWORD GetFileAttributesA(const char* path);
BOOL SetFileAttributesA(const char* path, DWORD attributes);

// Wildcards are matched in the last component only. A pattern with wildcards
// lists the directory's matching entries ("." and ".." included) sorted by
// name; one without names exactly one entry. The root "/" describes itself
// with an empty name.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// Closes a search handle when it goes out of scope.
class FindGuard {
 public:
  explicit FindGuard(HANDLE h) : h_(h) {}
  ~FindGuard() { FindClose(h_); }
  FindGuard(const FindGuard&) = delete;
  FindGuard& operator=(const FindGuard&) = delete;

 private:
  HANDLE h_;
};

BOOL DeleteFileA(const char* path);
// A regular file at the target is written whole as every whole-file write
// is (Platform/file_replace.h): where the system lets this user write it,
// and it keeps its owner, its group and every name; permission bits, the
// stored attributes and the last write time travel with the content where
// this user may give them (its owner and root may; a member of its group
// who writes it in place leaves its own). A missing target, or a link there
// (replaced itself, never followed), gets a new file; a target of another
// kind (a FIFO, a device) is refused with ERROR_BAD_FILE_TYPE, a directory
// with ERROR_ACCESS_DENIED. The source is opened as every name is
// (Platform/file_name.h). A link copied over the file it leads to leaves it
// as it is; one whose chain of links cannot be followed to its end (longer
// than the system follows, or a loop) fails with ERROR_BAD_PATHNAME instead
// of replacing the target. The source is read under the shared form of its
// writers' lock, the target written under its own (Platform/file_replace.h),
// and neither is waited for longer than the file library's bound.
BOOL CopyFileA(const char* source, const char* target, BOOL failIfExists);
// Without MOVEFILE_REPLACE_EXISTING an existing target fails with
// ERROR_ALREADY_EXISTS (checked and moved in one step); with it the target is
// replaced atomically. MOVEFILE_COPY_ALLOWED lets a file cross file systems
// (copied onto the target as CopyFileA copies, then the source deleted:
// a regular file there is written whole and stays its owner's). A link moved over the file it leads
// to (directly or through other links) is that file moved onto itself: nothing changes, as rename
// does for one file under two names; a link that cannot be followed to its
// end fails over an existing target as in CopyFileA. A success leaves the
// last error at 0, but for a move across file systems whose source could
// not be removed once the target was replaced: the move succeeds, and the
// last error is the removal's (the source stays beside its copy).
BOOL MoveFileExA(const char* source, const char* target, DWORD flags);
BOOL MoveFileA(const char* source, const char* target);
BOOL CreateDirectoryA(const char* path, const void* security);
BOOL RemoveDirectoryA(const char* path);

// Creates an empty file that did not exist (never opens an existing one),
// with the permissions a new file gets, or for the owner alone.
BOOL CreateNewFile(const char* path, bool ownerOnly = false);

// The path made absolute against the current directory, "." and ".."
// resolved in the text alone (links are not looked at), repeated separators
// folded; a trailing separator is kept.
bool GetFullPathNameA(const std::string& path, std::string* full);
bool GetCurrentDirectoryA(std::string* dir);
BOOL SetCurrentDirectoryA(const char* path);
// $TMPDIR when it names a directory, else /tmp; always with a trailing "/".
bool GetTempPathA(std::string* dir);
// Creates dir/<up to 3 prefix characters><hex number>.TMP exclusively,
// readable and writable by the owner only, and returns the number (0 on
// failure). A non-zero unique only builds the name.
UINT GetTempFileNameA(const char* dir, const char* prefix, UINT unique, std::string* name);
BOOL GetDiskFreeSpaceExA(const char* dir, uint64_t* available, uint64_t* total, uint64_t* free);

// True when both paths (or their nearest existing ancestors) lie on one
// file system, so that a rename between them needs no room.
bool IsSameVolume(const std::string& a, const std::string& b);
// The path with every link of its existing part resolved; the missing rest
// is appended as text. False when not even the root resolves.
bool CanonicalPath(const std::string& path, std::string* out);
// ERROR_ACCESS_DENIED when writing the path would break a read-only
// attribute: the file exists and is read-only, or it is missing and its
// directory is read-only; else 0. For file handles that open for writing.
DWORD CheckWriteAllowed(const char* path);

#endif  // PLATFORM_FS_H_
