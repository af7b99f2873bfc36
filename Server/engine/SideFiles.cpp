#include "Server/engine/SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <system_error>
#include <vector>

#include "Server/engine/LockFile.h"
#include "Server/engine/ServiceAccess.h"
#include "qesdbcli.h"

namespace qesdb {

const char kBesideParameter[] = "beside";

namespace {

int Refuse(const std::string& path, const std::string& why, std::string* text) {
  *text = path + why;
  return QESDB_NOT_PERMITTED;
}

// 0 when a file of st may stand beside the service; else why not.
int Judge(const struct stat& st, const std::string& path, const std::string& service,
          const ServiceAccess& access, std::string* text) {
  if (S_ISLNK(st.st_mode)) return Refuse(path, " is a symbolic link; it must be a file", text);
  if (!S_ISREG(st.st_mode)) return Refuse(path, " is not a regular file; it must be a file", text);
  if (st.st_nlink != 1)
    return Refuse(path,
                  " has " + std::to_string(st.st_nlink) +
                      " names (a hard link); it must be a file of its own",
                  text);
  if (!MayWrite(st.st_uid, access))
    return Refuse(path,
                  " belongs to user " + std::to_string(st.st_uid) + ", who may not write " +
                      service + " (" + DescribeAccess(access) + ")",
                  text);
  return 0;
}

bool Writable(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Brings a file found beside the service to what the service file grants.
// When root or the service file's owner runs, a file of the owner's (and one
// of root's, which root hands to the owner) gets the service file's group
// and exactly its permissions, so that every member can use what an earlier
// run made, also one made before the service was opened to them; any other
// file is only narrowed. False when it grants more and cannot be narrowed
// while the user running could write into it.
// fd holds the file by its path only (O_PATH), which fchmod does not take;
// its name under /proc is the file itself, never a link.
bool Conform(int fd, const std::string& path, struct stat st, const ServiceAccess& access) {
  const uid_t me = geteuid();
  const bool keeper = me == 0 || me == access.uid;
  if (keeper && (st.st_uid == access.uid || (me == 0 && st.st_uid == 0)) &&
      (st.st_uid != access.uid || st.st_gid != access.gid) &&
      fchownat(fd, "", me == 0 ? access.uid : uid_t(-1), access.gid, AT_EMPTY_PATH) == 0) {
    st.st_uid = access.uid;
    st.st_gid = access.gid;
  }
  const mode_t now = st.st_mode & 07777;
  const mode_t allowed = Grants(access, st.st_gid);
  const mode_t wanted = keeper && st.st_uid == access.uid ? allowed : mode_t(now & allowed);
  if (now == wanted || chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), wanted) == 0)
    return true;
  return (now & ~allowed) == 0 || !Writable(path);
}

// A file just made: the service file's group, as far as the user running
// may give it (and its owner, when root runs), and exactly its permissions,
// whatever the umask.
void Adopt(int fd, const ServiceAccess& access) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  if (st.st_uid != access.uid || st.st_gid != access.gid) {
    uid_t uid = geteuid() == 0 ? access.uid : uid_t(-1);
    if (fchown(fd, uid, access.gid) == 0) st.st_gid = access.gid;
  }
  fchmod(fd, Grants(access, st.st_gid));
}

// Makes the missing file at path with the service file's group and mode
// before it has its name: made without a name in its directory, adopted,
// then named, so that another process that meets the name at any moment
// meets a file it may use, never its maker's own while it is being
// adopted. Where the file system makes no file without a name, it is made
// at its name and adopted there. 0, or the errno of the making (EEXIST:
// another process made it first).
int MakeAdopted(const std::string& path, const ServiceAccess& access) {
  int fd = open(DirectoryOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) {
    Adopt(fd, access);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int err =
        linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    close(fd);
    if (err == 0 || err == EEXIST) return err;
  }
  fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  Adopt(fd, access);
  close(fd);
  return 0;
}

// A plain file: a regular file with one name.
bool Plain(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1; }

// The side of a database that path names ("-wal", "-journal", "-shm") and
// that database's path; "" when it names none.
std::string SideOf(const std::string& path, std::string* database) {
  for (const char* side : {"-wal", "-journal", "-shm"}) {
    const size_t n = std::strlen(side);
    if (path.size() > n && path.compare(path.size() - n, n, side) == 0) {
      *database = path.substr(0, path.size() - n);
      return side;
    }
  }
  return "";
}

// Whether a hot journal's first byte says it holds pages to put back.
bool JournalIsHot(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  unsigned char first = 1;  // one that cannot be read is taken to hold them
  if (fd >= 0) {
    if (pread(fd, &first, 1, 0) != 1) first = 0;
    close(fd);
  }
  return first != 0;
}

