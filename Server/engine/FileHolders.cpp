#include "Server/engine/FileHolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace qesdb {

DirectoryHold::Result DirectoryHold::Take(const std::string& dir, bool exclusive,
                                          unsigned timeoutMs) {
  Release();
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return kNone;
  // A hold is kept for a few steps only: the wait is short, and bounded,
  // as a stopped process may keep its hold.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::chrono::microseconds pause(200);
  while (flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    const bool held = errno == EWOULDBLOCK || errno == EINTR;
    if (!held || std::chrono::steady_clock::now() >= end) {
      Release();
      return held ? kTimedOut : kNone;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  return kTaken;
}

void DirectoryHold::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

namespace {

// One entry of the system's list of locks: the holder, and the file as its
// file system's device ("MAJOR:MINOR" as the list writes it) and inode.
struct Listed {
  std::string type;
  long pid = 0;
  std::string device;
  ino_t inode = 0;
};

// An entry from a line of /proc/locks: "N: [-> ]TYPE MODE ACCESS PID
// MAJOR:MINOR:INODE START END". False for a line of another shape.
bool ReadListed(const std::string& line, Listed* out) {
  std::istringstream words(line);
  std::vector<std::string> all;
  for (std::string word; words >> word;) all.push_back(word);
  for (size_t i = 3; i < all.size(); ++i) {
    const std::string& file = all[i];
    const size_t last = file.rfind(':');
    if (last == std::string::npos || file.find(':') == last || last + 1 >= file.size() ||
        file.find_first_not_of("0123456789", last + 1) != std::string::npos)
      continue;
    char* end = nullptr;
    out->pid = std::strtol(all[i - 1].c_str(), &end, 10);
    if (end == all[i - 1].c_str() || *end) return false;
    out->device = file.substr(0, last);
    out->inode = ino_t(std::strtoull(file.c_str() + last + 1, nullptr, 10));
    out->type = all[1] == "->" ? all[2] : all[1];
    return true;
  }
  return false;
}

}  // namespace

bool LockHolders(const std::vector<std::string>& paths, const DirectoryHold& hold,
                 std::vector<long>* pids) {
  struct stat dir;
  if (!hold.Held() || fstat(hold.fd_, &dir) != 0) return false;
  std::vector<ino_t> inodes;
  for (const std::string& path : paths) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    // A file of another file system than its directory's is not told
    // apart by the directory's device.
    if (st.st_dev != dir.st_dev) return false;
    inodes.push_back(st.st_ino);
  }
  std::ifstream in("/proc/locks");
  if (!in) return false;
  std::vector<Listed> listed;
  std::string line;
  while (std::getline(in, line)) {
    Listed entry;
    if (ReadListed(line, &entry)) listed.push_back(entry);
  }
  // The hold's own entry says how the list writes this file system's
  // device, which need not be the device stat gives.
  const long me = long(getpid());
  auto own = std::find_if(listed.begin(), listed.end(), [&](const Listed& e) {
    return e.type == "FLOCK" && e.pid == me && e.inode == dir.st_ino;
  });
  if (own == listed.end()) return false;
  pids->clear();
  for (const Listed& e : listed)
    if (e.device == own->device && std::count(inodes.begin(), inodes.end(), e.inode) &&
        std::find(pids->begin(), pids->end(), e.pid) == pids->end())
      pids->push_back(e.pid);
  return true;
}

}  // namespace qesdb
