#ifndef TESTS_PLATFORM_TEMPDIR_H_
#define TESTS_PLATFORM_TEMPDIR_H_

// A scratch directory for one test, made with mkdtemp and removed with all
// it holds (read-only entries included) when the test ends. A directory that
// cannot be made fails the test: the error thrown ends it, so that no path
// built below the directory names the root of the file system instead.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

class TempDir {
 public:
  // For a directory a test can do without: Path() is empty when none can be
  // made, and the test looks before it uses one.
  enum MayFail { kMayFail };

  TempDir() : TempDir(DefaultBase()) {}
  // Below base instead.
  explicit TempDir(const std::string& base) : TempDir(base, kMayFail) {
    if (path_.empty())
      throw std::runtime_error("no scratch directory can be made below " + base + ": " +
                               std::strerror(error_));
  }
  TempDir(const std::string& base, MayFail) {
    std::string pattern = base + "/qesfsXXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr)
      path_ = pattern;
    else
      error_ = errno;
  }
  ~TempDir() {
    if (path_.empty()) return;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink(ec) && it->is_directory(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // path_ + "/" + rel; an error for a directory that was not made.
  std::string operator/(const std::string& rel) const {
    if (path_.empty()) throw std::logic_error("a path below a scratch directory that was not made");
    return path_ + "/" + rel;
  }

  // Writes a file below the directory, creating its parents.
  std::string Write(const std::string& rel, const std::string& content) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full;
  }
  std::string Mkdir(const std::string& rel) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(full);
    return full;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  // Where a scratch directory goes unless told: TMPDIR, or /tmp where this
  // process may make nothing in TMPDIR (a test's child that runs as another
  // account, when TMPDIR is the test user's private directory).
  static std::string DefaultBase() {
    const char* env = getenv("TMPDIR");
    return env && env[0] == '/' && access(env, W_OK | X_OK) == 0 ? env : "/tmp";
  }

 private:
  std::string path_;
  int error_ = 0;
};

// A scratch directory that is the working directory while it lives, so a
// login names it as the relative server kServer whatever TMPDIR is: the
// login's server field holds 31 characters, fewer than many a scratch
// path. Paths given to the test's own file calls stay absolute.
class WorkDir : public TempDir {
 public:
  static constexpr const char* kServer = ".";

  WorkDir() : WorkDir(DefaultBase()) {}
  explicit WorkDir(const std::string& base) : TempDir(base) {
    if (char* cwd = getcwd(nullptr, 0)) {
      saved_ = cwd;
      free(cwd);
    }
    entered_ = !saved_.empty() && !Path().empty() && chdir(Path().c_str()) == 0;
  }
  ~WorkDir() {
    if (entered_ && chdir(saved_.c_str()) != 0) std::abort();
  }

  // False when the directory could not be made or entered.
  bool Entered() const { return entered_; }

 private:
  std::string saved_;
  bool entered_ = false;
};

#endif  // TESTS_PLATFORM_TEMPDIR_H_
