#ifndef QESUTILS_QESPATH_H_
#define QESUTILS_QESPATH_H_

// Taking paths apart and putting them together, in text alone.
//
// Every function works in a path style. The program runs in the host style,
// POSIX: "/" separates, a path is absolute when it starts with "/", and the
// root is never stripped ("/" stays "/", the directory of "/x" is "/"). The
// Windows style (backslash, drive colons, \\server\share) keeps the forms
// the library was written for, so they can be checked as they stand.
//
// Paths that must be made full are made so against the current directory
// (GetFullPath); the Windows style can only normalize absolute paths, and a
// relative one raises QesFileExcept 705 as a failed expansion does.

#include <cstddef>
#include <string>

enum class PathStyle { kWindows, kPosix };

const PathStyle kHostPathStyle = PathStyle::kPosix;

char PathSeparator(PathStyle style = kHostPathStyle);

// One trailing separator added (not to ""), or removed (not from the root).
std::string AddTrailingSep(const std::string& path, PathStyle style = kHostPathStyle);
std::string StripTrailingSep(const std::string& path, PathStyle style = kHostPathStyle);
// The last character is a separator (in the Windows style also a colon).
bool EndsWithSep(const std::string& path, PathStyle style = kHostPathStyle);

// The extension replaced, removed (ext "" or ".") or added; "." is put in
// front of an ext that lacks it. A trailing separator is dropped first.
std::string ChangeFileExt(const std::string& path, const std::string& ext,
                          PathStyle style = kHostPathStyle);
// The part after the directory; without withExt its extension is removed,
// also from a bare name.
std::string ExtractFileName(const std::string& path, bool withExt = true,
                            PathStyle style = kHostPathStyle);
std::string ExtractFileExt(const std::string& path, bool withDot = false,
                           PathStyle style = kHostPathStyle);
// The directory part. A relative path is made full first unless noFullPath;
// a bare name with noFullPath has the directory ".".
std::string ExtractFileDir(const std::string& path, bool withTrailingSep, bool noFullPath,
                           PathStyle style = kHostPathStyle);

// A Windows path with a colon anywhere but after a drive letter raises
// QesFileExcept 714 (or gives false).
bool IsAbsolutePath(const std::string& path, bool throwOnError, PathStyle style = kHostPathStyle);
bool IsRelativePath(const std::string& path, bool throwOnError, PathStyle style = kHostPathStyle);

// The child lies strictly below the parent, compared by whole components
// ("/ab" is not inside "/a") after "." and ".." are resolved. A relative
// side stands for its directory made full.
bool IsInsidePath(const std::string& parent, const std::string& child,
                  PathStyle style = kHostPathStyle);

// The full path; failure raises QesFileExcept 705, or gives the path unchanged.
std::string GetFullPath(const std::string& path, bool throwOnError,
                        PathStyle style = kHostPathStyle);

// The path up to the next separator at or after pos, and pos moved past it;
// "" and pos unchanged when none follows. The root (/, D:\ or \\server\share\)
// is never returned alone, so the calls walk the directories to be created:
// /a, /a/b for /a/b/c.
std::string NextPathPrefix(const std::string& path, size_t& pos, PathStyle style = kHostPathStyle);

// The path's directory moved from below base to below target (each read as
// a file path: without a trailing separator it stands for its parent). A
// path not at or below the base raises QesFileExcept 714 with the base's and
// the path's directory.
std::string MapToTargetDir(const std::string& base, const std::string& target,
                           const std::string& path, bool noFullPath,
                           PathStyle style = kHostPathStyle);

#endif  // QESUTILS_QESPATH_H_
