#include "Platform/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/errno_map.h"
#include "Platform/last_error.h"

namespace {

DWORD Fail(DWORD code) {
  SetLastError(code);
  return code;
}

DWORD FailErrno() { return SetLastErrorFromErrno(); }

// ---- temporaries ----------------------------------------------------------

// A write's new file lies beside the file as ".STEM.TAG.tmp~" until it takes
// the file's place. STEM is the file's name where that fits in a name, else
// its start and the hash of the whole name, so that each temporary belongs
// to one file and is told from those of the other files of the directory.
// TAG is 16 hex digits of no meaning but to tell one write's temporary from
// another's. The writer holds the temporary's lock (flock) until it is the
// file or gone: one whose lock can be taken was left by a writer that ended
// (killed, or ended by a handler of its own), whatever process it was and
// whichever namespace of processes it ran in.
const char kTempSuffix[] = ".tmp~";
const size_t kTagDigits = 16;
const size_t kNameMax = 255;
const size_t kStemRoom = kNameMax - 2 - kTagDigits - (sizeof kTempSuffix - 1);

std::string Hex64(uint64_t v) {
  char digits[kTagDigits + 1];
  snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(v));
  return digits;
}

// FNV-1a: the same in every process and build, as the stem must be.
uint64_t NameHash(const std::string& name) {
  uint64_t h = 14695981039346656037ull;
  for (char c : name) h = (h ^ uint8_t(c)) * 1099511628211ull;
  return h;
}

