#ifndef TESTS_PLATFORM_SHAREDDIR_H_
#define TESTS_PLATFORM_SHAREDDIR_H_

// What the cases of files that several users share stand on: a scratch
// directory that other users may reach, with the owner, group and mode the
// case gives it (a directory a group may write, a sticky one every user may
// write as /tmp), and what a write must keep of a file, or change nothing
// of: its owner, group, mode, inode, number of names and content.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#include "tests/Platform/TempDir.h"

class SharedDir : public TempDir {
 public:
  SharedDir(uid_t owner, gid_t group, mode_t mode, const std::string& base = "/tmp")
      : TempDir(base, kMayFail) {
    if (Path().empty()) return;
    if (chown(Path().c_str(), owner, group) != 0 || chmod(Path().c_str(), mode) != 0)
      throw std::runtime_error("a shared directory cannot be given its owner and mode");
  }
};

struct FileShape {
  bool exists = false;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  ino_t inode = 0;
  nlink_t links = 0;    // its number of names
  std::string content;  // a link's text for a link

  static FileShape Of(const std::string& path) {
    FileShape s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.owner = st.st_uid;
    s.group = st.st_gid;
    s.mode = st.st_mode;
    s.inode = st.st_ino;
    s.links = st.st_nlink;
    if (S_ISLNK(st.st_mode))
      s.content = std::filesystem::read_symlink(path).string();
    else if (S_ISREG(st.st_mode))
      s.content = TempDir::Read(path);
    return s;
  }
  bool operator==(const FileShape& o) const {
    return exists == o.exists && owner == o.owner && group == o.group && mode == o.mode &&
           inode == o.inode && links == o.links && content == o.content;
  }
  bool operator!=(const FileShape& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& out, const FileShape& s) {
  if (!s.exists) return out << "(missing)";
  return out << s.owner << ":" << s.group << " " << std::oct << s.mode << std::dec << " inode "
             << s.inode << " links " << s.links << " \"" << s.content.substr(0, 80) << "\"";
}

// The shape of every entry below dir, by its path below dir.
inline std::map<std::string, FileShape> TreeShape(const std::string& dir) {
  std::map<std::string, FileShape> tree;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    tree[path.substr(dir.size())] = FileShape::Of(path);
  }
  return tree;
}

#endif  // TESTS_PLATFORM_SHAREDDIR_H_
