/*
 * Splits and joins path text in either the POSIX or the Windows style, chosen per call by
 * PathStyle. Helpers locate the directory end, the extension dot and the root length, and the
 * public functions build on them. GetFullPath hands POSIX paths to the platform's GetFullPathNameA
 * and normalizes absolute Windows paths in text. ExtractFileDir, IsInsidePath and MapToTargetDir
 * use it to make relative paths full before comparing text prefixes. NextPathPrefix walks
 * successive prefixes starting after the root.
 */
#include "QesUtils/QesPath.h"

#include <algorithm>
#include <vector>

#include "Platform/fs.h"
#include "QesUtils/QesFileExcept.h"

namespace {

const char kModule[] = "File";

bool IsWindows(PathStyle style) { return style == PathStyle::kWindows; }

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Where the directory part ends: the last separator, in the Windows style
// else the last colon.
size_t DirEnd(const std::string& path, PathStyle style) {
  size_t pos = path.rfind(PathSeparator(style));
  // Windows "C:foo" has no backslash, so the drive colon at 1 ends its directory part.
  if (pos == std::string::npos && IsWindows(style)) pos = path.rfind(':');
  return pos;
}

// The dot that starts the extension, or npos.
size_t ExtDot(const std::string& path, PathStyle style) {
  size_t dot = path.rfind('.');
  size_t sep = path.rfind(PathSeparator(style));
  // A dot before the last separator belongs to a directory: "/a.b/c" has no extension.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string::npos;
  return dot;
}

// The length of the root that a walk down the path never creates.
size_t RootLength(const std::string& path, PathStyle style) {
  if (!IsWindows(style))
    return path.find_first_not_of('/') == std::string::npos ? path.size()
                                                            : path.find_first_not_of('/');
  if (path.size() >= 3 && path[1] == ':' && path[2] == '\\') return 3;
  // "\\srv\share\x" finds the server's backslash at 5 and the share's at 11, so the root is the
  // first 12 characters; a missing backslash makes the whole path root.
  if (StartsWith(path, "\\\\")) {
    size_t server = path.find('\\', 2);
    if (server == std::string::npos) return path.size();
    size_t share = path.find('\\', server + 1);
    return share == std::string::npos ? path.size() : share + 1;
  }
  if (!path.empty() && path[0] == '\\') return 1;
  return 0;
}

// "." and ".." resolved and repeated separators folded behind the root.
std::string NormalizeWindows(const std::string& path, size_t rootLen) {
  std::vector<std::string> parts;
  size_t i = rootLen;
  // The <= also takes the segment after the last separator; j + 1 past the end stops the loop.
  while (i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    // ".." at the top pops nothing, so it cannot climb above the root: "C:\a\.\b\..\c\" gives
    // "C:\a\c\".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = path.substr(0, rootLen);
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "\\" : "") + parts[k];
  // The root already ends in a separator, so the trailing one is restored only after at least one
  // part.
  if (!parts.empty() && path.back() == '\\') out += '\\';
  return out;
}

}  // namespace

char PathSeparator(PathStyle style) { return IsWindows(style) ? '\\' : '/'; }

bool EndsWithSep(const std::string& path, PathStyle style) {
  if (path.empty()) return false;
  char last = path.back();
  return last == PathSeparator(style) || (IsWindows(style) && last == ':');
}

std::string AddTrailingSep(const std::string& path, PathStyle style) {
  if (path.empty() || path.back() == PathSeparator(style)) return path;
  return path + PathSeparator(style);
}

