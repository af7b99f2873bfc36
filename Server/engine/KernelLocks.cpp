#include "Server/engine/KernelLocks.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace qesdb {

// The process's descriptor of one file, and what its handlers hold through
// it: the kernel tells no holder apart from another of the same open file.
struct HeldFile {
  int fd = -1;
  bool writable = false;
  int sharers = 0;          // handlers that use the lock file of this service file
  bool claimed = false;     // one of them makes that lock file anew
  std::set<int64_t> slots;  // the slots of this lock file its handlers hold
};

namespace {

// Slots beyond this many running handlers at once are not looked for.
constexpr int64_t kMostSlots = int64_t(1) << 20;

// Every file of the process with a descriptor here, by the file it is.
// Built on first use and never destroyed: a handler may close during the
// process's exit.
struct Files {
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, HeldFile> byFile;
  // Second descriptors of a file found here meanwhile: kept, as their close
  // would end the process's locks on it.
  std::vector<int> spare;
  // Told apart from the ones a forked child inherited.
  uint64_t generation = 0;
};
Files* g_files = nullptr;

// A child the process forks shares the open files of the parent's
// descriptors, and with them their locks: it drops its copies, so that its
// handlers hold locks of their own. It holds no POSIX lock yet, so no close
// of its ends one.
void ForkPrepare() { g_files->mutex.lock(); }
void ForkParent() { g_files->mutex.unlock(); }
void ForkChild() {
  for (auto& entry : g_files->byFile) {
    if (entry.second.fd >= 0) close(entry.second.fd);
    entry.second = HeldFile();
  }
  for (int fd : g_files->spare) close(fd);
  g_files->spare.clear();
  ++g_files->generation;
  g_files->mutex.unlock();
}

Files& AllFiles() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_files = new Files;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(g_files);
#endif
    pthread_atfork(ForkPrepare, ForkParent, ForkChild);
  });
  return *g_files;
}

// The process's descriptor of the file at path, opened for reading and
// writing where the user running may, else for reading; null when it
// cannot be opened. Called with the mutex held.
HeldFile* Held(Files& files, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    auto it = files.byFile.find({st.st_dev, st.st_ino});
    if (it != files.byFile.end() && it->second.fd >= 0) return &it->second;
  }
  bool writable = true;
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
    writable = false;
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Kept: it may be a file a connection of the process holds locks on.
    files.spare.push_back(fd);
    return nullptr;
  }
  HeldFile& held = files.byFile[{st.st_dev, st.st_ino}];
  if (held.fd >= 0) {
    files.spare.push_back(fd);
  } else {
    held.fd = fd;
    held.writable = writable;
  }
  return &held;
}

struct flock Byte(short type, off_t byte) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

// 0 when the lock of type on byte is taken (or, for F_UNLCK, released),
// else the system's error: EAGAIN when another open file holds the byte.
int Set(const HeldFile& file, short type, off_t byte) {
  struct flock lock = Byte(type, byte);
  if (fcntl(file.fd, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EACCES ? EAGAIN : errno;
}

// The lock another open file holds on byte (F_UNLCK for none); -1 when the
// kernel cannot tell.
short Seen(const HeldFile& file, off_t byte) {
  struct flock lock = Byte(F_WRLCK, byte);
  return fcntl(file.fd, F_OFD_GETLK, &lock) == 0 ? lock.l_type : -1;
}

}  // namespace

LockFileUse::Result LockFileUse::Share(const std::string& service, unsigned timeoutMs) {
  Release();
  Files& files = AllFiles();
  // A run that makes the lock file anew takes a few steps: the wait is
  // bounded, as a stopped process may keep its claim.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::chrono::microseconds pause(200);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(files.mutex);
      HeldFile* file = Held(files, service);
      if (!file) return kUntold;
      if (!file->claimed) {
        const int err = file->sharers ? 0 : Set(*file, F_RDLCK, kLockFileInUseByte);
        if (err == 0) {
          ++file->sharers;
          file_ = file;
          generation_ = files.generation;
          return kTaken;
        }
        if (err != EAGAIN) return kUntold;
      }
    }
    if (std::chrono::steady_clock::now() >= end) return kMaking;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

LockFileUse::Result LockFileUse::Claim(const std::string& service) {
  Release();
  Files& files = AllFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  HeldFile* file = Held(files, service);
  if (!file) return kUntold;
  if (file->sharers) return kInUse;
  if (file->claimed) return kMaking;
  // A holder may let go between the two questions: asked again then.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const int err = file->writable ? Set(*file, F_WRLCK, kLockFileInUseByte) : EBADF;
    if (err == 0) {
      file->claimed = true;
      file_ = file;
      exclusive_ = true;
      generation_ = files.generation;
      return kTaken;
    }
    if (err != EAGAIN && err != EBADF) return kUntold;
    const short seen = Seen(*file, kLockFileInUseByte);
    if (seen == F_RDLCK) return kInUse;
    if (seen == F_WRLCK) return kMaking;
    if (seen != F_UNLCK || err == EBADF) return kUntold;
  }
  return kInUse;
}

void LockFileUse::Release() {
  if (!file_) return;
  Files& files = AllFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  if (generation_ == files.generation) {
    if (exclusive_) {
      file_->claimed = false;
      Set(*file_, F_UNLCK, kLockFileInUseByte);
    } else if (file_->sharers > 0 && --file_->sharers == 0) {
      Set(*file_, F_UNLCK, kLockFileInUseByte);
    }
  }
  file_ = nullptr;
  exclusive_ = false;
}

bool LockSlot::Take(const std::string& path) {
  Release();
  Files& files = AllFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  file_ = Held(files, path);
  generation_ = files.generation;
  if (!file_ || !file_->writable) return false;
  for (int64_t n = 1; n < kMostSlots; ++n) {
    if (file_->slots.count(n)) continue;
    const int err = Set(*file_, F_WRLCK, kFirstSlotByte + n);
    if (err == EAGAIN) continue;
    if (err) return false;
    file_->slots.insert(n);
    number_ = n;
    return true;
  }
  return false;
}

void LockSlot::Release() {
  if (!file_) return;
  Files& files = AllFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  if (number_ && generation_ == files.generation) {
    file_->slots.erase(number_);
    Set(*file_, F_UNLCK, kFirstSlotByte + number_);
  }
  file_ = nullptr;
  number_ = 0;
}

bool LockSlot::Live(int64_t n) const {
  if (!file_) return true;
  Files& files = AllFiles();
  std::lock_guard<std::mutex> lock(files.mutex);
  if (generation_ != files.generation || file_->fd < 0) return true;
  if (file_->slots.count(n)) return true;
  return Seen(*file_, kFirstSlotByte + n) != F_UNLCK;
}

}  // namespace qesdb