// What root runs to give the files to the service file's owner and group
// with its mode: their real paths, and the owner's and group's names.
std::string GiveCommand(const std::vector<std::string>& files, const ServiceAccess& access,
                        bool chmodToo) {
  std::string names;
  for (const std::string& file : files) names += " " + ResolvedPath(file, false);
  std::ostringstream mode;
  mode << std::oct << access.mode;
  return "chown " + UserName(access.uid) + ":" + GroupName(access.gid) + names +
         (chmodToo ? "; chmod " + mode.str() + names : std::string());
}

// The end of the refusal of the plain file at path (of st), beside the
// service file service (of access; exists when it does): what a log,
// journal or log index of a database holds, how root keeps it, and what its
// removal drops, so that nobody removes changes that only it holds. "" for
// any other file, and for the lock file's, which hold only the locks of
// running processes (see LockFile.h).
std::string KeepingWords(const std::string& path, const struct stat& st, const std::string& service,
                         const ServiceAccess& access, bool exists) {
  std::string database;
  const std::string side = SideOf(path, &database);
  if (side.empty() || database == LockFilePath(service)) return "";
  if (!exists)
    return side == "-shm" ? "; it is left from an earlier service file of that name and holds no "
                            "changes: removing it loses nothing"
                          : "; it may hold changes of an earlier service file of that name, "
                            "which a new one does not take: put that file back to keep them, or "
                            "remove " +
                                path + ", which drops them";
  std::vector<std::string> files{path};
  const bool more = (st.st_mode & 07777 & ~access.mode) != 0;
  if (side == "-shm")
    return "; it is the index of the log " + database +
           "-wal and holds no changes of its own: root giving it to the service file's owner "
           "lets " +
           database + " be used again (" + GiveCommand(files, access, more) +
           "), and removing it loses nothing only while no process has " + database + " open";
  if (side == "-wal") {
    // Its index is the same maker's, and is refused as it is.
    struct stat index;
    const std::string shm = database + "-shm";
    const bool indexed =
        lstat(shm.c_str(), &index) == 0 && Plain(index) && index.st_uid == st.st_uid;
    // A log holds changes after its header of 32 bytes; its index, left
    // alone, would be refused next.
    if (st.st_size <= 32)
      return indexed ? "; it holds no changes: removing it, and its index " + shm +
                           " with it, loses nothing"
                     : "; it holds no changes, and removing it loses nothing";
    if (indexed) files.push_back(shm);
    return "; it may hold changes not yet in " + database +
           ": root giving it to the service file's owner keeps them (" +
           GiveCommand(files, access, more) + "), and removing it drops them";
  }
  if (st.st_size == 0 || !JournalIsHot(path))
    return "; it holds nothing to put back, and removing it loses nothing";
  return "; it may hold the pages of " + database +
         " as they were before a write that was cut off, which the next open puts back: root "
         "giving it to the service file's owner keeps " +
         database + " whole (" + GiveCommand(files, access, more) +
         "), and removing it may leave " + database + " damaged";
}

const unsigned char kJournalMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The super-journal a hot journal names, read where SQLite reads it: the
// last 16 bytes hold the name's length, its checksum and the magic, and the
// name stands before them. "" when the journal is not hot (its first byte
// is 0) or names none.
std::string SuperJournalOf(int fd, off_t size) {
  unsigned char first = 0;
  unsigned char tail[16];
  if (size < 17 || pread(fd, &first, 1, 0) != 1 || first == 0 ||
      pread(fd, tail, sizeof tail, size - 16) != 16 ||
      std::memcmp(tail + 8, kJournalMagic, sizeof kJournalMagic) != 0)
    return "";
  uint32_t length = BigEndian32(tail);
  if (length == 0 || length > uint64_t(size - 16)) return "";
  // Enough of the name to say which file it is.
  std::string name(length < 256 ? length : 256, '\0');
  ssize_t got = pread(fd, &name[0], name.size(), size - 16 - off_t(length));
  name.resize(got > 0 ? size_t(got) : 0);
  return name.empty() ? std::string("?") : name;
}

// A text as it stands in a URI: what SQLite would read as a separator or an
// escape is escaped.
std::string UriText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::strchr("/._~-", c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

int PrepareBeside(const std::string& path, const std::string& service, bool create,
                  std::string* text, bool* plain) {
  if (plain) *plain = false;
  ServiceAccess access;
  bool exists = false;
  if (!ReadServiceAccess(service, &access, &exists))
    return Refuse(path, " cannot be judged: the owner of " + service + " cannot be read", text);
  // A file made by someone else between the look and the making is judged
  // as found; one that keeps coming and going is refused, as SQLite would
  // open whatever stands at the name then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Held by its path only: SQLite may hold locks on the file for another
    // connection of the process, and the close of a descriptor opened for
    // reading or writing would end every one of them. A link is held as
    // the link it is.
    int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return 0;
      if (MakeAdopted(path, access) == EEXIST) continue;
      // Made; or SQLite's own open fails as well, and says why.
      return 0;
    }
    struct stat st;
    // One the user cannot reach is judged by its name; SQLite cannot open
    // it either.
    if (fd < 0 ? lstat(path.c_str(), &st) != 0 : fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      return 0;
    }
    int code = Judge(st, path, service, access, text);
    // One the judgement lets through may still be a name another user put
    // in a shared sticky directory: that is neither opened nor changed.
    if (code == 0) code = CheckSharedDirectoryName(path, text);
    // A refused file is left as it is.
    bool fits = code != 0 || (fd >= 0 ? Conform(fd, path, st, access)
                                      : (st.st_mode & 07777 & ~Grants(access, st.st_gid)) == 0 ||
                                            !Writable(path));
    if (!fits)
      code = Refuse(path, " grants more than " + service + " and cannot be narrowed", text);
    if (fd >= 0) close(fd);
    if (code == QESDB_NOT_PERMITTED && Plain(st)) {
      if (plain) *plain = true;
      *text += KeepingWords(path, st, service, access, exists);
    }
    return code;
  }
  return Refuse(path, " keeps being made and removed by someone else; it is not used", text);
}

