#include "Server/engine/SideFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "qesdbcli.h"

namespace qesdb {

const char kBesideParameter[] = "beside";

namespace {

// What a file beside a service may grant: the service file's owner, group
// and permission bits.
struct Owner {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

// The owner of the service file; one that does not exist yet is the one the
// user running makes: theirs, readable by them only.
bool OwnerOf(const std::string& service, Owner* owner) {
  struct stat st;
  if (stat(service.c_str(), &st) == 0) {
    *owner = {st.st_uid, st.st_gid, mode_t(st.st_mode & 0777)};
    return true;
  }
  if (errno != ENOENT) return false;
  *owner = {geteuid(), getegid(), 0600};
  return true;
}

// The permission bits a file of group gid may have: the service file's,
// without the group's when the file's group is another.
mode_t Allowed(const Owner& owner, gid_t gid) {
  return gid == owner.gid ? owner.mode : mode_t(owner.mode & ~mode_t(070));
}

int Refuse(const std::string& path, const std::string& why, std::string* text) {
  *text = path + why;
  return QESDB_NOT_PERMITTED;
}

// 0 when a file of st may stand beside the service; else why not.
int Judge(const struct stat& st, const std::string& path, const std::string& service,
          const Owner& owner, std::string* text) {
  if (S_ISLNK(st.st_mode)) return Refuse(path, " is a symbolic link; it must be a file", text);
  if (!S_ISREG(st.st_mode)) return Refuse(path, " is not a regular file; it must be a file", text);
  if (st.st_nlink != 1)
    return Refuse(path,
                  " has " + std::to_string(st.st_nlink) +
                      " names (a hard link); it must be a file of its own",
                  text);
  if (st.st_uid != owner.uid && st.st_uid != 0 && st.st_uid != geteuid())
    return Refuse(path,
                  " belongs to user " + std::to_string(st.st_uid) + ", not to the owner of " +
                      service + " (user " + std::to_string(owner.uid) + ")",
                  text);
  return 0;
}

bool Writable(const std::string& path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Gives a file of root's to the service file's owner when root runs, so the
// owner can use what root's run made, and narrows its permissions to the
// service file's. False when it grants more and cannot be narrowed while
// the user running could write into it.
// fd holds the file by its path only (O_PATH), which fchmod does not take;
// its name under /proc is the file itself, never a link.
bool Conform(int fd, const std::string& path, struct stat st, const Owner& owner) {
  if (geteuid() == 0 && st.st_uid == 0 && (owner.uid != 0 || st.st_gid != owner.gid) &&
      fchownat(fd, "", owner.uid, owner.gid, AT_EMPTY_PATH) == 0)
    st.st_gid = owner.gid;
  mode_t now = st.st_mode & 07777;
  mode_t allowed = Allowed(owner, st.st_gid);
  if ((now & ~allowed) == 0 ||
      chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), now & allowed) == 0)
    return true;
  return !Writable(path);
}

// A file just made: the service file's owner as far as the user running
// may give it, and its permissions.
void Adopt(int fd, const Owner& owner) {
  struct stat st;
  if (fstat(fd, &st) != 0) return;
  if (st.st_uid != owner.uid || st.st_gid != owner.gid) {
    uid_t uid = geteuid() == 0 ? owner.uid : uid_t(-1);
    if (fchown(fd, uid, owner.gid) == 0) st.st_gid = owner.gid;
  }
  fchmod(fd, Allowed(owner, st.st_gid));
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

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with its directories resolved; as it is when they cannot be.
std::string Resolved(const std::string& path, bool whole) {
  char* real = realpath((whole ? path : DirOf(path)).c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  std::free(real);
  if (whole) return out;
  size_t slash = path.rfind('/');
  return (out == "/" ? "" : out) + "/" +
         (slash == std::string::npos ? path : path.substr(slash + 1));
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
                  std::string* text) {
  Owner owner;
  if (!OwnerOf(service, &owner))
    return Refuse(path, " cannot be judged: the owner of " + service + " cannot be read", text);
  // Twice at most: a file made by someone else between the look and the
  // making is judged as found.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Held by its path only: SQLite may hold locks on the file for another
    // connection of the process, and the close of a descriptor opened for
    // reading or writing would end every one of them. A link is held as
    // the link it is.
    int fd = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      if (!create) return 0;
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0 && errno == EEXIST) continue;
      // SQLite's own open fails as well, and says why.
      if (fd < 0) return 0;
      Adopt(fd, owner);
      close(fd);
      return 0;
    }
    struct stat st;
    // One the user cannot reach is judged by its name; SQLite cannot open
    // it either.
    if (fd < 0 ? lstat(path.c_str(), &st) != 0 : fstat(fd, &st) != 0) {
      if (fd >= 0) close(fd);
      return 0;
    }
    int code = Judge(st, path, service, owner, text);
    // A refused file is left as it is.
    bool fits = code != 0 || (fd >= 0 ? Conform(fd, path, st, owner)
                                      : (st.st_mode & 07777 & ~Allowed(owner, st.st_gid)) == 0 ||
                                            !Writable(path));
    if (!fits)
      code = Refuse(path, " grants more than " + service + " and cannot be narrowed", text);
    if (fd >= 0) close(fd);
    return code;
  }
  return 0;
}

int CheckBeside(const std::string& path, const std::string& service, std::string* text) {
  return PrepareBeside(path, service, false, text);
}

int CheckSideFiles(const std::string& path, const std::string& service, std::string* text) {
  for (const char* side : {"-wal", "-shm", "-journal"})
    if (int code = CheckBeside(path + side, service, text)) return code;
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

int CheckSQLiteFileBeside(const std::string& path, const std::string& service, std::string* text) {
  if (int code = CheckBeside(path, service, text)) return code;
  return CheckSideFiles(path, service, text);
}

int MakeBesideFile(const std::string& stem, const std::string& service, std::string* made,
                   std::string* text) {
  Owner owner;
  std::string name = stem + ".XXXXXX";
  int fd = OwnerOf(service, &owner) ? mkostemp(&name[0], O_CLOEXEC) : -1;
  if (fd < 0) {
    int err = errno;
    *text = (err == ENOSPC || err == EDQUOT ? "the disk is full: cannot write " : "cannot make ") +
            name + ": " + std::error_code(err, std::generic_category()).message();
    return QESDB_WRITE_ERROR;
  }
  Adopt(fd, owner);
  close(fd);
  *made = name;
  return 0;
}

int ReplaceBeside(const std::string& made, const std::string& path, std::string* text) {
  for (const char* side : {"-wal", "-shm", "-journal"}) ::unlink((path + side).c_str());
  if (rename(made.c_str(), path.c_str()) != 0) {
    *text = "cannot put " + made + " in place of " + path + ": " +
            std::error_code(errno, std::generic_category()).message();
    return QESDB_WRITE_ERROR;
  }
  // The new name lasts as the content does.
  int dir = open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}

std::string BesideUri(const std::string& path, const std::string& service) {
  const std::string owner = Resolved(service, true);
  return "file:" + UriText(Resolved(path, false)) + "?" + kBesideParameter + "=" + UriText(owner) +
         "&modeof=" + UriText(owner);
}

}  // namespace qesdb