// ".STEM." of the temporaries of the file name.
std::string TempPrefix(const std::string& name) {
  std::string stem = name;
  if (stem.size() > kStemRoom)
    stem = stem.substr(0, kStemRoom - 1 - kTagDigits) + "~" + Hex64(NameHash(stem));
  return "." + stem + ".";
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool IsTempOf(const std::string& prefix, const char* name) {
  const size_t p = prefix.size(), suffix = sizeof kTempSuffix - 1;
  if (strlen(name) != p + kTagDigits + suffix || prefix.compare(0, p, name, p) != 0 ||
      strcmp(name + p + kTagDigits, kTempSuffix) != 0)
    return false;
  for (size_t i = p; i < p + kTagDigits; ++i)
    if (!IsHexDigit(name[i])) return false;
  return true;
}

// A tag no other write is likely to pick: the name is made exclusively, so
// a clash only costs another try.
std::string NewTag() {
  static std::atomic<uint64_t> count{0};
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t v = uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
  v ^= (uint64_t(getpid()) << 40) ^ (count.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  return Hex64(v);
}

// Removes the temporaries of name that ended writers left in dir. One that
// cannot be opened cannot be told from a live one: it stays; so does one of
// another user in a directory where anyone may plant one, which is never
// opened.
void RemoveStaleTempsIn(int dir, const FileStatus& dirStatus, const std::string& name) {
  const std::string prefix = TempPrefix(name);
  int listFd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return;
  DIR* d = fdopendir(listFd);
  if (!d) {
    close(listFd);
    return;
  }
  std::vector<std::string> found;
  while (struct dirent* e = readdir(d))
    if (IsTempOf(prefix, e->d_name)) found.push_back(e->d_name);
  closedir(d);
  for (const std::string& temp : found) {
    struct stat st;
    if (fstatat(dir, temp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    FileStatus entry;
    entry.kind = FileKind::kRegular;
    entry.owner = unsigned(st.st_uid);
    if (!SharedDirectoryAllows(dirStatus, entry)) continue;
    int fd = openat(dir, temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlinkat(dir, temp.c_str(), 0);
    close(fd);
  }
}

// ---- signals --------------------------------------------------------------

// What the handler of SIGINT and SIGTERM needs to remove what the write in
// progress made: its temporary, and a file the caller made for the write
// (the registry's lock file of a missing registry). Each is noted together
// with the step that makes it and dropped together with the step that
// removes it or makes it the file (see SignalsHeld), so that a signal never
// leaves one nor removes a file just written. Plain buffers: a handler may
// not allocate.
int g_tempDir = -1;
char g_tempName[kNameMax + 1];
int g_madeDir = -1;
char g_madeName[kNameMax + 1];
volatile sig_atomic_t g_haveTemp = 0;
volatile sig_atomic_t g_haveMade = 0;
const int kCleanedSignals[] = {SIGINT, SIGTERM};
struct sigaction g_signalsBefore[2];
bool g_signalHandled[2];

void RemoveWriteAndRaise(int sig) {
  if (g_haveTemp) unlinkat(g_tempDir, g_tempName, 0);
  if (g_haveMade) unlinkat(g_madeDir, g_madeName, 0);
  for (size_t i = 0; i < 2; ++i)
    if (kCleanedSignals[i] == sig) sigaction(sig, &g_signalsBefore[i], nullptr);
  raise(sig);
}

bool CopyName(const std::string& name, char (&buffer)[kNameMax + 1]) {
  if (name.size() > kNameMax) return false;
  memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

std::mutex& CleanupMutex() {
  static std::mutex mu;
  return mu;
}

// While it lives, every signal that can be held waits in this thread: the
// one write of a file in place and its cut to length go as one for them.
class AllSignalsHeld {
 public:
  AllSignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    // A fault of the thread itself cannot wait.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&all, sig);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~AllSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  AllSignalsHeld(const AllSignalsHeld&) = delete;
  AllSignalsHeld& operator=(const AllSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// ---- the file's own -------------------------------------------------------

// Whether this process may give a file the group: root any, others their
// own groups.
bool MayGiveGroup(unsigned group) {
  if (geteuid() == 0 || unsigned(getegid()) == group) return true;
  int n = getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = getgroups(n, groups.data());
  for (int i = 0; i < n; ++i)
    if (unsigned(groups[size_t(i)]) == group) return true;
  return false;
}

bool HasAccessList(int fd) { return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0; }

// Gives to the user attributes of from (its stored Windows attributes
// among them), so that the new file carries what the old one did.
DWORD CopyUserAttributes(int from, int to) {
  ssize_t n = flistxattr(from, nullptr, 0);
  if (n <= 0) return ERROR_SUCCESS;  // none, or a file system that keeps none
  std::vector<char> names(static_cast<size_t>(n));
  n = flistxattr(from, names.data(), names.size());
  if (n < 0) return ERROR_SUCCESS;
  for (size_t at = 0; at < size_t(n); at += strlen(&names[at]) + 1) {
    const char* name = &names[at];
    if (strncmp(name, "user.", 5) != 0) continue;
    ssize_t size = fgetxattr(from, name, nullptr, 0);
    if (size < 0) continue;
    std::vector<char> value(size_t(size) + 1);
    size = fgetxattr(from, name, value.data(), value.size());
    if (size < 0) continue;
    if (fsetxattr(to, name, value.data(), size_t(size), 0) != 0) return FailErrno();
  }
  return ERROR_SUCCESS;
}

// Writes content at the start of fd.
DWORD WriteContent(int fd, const NewContent& content) {
  if (content.source < 0) return FileWriteAt(fd, content.data, content.size, 0);
  char buf[65536];
  for (uint64_t at = 0;; at += sizeof buf) {
    size_t n = 0;
    DWORD e = FileReadAt(content.source, buf, sizeof buf, at, &n);
    if (e == ERROR_SUCCESS) e = FileWriteAt(fd, buf, n, at);
    if (e != ERROR_SUCCESS) return e;
    if (n < sizeof buf) return ERROR_SUCCESS;
  }
}

// Takes a lock that try asks for without waiting (0, or -1 with errno),
// trying again while another process holds it (EWOULDBLOCK, EAGAIN, EACCES)
// until wait's time is up.
template <typename Try>
DWORD TakeBounded(LockWait& wait, Try attempt) {
  for (;;) {
    if (attempt() == 0) return ERROR_SUCCESS;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES) return FailErrno();
    if (!wait.Pause()) return Fail(ERROR_SHARING_VIOLATION);
  }
}

// The write lock of the whole file, whose shared form readers take: an
// open-file-description lock, so that two descriptors of one process
// exclude each other as two processes do.
int SetWholeRange(int fd, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however far it moves
  return fcntl(fd, F_OFD_SETLK, &lock);
}

DWORD LockWholeRange(int fd, short type, LockWait& wait) {
  return TakeBounded(wait, [&] { return SetWholeRange(fd, type); });
}

void UnlockWholeRange(int fd) {
  while (SetWholeRange(fd, F_UNLCK) != 0 && errno == EINTR) {
  }
}

std::atomic<unsigned> g_wholeFileWait{5000};

int64_t MonotonicNow() {
  struct timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool SameWriteTime(const FileStatus& a, const FileStatus& b) {
  return a.mtimeSec == b.mtimeSec && a.mtimeNsec == b.mtimeNsec;
}

// A file written in place within one tick of the clock that stamps it may
// keep its write time, and so look unchanged to a reader that tells
// versions by size and time: its time is moved on until the clock has.
void MoveWriteTime(int fd, const FileStatus& old) {
  const struct timespec now[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  const struct timespec tick = {0, 1000000};
  FileStatus st;
  for (int tries = 0; tries < 2000; ++tries) {
    if (FileStat(fd, &st) != ERROR_SUCCESS || !SameWriteTime(st, old)) return;
    nanosleep(&tick, nullptr);
    if (futimens(fd, now) != 0) return;
  }
}

// Makes a rename in dir survive a crash. A file system that cannot sync a
// directory has nothing more to offer; the rename itself stands.
void SyncDirectory(int dir) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

SignalsHeld::SignalsHeld(bool hold) : held_(hold) {
  if (!held_) return;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanedSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, &before_);
}

SignalsHeld::~SignalsHeld() {
  if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

WriteCleanup::WriteCleanup() : lock_(CleanupMutex()) {
  struct sigaction act = {};
  act.sa_handler = RemoveWriteAndRaise;
  sigemptyset(&act.sa_mask);
  for (int sig : kCleanedSignals) sigaddset(&act.sa_mask, sig);
  for (size_t i = 0; i < 2; ++i) {
    sigaction(kCleanedSignals[i], nullptr, &g_signalsBefore[i]);
    g_signalHandled[i] =
        !(g_signalsBefore[i].sa_flags & SA_SIGINFO) && g_signalsBefore[i].sa_handler == SIG_DFL;
    if (g_signalHandled[i]) sigaction(kCleanedSignals[i], &act, nullptr);
  }
}

WriteCleanup::~WriteCleanup() {
  for (size_t i = 0; i < 2; ++i)
    if (g_signalHandled[i]) sigaction(kCleanedSignals[i], &g_signalsBefore[i], nullptr);
  Forget();
}

void WriteCleanup::MadeFile(int dirFd, const std::string& name) {
  g_madeDir = dirFd;
  g_haveMade = CopyName(name, g_madeName);
}

void WriteCleanup::MadeTemp(int dirFd, const std::string& name) {
  g_tempDir = dirFd;
  g_haveTemp = CopyName(name, g_tempName);
}

void WriteCleanup::ForgetTemp() { g_haveTemp = 0; }

void WriteCleanup::Forget() {
  g_haveTemp = 0;
  g_haveMade = 0;
}

DWORD FileReplacement::MakeTemp(const NamedFile& place, unsigned mode, std::string* temp, int* fd) {
  if (removeStale_) RemoveStaleTempsIn(place.DirFd(), place.DirStatus(), place.Name());
  const std::string prefix = TempPrefix(place.Name());
  SignalsHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    *temp = prefix + NewTag() + kTempSuffix;
    do {
      *fd = openat(place.DirFd(), temp->c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode_t(mode));
    } while (*fd < 0 && errno == EINTR);
    if (*fd >= 0) {
      cleanup_.MadeTemp(place.DirFd(), *temp);
      // Its lock tells a later write that this writer lives.
      return FileLockWhole(*fd);
    }
    if (errno != EEXIST) return FailErrno();
  }
  return Fail(ERROR_FILE_EXISTS);
}

DWORD FileReplacement::Commit(const NamedFile& place, const std::string& temp, bool noReplace) {
  SignalsHeld held;
  int rc = noReplace ? renameat2(place.DirFd(), temp.c_str(), place.DirFd(), place.Name().c_str(),
                                 RENAME_NOREPLACE)
                     : renameat(place.DirFd(), temp.c_str(), place.DirFd(), place.Name().c_str());
  if (rc != 0 && noReplace && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the exclusive rename: checked, then renamed.
    struct stat st;
    if (fstatat(place.DirFd(), place.Name().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      errno = EEXIST;
    else
      rc = renameat(place.DirFd(), temp.c_str(), place.DirFd(), place.Name().c_str());
  }
  if (rc != 0) {
    const DWORD e = FailErrno();
    unlinkat(place.DirFd(), temp.c_str(), 0);
    cleanup_.ForgetTemp();
    return Fail(e);
  }
  cleanup_.ForgetTemp();  // the temporary is the file now
  SyncDirectory(place.DirFd());
  return ERROR_SUCCESS;
}

DWORD FileReplacement::FillAndPlace(const NamedFile& place, const std::string& temp, int fd,
                                    const NewContent& content, bool noReplace, DWORD e) {
  if (e == ERROR_SUCCESS) e = WriteContent(fd, content);
  if (e == ERROR_SUCCESS && finish_) e = finish_(fd, false);
  if (e == ERROR_SUCCESS && written_) written_();
  if (e == ERROR_SUCCESS) e = FileSync(fd);
  if (e == ERROR_SUCCESS) {
    e = Commit(place, temp, noReplace);
  } else {
    SignalsHeld held;
    unlinkat(place.DirFd(), temp.c_str(), 0);
    cleanup_.ForgetTemp();
  }
  // Its content is synced: closing it, which ends its lock, loses nothing.
  close(fd);
  return e == ERROR_SUCCESS ? e : Fail(e);
}

DWORD FileReplacement::Twin(const NamedFile& target, const NewContent& content, bool* cannot) {
  FileStatus old;
  DWORD e = FileStat(target.Fd(), &old);
  if (e != ERROR_SUCCESS) return e;
  std::string temp;
  int fd = -1;
  e = MakeTemp(target, 0600, &temp, &fd);
  if (fd < 0) {
    // A directory this user may not make a file in, or a file system with
    // no room for another file: written in place.
    *cannot = e == ERROR_ACCESS_DENIED || e == ERROR_WRITE_PROTECT || e == ERROR_DISK_FULL;
    return e;
  }
  FileStatus made;
  if (e == ERROR_SUCCESS) e = FileStat(fd, &made);
  // The owner and group first: their change may clear bits the mode then
  // sets. Only root gives a file away; the owner gives the group it is in.
  if (e == ERROR_SUCCESS && (made.owner != old.owner || made.group != old.group) &&
      fchown(fd, made.owner != old.owner ? uid_t(old.owner) : uid_t(-1), gid_t(old.group)) != 0) {
    *cannot = errno == EPERM;
    e = FailErrno();
  }
  if (e == ERROR_SUCCESS && fchmod(fd, mode_t(mode_ >= 0 ? unsigned(mode_) : old.mode)) != 0)
    e = FailErrno();
  if (e == ERROR_SUCCESS) e = CopyUserAttributes(target.Fd(), fd);
  e = FillAndPlace(target, temp, fd, content, false, e);
  // No room for a second copy: the file is written where it stands, which
  // needs no more room than the new content.
  if (e == ERROR_DISK_FULL) *cannot = true;
  return e;
}

DWORD FileReplacement::WriteInPlace(const NamedFile& target, const NewContent& content) {
  const int fd = target.Fd();
  std::string copied;
  const char* data = static_cast<const char*>(content.data);
  size_t size = content.size;
  if (content.source >= 0) {
    DWORD e = FileRewind(content.source);
    if (e == ERROR_SUCCESS) e = FileReadToEnd(content.source, &copied);
    if (e != ERROR_SUCCESS) return e;
    data = copied.data();
    size = copied.size();
  }
  FileStatus old;
  DWORD e = FileStat(fd, &old);
  if (e != ERROR_SUCCESS) return e;
  if (written_) written_();
  // Room for the whole content first, so that a full disk refuses the write
  // before any of it lands. A file system that cannot reserve it leaves
  // the write to find out.
  if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS && errno != EINVAL)
    e = FailErrno();
  if (e == ERROR_SUCCESS) {
    AllSignalsHeld held;
    e = FileWriteAt(fd, data, size, 0);
    if (e == ERROR_SUCCESS && ftruncate(fd, off_t(size)) != 0) e = FailErrno();
  }
  if (e == ERROR_SUCCESS) {
    // A copy's mode where this user may give it; a member of the group may
    // not, and the file keeps its own.
    if (mode_ >= 0 && unsigned(mode_) != old.mode) fchmod(fd, mode_t(mode_));
    MoveWriteTime(fd, old);
    // The content is in: what of the rest this user cannot give the file
    // is left as it was.
    if (finish_) finish_(fd, true);
  }
  if (e == ERROR_SUCCESS) e = FileSync(fd);
  return e == ERROR_SUCCESS ? e : Fail(e);
}

DWORD FileReplacement::Replace(const NamedFile& target, const NewContent& content) {
  inPlace_ = false;
  if (target.Fd() < 0 || target.Status().kind != FileKind::kRegular)
    return Fail(ERROR_INVALID_HANDLE);
  FileStatus st;
  DWORD e = FileStat(target.Fd(), &st);
  if (e != ERROR_SUCCESS) return e;
  const unsigned me = unsigned(geteuid());
  // A directory whose write bits are all cleared is read-only for every
  // user, root included: no entry of it changes.
  const bool twin = (me == 0 || me == st.owner) && st.links == 1 &&
                    (target.DirStatus().mode & 0222) != 0 && MayGiveGroup(st.group) &&
                    !HasAccessList(target.Fd());
  if (twin) {
    bool cannot = false;
    e = Twin(target, content, &cannot);
    if (!cannot) return e;
  }
  inPlace_ = true;
  return WriteInPlace(target, content);
}

DWORD FileReplacement::Create(const NamedFile& place, const NewContent& content,
                              unsigned createMode, bool noReplace) {
  inPlace_ = false;
  if (place.DirFd() < 0 || place.Name().empty()) return Fail(ERROR_INVALID_HANDLE);
  std::string temp;
  int fd = -1;
  DWORD e = MakeTemp(place, createMode, &temp, &fd);
  if (fd < 0) return e;
  if (e == ERROR_SUCCESS && mode_ >= 0 && fchmod(fd, mode_t(mode_)) != 0) e = FailErrno();
  return FillAndPlace(place, temp, fd, content, noReplace, e);
}

DWORD FileReplacement::CreateLink(const NamedFile& place, const std::string& text, bool noReplace) {
  if (place.DirFd() < 0 || place.Name().empty()) return Fail(ERROR_INVALID_HANDLE);
  const std::string prefix = TempPrefix(place.Name());
  std::string temp;
  {
    SignalsHeld held;
    int rc = -1;
    for (int attempt = 0; attempt < 100 && rc != 0; ++attempt) {
      temp = prefix + NewTag() + kTempSuffix;
      rc = symlinkat(text.c_str(), place.DirFd(), temp.c_str());
      if (rc != 0 && errno != EEXIST) return FailErrno();
    }
    if (rc != 0) return Fail(ERROR_FILE_EXISTS);
    cleanup_.MadeTemp(place.DirFd(), temp);
  }
  return Commit(place, temp, noReplace);
}

LockWait::LockWait(unsigned milliseconds)
    : deadline_(MonotonicNow() + int64_t(milliseconds) * 1000000), pause_(1000000) {}

bool LockWait::Over() const { return MonotonicNow() >= deadline_; }

bool LockWait::Pause() {
  const int64_t left = deadline_ - MonotonicNow();
  if (left <= 0) return false;
  // Short at first, as most writes of a whole file are; then longer, so
  // that a long wait costs little.
  const long pause = left < pause_ ? long(left) : pause_;
  const struct timespec step = {0, pause};
  nanosleep(&step, nullptr);
  if (pause_ < 50000000) pause_ *= 2;
  return true;
}

unsigned WholeFileLockWait() { return g_wholeFileWait.load(); }

void SetWholeFileLockWait(unsigned milliseconds) { g_wholeFileWait.store(milliseconds); }

DWORD LockForWrite(const NamedFile& file, LockWait& wait, bool* renamed) {
  *renamed = false;
  const int fd = file.Fd();
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  DWORD e = TakeBounded(wait, [&] { return flock(fd, LOCK_EX | LOCK_NB); });
  if (e != ERROR_SUCCESS) return e;
  e = LockWholeRange(fd, F_WRLCK, wait);
  if (e == ERROR_SUCCESS && file.StillNamed()) return ERROR_SUCCESS;
  UnlockWholeRange(fd);
  flock(fd, LOCK_UN);
  if (e != ERROR_SUCCESS) return Fail(e);
  *renamed = true;
  return ERROR_SUCCESS;
}

WholeFileRead::WholeFileRead(int fd, LockWait& wait)
    : fd_(fd), error_(LockWholeRange(fd, F_RDLCK, wait)) {}

WholeFileRead::~WholeFileRead() {
  if (error_ == ERROR_SUCCESS) UnlockWholeRange(fd_);
}
