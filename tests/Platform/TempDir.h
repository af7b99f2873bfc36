#ifndef TESTS_PLATFORM_TEMPDIR_H_
#define TESTS_PLATFORM_TEMPDIR_H_

// A scratch directory for one test, made with mkdtemp and removed with all
// it holds (read-only entries included) when the test ends.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
 public:
  TempDir() : TempDir(DefaultBase()) {}
  // Below base instead; Path() is empty when none can be made there.
  explicit TempDir(const std::string& base) {
    std::string pattern = base + "/qesfsXXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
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
  // path_ + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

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

  // Where a scratch directory goes unless told: TMPDIR, or /tmp.
  static std::string DefaultBase() {
    const char* env = getenv("TMPDIR");
    return env && env[0] == '/' ? env : "/tmp";
  }

 private:
  std::string path_;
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