std::string StripTrailingSep(const std::string& path, PathStyle style) {
  if (path.empty() || path.back() != PathSeparator(style)) return path;
  // POSIX "/" stays; Windows "C:\" becomes "C:".
  if (!IsWindows(style) && path.size() == 1) return path;
  return path.substr(0, path.size() - 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext, PathStyle style) {
  std::string p = StripTrailingSep(path, style);
  std::string e = ext == "." ? "" : ext;
  if (!e.empty() && e[0] != '.') e = "." + e;
  size_t dot = ExtDot(p, style);
  // "a/b.txt" with "md" gives "a/b.md"; "a/b" with ".c" gives "a/b.c".
  if (dot != std::string::npos) return p.substr(0, dot) + e;
  return p + e;
}

std::string ExtractFileName(const std::string& path, bool withExt, PathStyle style) {
  size_t pos = DirEnd(path, style);
  std::string name = pos == std::string::npos ? path : path.substr(pos + 1);
  return withExt ? name : ChangeFileExt(name, "", style);
}

std::string ExtractFileExt(const std::string& path, bool withDot, PathStyle style) {
  size_t dot = ExtDot(path, style);
  if (dot == std::string::npos) return "";
  return path.substr(withDot ? dot : dot + 1);
}

std::string ExtractFileDir(const std::string& path, bool withTrailingSep, bool noFullPath,
                           PathStyle style) {
  std::string p = path;
  // Made full with throwOnError set, so a failed expansion raises 705 here.
  if (!noFullPath && IsRelativePath(p, true, style)) p = GetFullPath(p, true, style);
  size_t pos = DirEnd(p, style);
  if (pos != std::string::npos) {
    // The root is its own directory.
    if (!IsWindows(style) && pos == 0) return "/";
    return p.substr(0, withTrailingSep ? pos + 1 : pos);
  }
  // Only a bare name with noFullPath gets here: a full path has a separator.
  std::string dir = ".";
  return withTrailingSep ? AddTrailingSep(dir, style) : StripTrailingSep(dir, style);
}

bool IsAbsolutePath(const std::string& path, bool throwOnError, PathStyle style) {
  if (!IsWindows(style)) return !path.empty() && path[0] == '/';
  size_t colon = path.find(':');
  // A colon at index 1 counts as absolute even without a backslash after it, as in "C:foo"; a
  // root-relative "\x" is not absolute.
  if (colon == 1) return true;
  if (colon != std::string::npos) {
    if (throwOnError) throw QesFileExcept(714, StrVector().Add(path), nullptr);
    return false;
  }
  return StartsWith(path, "\\\\");
}

bool IsRelativePath(const std::string& path, bool throwOnError, PathStyle style) {
  return !IsAbsolutePath(path, throwOnError, style);
}

std::string GetFullPath(const std::string& path, bool throwOnError, PathStyle style) {
  std::string full;
  bool ok;
  if (IsWindows(style)) {
    size_t root = RootLength(path, style);
    // Only a drive root or a share can anchor a Windows path here.
    ok = root >= 3 && (path[1] == ':' || StartsWith(path, "\\\\"));
    if (ok) full = NormalizeWindows(path, root);
  } else {
    ok = GetFullPathNameA(path, &full);
  }
  if (ok) return full;
  if (throwOnError) throw QesFileExcept(705, StrVector().Add(path), nullptr);
  return path;
}

bool IsInsidePath(const std::string& parent, const std::string& child, PathStyle style) {
  // Each side gets a trailing separator, so "/ab/" does not start with "/a/", and the strict size
  // check rejects equal paths; a failed expansion leaves the side unchanged.
  auto prepare = [style](const std::string& side) {
    std::string p =
        IsRelativePath(side, true, style) ? ExtractFileDir(side, true, false, style) : side;
    return AddTrailingSep(GetFullPath(p, false, style), style);
  };
  std::string p = prepare(parent);
  std::string c = prepare(child);
  return c.size() > p.size() && StartsWith(c, p);
}

std::string NextPathPrefix(const std::string& path, size_t& pos, PathStyle style) {
  // A pos inside the root is raised past it: "/a/b/c" from 0 gives "/a" then "/a/b" with pos 3 and
  // 5, then "".
  size_t start = std::max(pos, RootLength(path, style));
  size_t a = path.find(PathSeparator(style), start);
  if (a == std::string::npos) return "";
  pos = a + 1;
  return path.substr(0, a);
}

std::string MapToTargetDir(const std::string& base, const std::string& target,
                           const std::string& path, bool noFullPath, PathStyle style) {
  // Each argument is read as a file path, so a directory must end with a separator to stand for
  // itself.
  std::string b = ExtractFileDir(base, true, noFullPath, style);
  std::string t = ExtractFileDir(target, true, noFullPath, style);
  std::string d = ExtractFileDir(path, true, noFullPath, style);
  // Both directories end with a separator, so a text prefix is a prefix of
  // whole components; a path above or beside the base has no place below
  // the target.
  if (!StartsWith(d, b))
    throw QesFileExcept(714, QES_POS(kModule), StrVector().Add(b).Add(d), nullptr);
  if (d == b) return t;
  // base "/src/x", target "/dst/y", path "/src/sub/f" give b "/src/", t "/dst/", d "/src/sub/", so
  // the result is "/dst/sub/".
  return AddTrailingSep(AddTrailingSep(t, style) + d.substr(b.size()), style);
}
