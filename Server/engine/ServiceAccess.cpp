#include "Server/engine/ServiceAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Platform/file_name.h"
#include "qesdbcli.h"

namespace qesdb {

namespace {

// An entry of the account database by a reentrant lookup (getpwuid_r,
// getgrgid_r), whose texts live in *buffer, grown as the lookup asks; false
// when there is none.
template <class Entry, class Key>
bool LookUp(int (*lookup)(Key, Entry*, char*, size_t, Entry**), Key key, int sizeName, Entry* entry,
            std::vector<char>* buffer) {
  long hint = sysconf(sizeName);
  buffer->resize(hint > 0 ? size_t(hint) : 16384);
  Entry* found = nullptr;
  while (lookup(key, entry, buffer->data(), buffer->size(), &found) == ERANGE &&
         buffer->size() < (size_t(1) << 20))
    buffer->resize(buffer->size() * 2);
  return found != nullptr;
}

// Whether the group gid has a member, and every member may write the service
// file of access: the users whose primary group it is, as far as the account
// database lists them, and the members the group lists. So a directory open
// to a user's own group, whose one member is that user (as where each user
// has a group of their own and a umask of 002), lets nobody else in.
bool EveryMemberMayWrite(gid_t gid, const ServiceAccess& access) {
  std::vector<char> buffer;
  struct group entry;
  if (!LookUp(getgrgid_r, gid, _SC_GETGR_R_SIZE_MAX, &entry, &buffer)) return false;
  // The members are gathered first: the account lookups of MayWrite must
  // not run inside the walk of the account database.
  std::vector<uid_t> members;
  for (char** name = entry.gr_mem; *name; ++name) {
    struct passwd* user = getpwnam(*name);
    if (!user) return false;
    members.push_back(user->pw_uid);
  }
  setpwent();
  while (struct passwd* user = getpwent())
    if (user->pw_gid == gid) members.push_back(user->pw_uid);
  endpwent();
  return !members.empty() && std::all_of(members.begin(), members.end(),
                                         [&](uid_t uid) { return MayWrite(uid, access); });
}

std::string Octal(mode_t mode) {
  std::string out;
  for (int shift = 9; shift >= 0; shift -= 3) out += char('0' + ((mode >> shift) & 7));
  return out;
}

// The file a refusal speaks of: the service file, and what it lets others do.
std::string Subject(const std::string& service, const ServiceAccess& access, bool exists) {
  return service + (exists ? " (" + DescribeAccess(access) + ")"
                           : " (made for user " + std::to_string(access.uid) + " alone, mode " +
                                 Octal(access.mode) + ")");
}

// 0 when the directory dir may hold the service file of access; else why not.
int JudgeDirectory(const std::string& dir, const struct stat& st, const std::string& service,
                   const ServiceAccess& access, bool exists, std::string* text) {
  const std::string subject = Subject(service, access, exists);
  const std::string where = "the directory " + dir + (exists ? ", which holds " : ", where ") +
                            service + (exists ? "," : " is to be made,");
  if (!MayWrite(st.st_uid, access)) {
    *text = where + " belongs to user " + std::to_string(st.st_uid) + ", who may not write " +
            subject + ": give the directory to the owner of the service file or to root";
    return QESDB_NOT_PERMITTED;
  }
  // Nobody can rename or remove another's file there.
  if (st.st_mode & S_ISVTX) return 0;
  // Writers of the directory who may write the service anyway can do no
  // more through it.
  const bool everyone = access.mode & S_IWOTH;
  const bool group = (st.st_mode & S_IWGRP) && !everyone &&
                     !(st.st_gid == access.gid && (access.mode & S_IWGRP)) &&
                     !EveryMemberMayWrite(st.st_gid, access);
  const bool others = (st.st_mode & S_IWOTH) && !everyone;
  if (!group && !others) return 0;
  const std::string writers = group && others ? "group and others" : group ? "group" : "others";
  *text = where + " may be written by " +
          (group ? "its group (group " + std::to_string(st.st_gid) + ")" : std::string()) +
          (group && others ? " and " : "") + (others ? "others" : "") + ", who may not all write " +
          subject + ": ";
  const std::string sticky = "or set its sticky bit (chmod +t " + dir + ")";
  // A group's own directory (setgid) is there to share what it holds with
  // the group: taking the group's write away ends that.
  if (group && !others && (st.st_mode & S_ISGID)) {
    const std::string name = GroupName(st.st_gid);
    const std::string file = service.substr(service.rfind('/') + 1);
    if (exists)
      *text += "open " + service + " to the group (chgrp " + name + " " + service + "; chmod g+w " +
               service + "), " + sticky +
               "; a service meant for its owner alone belongs in a directory only its owner may "
               "write";
    else
      *text += "make the service in another directory, open it to the group there (chgrp " + name +
               " " + file + "; chmod 0660 " + file + ") and move it in, " + sticky;
    return QESDB_NOT_PERMITTED;
  }
  *text += "remove the write permission of " + writers + " on " + dir + ", " + sticky;
  return QESDB_NOT_PERMITTED;
}

}  // namespace

bool ReadServiceAccess(const std::string& service, ServiceAccess* access, bool* exists) {
  struct stat st;
  if (exists) *exists = false;
  if (stat(service.c_str(), &st) == 0) {
    *access = {st.st_uid, st.st_gid, mode_t(st.st_mode & 0777)};
    if (exists) *exists = true;
    return true;
  }
  if (errno != ENOENT) return false;
  *access = {geteuid(), getegid(), 0600};
  return true;
}

bool InGroup(uid_t uid, gid_t gid) {
  std::vector<char> buffer;
  struct passwd entry;
  if (!LookUp(getpwuid_r, uid, _SC_GETPW_R_SIZE_MAX, &entry, &buffer)) return false;
  if (entry.pw_gid == gid) return true;
  std::vector<gid_t> groups(32);
  int count = int(groups.size());
  // The count comes back as the user's groups when they do not fit.
  while (getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    if (size_t(count) <= groups.size()) return false;
    groups.resize(size_t(count));
  }
  return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer;
  struct passwd entry;
  return LookUp(getpwuid_r, uid, _SC_GETPW_R_SIZE_MAX, &entry, &buffer) ? entry.pw_name
                                                                        : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer;
  struct group entry;
  return LookUp(getgrgid_r, gid, _SC_GETGR_R_SIZE_MAX, &entry, &buffer) ? entry.gr_name
                                                                        : std::to_string(gid);
}

bool MayWrite(uid_t uid, const ServiceAccess& access) {
  if (uid == 0 || uid == access.uid || uid == geteuid() || (access.mode & S_IWOTH)) return true;
  return (access.mode & S_IWGRP) && InGroup(uid, access.gid);
}

mode_t Grants(const ServiceAccess& access, gid_t gid) {
  return gid == access.gid ? access.mode : mode_t(access.mode & ~mode_t(070));
}

std::string DescribeAccess(const ServiceAccess& access) {
  return "user " + std::to_string(access.uid) + ", group " + std::to_string(access.gid) +
         ", mode " + Octal(access.mode);
}

int CheckServiceDirectory(const std::string& service, std::string* text) {
  ServiceAccess access;
  bool exists;
  if (!ReadServiceAccess(service, &access, &exists)) {
    *text = "the directory of " + service + " cannot be judged: " + service + " cannot be read";
    return QESDB_NOT_PERMITTED;
  }
  // Where the name stands, which holds the lock file and the archive, and
  // where the file itself is, which holds SQLite's own files.
  const std::string dirs[] = {DirectoryOf(ResolvedPath(service, false)),
                              DirectoryOf(ResolvedPath(service, exists))};
  struct stat first = {};
  for (int i = 0; i < 2; ++i) {
    struct stat st;
    // One that cannot be looked at cannot be opened in either; the open
    // says why.
    if (stat(dirs[i].c_str(), &st) != 0) continue;
    if (i == 1 && st.st_dev == first.st_dev && st.st_ino == first.st_ino) break;
    if (i == 0) first = st;
    if (int code = JudgeDirectory(dirs[i], st, service, access, exists, text)) return code;
  }
  // And the name itself, as every name the engine opens.
  return CheckSharedDirectoryName(service, text);
}

int CheckSharedDirectoryName(const std::string& path, std::string* text) {
  if (CheckSharedName(path) == ERROR_SUCCESS) return 0;
  std::string refused;
  *text = NameRefusalText(LastNameRefusal(&refused), refused);
  return QESDB_NOT_PERMITTED;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ResolvedPath(const std::string& path, bool whole) {
  char* real = realpath((whole ? path : DirectoryOf(path)).c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  std::free(real);
  if (whole) return out;
  size_t slash = path.rfind('/');
  return (out == "/" ? "" : out) + "/" +
         (slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace qesdb