int CheckBeside(const std::string& path, const std::string& service, std::string* text,
                bool* plain) {
  return PrepareBeside(path, service, false, text, plain);
}

int CheckSideFiles(const std::string& path, const std::string& service, std::string* text,
                   bool* plain) {
  if (plain) *plain = false;
  for (const char* side : {"-wal", "-shm", "-journal"})
    if (int code = CheckBeside(path + side, service, text, plain)) return code;
  const std::string journal = path + "-journal";
  int fd = open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return 0;  // none, or SQLite cannot read it either, and says so
  struct stat st;
  std::string super = fstat(fd, &st) == 0 ? SuperJournalOf(fd, st.st_size) : "";
  close(fd);
  if (super.empty()) return 0;
  *text = journal + " names the super-journal " + super +
          ", which this engine never makes; the journal is refused and every file is left as it "
          "was";
  return QESDB_DATABASE_DAMAGED;
}

int CheckSQLiteFileBeside(const std::string& path, const std::string& service, std::string* text,
                          bool* plain) {
  if (int code = CheckBeside(path, service, text, plain)) return code;
  return CheckSideFiles(path, service, text, plain);
}

int MakeBesideFile(const std::string& stem, const std::string& service, std::string* made,
                   FileId* id, std::string* text) {
  ServiceAccess access;
  std::string name = stem + ".XXXXXX";
  int fd = ReadServiceAccess(service, &access) ? mkostemp(&name[0], O_CLOEXEC) : -1;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    int err = errno;
    if (fd >= 0) {
      close(fd);
      ::unlink(name.c_str());
    }
    *text = (err == ENOSPC || err == EDQUOT ? "the disk is full: cannot write " : "cannot make ") +
            name + ": " + std::error_code(err, std::generic_category()).message();
    return QESDB_WRITE_ERROR;
  }
  Adopt(fd, access);
  close(fd);
  *made = name;
  *id = {st.st_dev, st.st_ino};
  return 0;
}

bool IsFile(const std::string& path, const FileId& id) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == id.dev &&
         st.st_ino == id.ino;
}

namespace {

int Replaced(const std::string& path, const std::string& what, std::string* text) {
  return Refuse(
      path, " is not the file the engine wrote: another file was put in its place; " + what, text);
}

}  // namespace

int ReplaceBeside(const std::string& made, const FileId& id, const std::string& path,
                  std::string* text) {
  if (!IsFile(made, id)) return Replaced(made, "nothing was put in place of " + path, text);
  for (const char* side : {"-wal", "-shm", "-journal"}) ::unlink((path + side).c_str());
  if (rename(made.c_str(), path.c_str()) != 0) {
    *text = "cannot put " + made + " in place of " + path + ": " +
            std::error_code(errno, std::generic_category()).message();
    return QESDB_WRITE_ERROR;
  }
  // The new name lasts as the content does.
  int dir = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  // What stands there now is the file written, or no answer of 0 says so.
  if (!IsFile(path, id)) return Replaced(path, "it is not kept as the copy", text);
  return 0;
}

void RemoveMade(const std::string& made, const FileId& id) {
  struct stat st;
  if (lstat(made.c_str(), &st) != 0 || st.st_dev != id.dev || st.st_ino != id.ino) return;
  // Its journal is SQLite's, made beside it for the same user.
  const std::string journal = made + "-journal";
  struct stat side;
  if (lstat(journal.c_str(), &side) == 0 && S_ISREG(side.st_mode) && side.st_uid == st.st_uid)
    ::unlink(journal.c_str());
  ::unlink(made.c_str());
}

std::string BesideUri(const std::string& path, const std::string& service) {
  const std::string owner = ResolvedPath(service, true);
  return "file:" + UriText(ResolvedPath(path, false)) + "?" + kBesideParameter + "=" +
         UriText(owner) + "&modeof=" + UriText(owner);
}

}  // namespace qesdb
