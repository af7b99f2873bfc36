// Every whole-file writer against the system as the oracle. A table of
// shapes (the file's owner, group and mode; its directory's owner, group and
// mode, with the sticky and setgid bits; one name, two names, or reached
// through a link; or no file yet) is written by each writer account (the
// file's owner, a member of its group, one outside it, root) with each
// whole-file writer, and compared with what `sh -c 'cat NEW > FILE'` does
// as the same user on a twin of the shape: the same success or refusal, the
// same owner, group, mode and names after, the content new or untouched. A
// refusal changes nothing and names its cause.
//
// Where the layer differs from the system on purpose, the expectation says
// so and why:
// - the read-only attribute (no write bit at all) refuses the file
//   library's writes for root too, as they do not clear it here;
// - a file in a sticky directory every user may write that belongs neither
//   to the writer nor to the directory's owner is refused by every writer,
//   whatever the machine's fs.protected_regular says (it is the layer's own
//   rule, and its refusal says so);
// - a copy takes its source's mode where its writer may give it (root, the
//   file's owner), and a new file the source's mode;
// - a directory copy refuses a directory its writer may make no file in
//   (707), as its check of the target does before anything is copied;
// - the registry reads the file before it writes it: every mode of the
//   table that grants a user write grants read as well.
// Accounts are made for the test and removed after it; without root the
// test skips. Each account's writes run in a child process of its own.

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/file_name.h"
#include "Platform/fs.h"
#include "Platform/last_error.h"
#include "Platform/registry.h"
#include "QesUtils/QesFileCopy.h"
#include "QesUtils/QesFileIO.h"
#include "QesUtils/QesWinUtils.h"
#include "tests/Platform/Accounts.h"
#include "tests/Platform/RegistryWrites.h"
#include "tests/Platform/SharedDir.h"
#include "tests/Platform/TempDir.h"
#include "tests/Server/qedb/QedbCommand.h"

namespace {

const std::string kOld = kRegistrySeed;
const std::string kNew = "new\n";
// The mode of a copy's source, unlike any file's of the table.
const mode_t kSourceMode = 0640;

enum Who { kRoot, kA, kB, kC };  // A and B are in the group G, C is not
enum Group { kG, kOwnGroup, kRootGroup, kOrphan };

struct DirSpec {
  const char* what;
  Who owner;
  Group group;
  mode_t mode;
};

const DirSpec kDirs[] = {
    {"root's 0755 directory (as /etc/qe)", kRoot, kRootGroup, 0755},
    {"a root:G 0775 directory", kRoot, kG, 0775},
    {"a root:G 2775 directory", kRoot, kG, 02775},
    {"an A:G 3770 directory", kA, kG, 03770},
    {"root's 1777 directory (as /tmp)", kRoot, kRootGroup, 01777},
    {"A's own 0755 directory", kA, kOwnGroup, 0755},
};

struct FileSpec {
  const char* what;
  bool exists;
  Who owner;
  Group group;
  mode_t mode;
};

const FileSpec kFiles[] = {
    {"an A:G 0664 file", true, kA, kG, 0664},
    {"an A:G 0660 file", true, kA, kG, 0660},
    {"an A:root 0600 file (after chown A)", true, kA, kRootGroup, 0600},
    {"an A 0600 file of a gid that names no group", true, kA, kOrphan, 0600},
    {"an A:root 0666 file", true, kA, kRootGroup, 0666},
    {"a root:G 0664 file", true, kRoot, kG, 0664},
    {"an A:A 0644 file", true, kA, kOwnGroup, 0644},
    {"an A:G 0444 file (read-only)", true, kA, kG, 0444},
    {"an A:G 0464 file (its owner may not write it)", true, kA, kG, 0464},
    {"no file yet", false, kRoot, kRootGroup, 0},
};

enum class Names { kOne, kTwo, kLink };

struct Shape {
  const DirSpec* dir;
  const FileSpec* file;
  Names names;

  std::string What() const {
    static const char* const kNames[] = {"", " of two names", ", reached through a link,"};
    return std::string(file->what) + kNames[int(names)] + " in " + dir->what;
  }
};

// Every directory with every file by its one name, and three directories
// with the files of three kinds (the group's, its owner's outside its group,
// root's) under two names and through a link.
std::vector<Shape> TableOfShapes() {
  std::vector<Shape> shapes;
  for (const DirSpec& d : kDirs) {
    for (const FileSpec& f : kFiles) shapes.push_back({&d, &f, Names::kOne});
    // The directories of each kind of writing (only root makes files, a
    // sticky one of the group, a sticky one of everyone).
    if (&d == &kDirs[0] || &d == &kDirs[3] || &d == &kDirs[4])
      for (size_t f : {0, 2, 5})
        for (Names n : {Names::kTwo, Names::kLink}) shapes.push_back({&d, &kFiles[f], n});
  }
  return shapes;
}

// The accounts of the table, and ids of who and which group.
class Ids {
 public:
  Ids() : accounts_(2, 1) {
    if (!accounts_.Made()) return;
    orphan_ = 3900000 + gid_t(getpid() % 90000);
    while (getgrgid(orphan_)) ++orphan_;
  }
  bool Made() const { return accounts_.Made(); }
  const Account& Of(Who w) const {
    static const Account root = {"root", 0, 0, {0}};
    return w == kRoot ? root : accounts_.User(int(w) - 1);
  }
  uid_t Uid(Who w) const { return Of(w).uid; }
  gid_t Gid(Group g, Who owner) const {
    switch (g) {
      case kG: return accounts_.Group();
      case kOwnGroup: return Of(owner).gid;
      case kRootGroup: return 0;
      case kOrphan: return orphan_;
    }
    return 0;
  }

 private:
  TestAccounts accounts_;
  gid_t orphan_ = 0;
};

// Where the places lie: a file system in memory where there is one (its
// permissions are the system's as any other's, and its syncs cost nothing).
const std::string& Base() {
  static const std::string base = [] {
    struct stat st;
    return stat("/dev/shm", &st) == 0 && (st.st_mode & 01777) == 01777 ? std::string("/dev/shm")
                                                                       : std::string("/tmp");
  }();
  return base;
}

// Where a move across file systems comes from: not Base's.
const std::string& OtherBase() {
  static const std::string base = Base() == "/tmp" ? "/dev/shm" : ReachableBase();
  return base;
}

// A shape made under a directory of its own (root's, 1777, so that a copy's
// check of its target's parent lets every account through): d/file, with
// d/file2 as its second name, or l/file (root's link in root's 0755
// directory) leading to it.
class Place {
 public:
  Place(const Shape& s, const Ids& ids) : parent_(0, 0, 01777, Base()) {
    dir_ = parent_ / "d";
    file_ = dir_ + "/file";
    name_ = file_;
    Mkdir(dir_, ids.Uid(s.dir->owner), ids.Gid(s.dir->group, s.dir->owner), s.dir->mode);
    if (s.file->exists) {
      std::ofstream(file_, std::ios::binary) << kOld;
      Own(file_, ids.Uid(s.file->owner), ids.Gid(s.file->group, s.file->owner), s.file->mode);
    }
    if (s.names == Names::kTwo) link(file_.c_str(), (dir_ + "/file2").c_str());
    if (s.names == Names::kLink) {
      Mkdir(parent_ / "l", 0, 0, 0755);
      name_ = parent_ / "l/file";
      symlink("../d/file", name_.c_str());
    }
  }
  const std::string& Parent() const { return parent_.Path(); }
  const std::string& Dir() const { return dir_; }
  const std::string& File() const { return file_; }
  // What a writer is given: the file's name, or the link.
  const std::string& Name() const { return name_; }

 private:
  static void Own(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    // The mode after the owner: a change of owner clears the set-id bits.
    if (chown(path.c_str(), owner, group) != 0 || chmod(path.c_str(), mode) != 0)
      ADD_FAILURE() << "cannot give " << path << " its owner and mode";
  }
  static void Mkdir(const std::string& path, uid_t owner, gid_t group, mode_t mode) {
    if (mkdir(path.c_str(), 0700) != 0) ADD_FAILURE() << "cannot make " << path;
    Own(path, owner, group, mode);
  }

  SharedDir parent_;
  std::string dir_, file_, name_;
};

// One entry of a place after a write, as far as the system decides it: who
// owns it, its mode and names, and whether it holds the old content, the
// new (changed, for the registry) or something else.
struct Entry {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  nlink_t links = 0;
  std::string content;

  bool operator==(const Entry& o) const {
    return owner == o.owner && group == o.group && mode == o.mode && links == o.links &&
           content == o.content;
  }
};

std::ostream& operator<<(std::ostream& out, const Entry& e) {
  return out << e.owner << ":" << e.group << " " << std::oct << e.mode << std::dec << " links "
             << e.links << " " << e.content;
}

using Tree = std::map<std::string, Entry>;

std::ostream& operator<<(std::ostream& out, const Tree& tree) {
  for (const auto& e : tree) out << "\n  " << e.first << ": " << e.second;
  return out;
}

// changedIsNew: any content but the old counts as new (the registry writes
// its own text).
Tree TreeOf(const Place& p, bool changedIsNew) {
  Tree tree;
  for (const auto& e : TreeShape(p.Parent())) {
    Entry entry{e.second.owner, e.second.group, e.second.mode, e.second.links, ""};
    if (S_ISREG(e.second.mode))
      entry.content = e.second.content == kOld   ? "old"
                      : e.second.content == kNew ? "new"
                      : changedIsNew             ? "new"
                                                 : "other: " + e.second.content.substr(0, 40);
    else if (S_ISLNK(e.second.mode))
      entry.content = "-> " + e.second.content;
    tree[e.first] = entry;
  }
  return tree;
}

// A file of NEW that every account may read.
class NewContent {
 public:
  NewContent() : dir_(0, 0, 0755) {
    path_ = dir_ / "new";
    std::ofstream(path_, std::ios::binary) << kNew;
    chmod(path_.c_str(), 0644);
  }
  const std::string& Path() const { return path_; }

 private:
  SharedDir dir_;
  std::string path_;
};

// What the system does: `cat NEW > NAME` as the account, on a twin of the
// shape; and whether the account may make a file in its directory.
struct Oracle {
  bool wrote = false;
  bool makesFiles = false;
  Tree before, after;
};

// The system's answers for every shape, as the account: one shell runs the
// `cat NEW > NAME` of each twin, and then makes a probe file beside it
// (which stays, apart from what the write left: the twins go with the
// test's directories).
std::vector<Oracle> AskTheSystem(const std::vector<Shape>& shapes, const Ids& ids, Who who,
                                 const NewContent& fresh) {
  std::vector<std::unique_ptr<Place>> twins;
  std::vector<Oracle> answers(shapes.size());
  std::string script;
  for (size_t i = 0; i < shapes.size(); ++i) {
    twins.push_back(std::make_unique<Place>(shapes[i], ids));
    answers[i].before = TreeOf(*twins[i], false);
    script += "cat '" + fresh.Path() + "' > '" + twins[i]->Name() + "'; w=$?; if ( : > '" +
              twins[i]->Dir() + "/probe' ) 2>/dev/null; then m=0; else m=1; fi; echo $w $m\n";
  }
  std::string out;
  EXPECT_EQ(0, RunProgramAs(ids.Of(who), "/bin/sh", {"-c", script}, &out));
  std::istringstream lines(out);
  for (size_t i = 0; i < shapes.size(); ++i) {
    int wrote = -1, makes = -1;
    lines >> wrote >> makes;
    EXPECT_GE(makes, 0) << "the shell gave no answer for " << shapes[i].What();
    answers[i].wrote = wrote == 0;
    answers[i].makesFiles = makes == 0;
    answers[i].after = TreeOf(*twins[i], false);
    answers[i].after.erase("/d/probe");
  }
  return answers;
}

// How a writer ended, as its process hands it over: 0 or the Windows error
// code (707 for the directory copy's refusal of its target), with a bit for
// a refusal the layer said was of a file planted in a shared directory, and
// one for an error that did not name what it had to (the path given, or the
// file refused).
const DWORD kPlantedBit = 0x40000000u, kMisnamedBit = 0x20000000u;

// The layer's word on a refusal is about the place's file only: a refusal
// an earlier write of the same process left is no answer of this one.
bool PlantedRefused(const Place& p) {
  std::string refused;
  return LastNameRefusal(&refused) == NameRefusal::kFile && refused == p.File();
}

DWORD Encode(const Place& p, DWORD code, bool named) {
  DWORD out = code;
  if (code != 0 && PlantedRefused(p)) out |= kPlantedBit;
  if (!named) out |= kMisnamedBit;
  return out;
}

// The source of a copy: the account's own file of NEW (d/file below a
// directory of the account's, for the directory copy), on base's file
// system.
class Source {
 public:
  Source(const Account& a, const std::string& base) : dir_(a.uid, a.gid, 0700, base) {
    if (dir_.Path().empty()) return;
    const std::string d = dir_ / "d";
    mkdir(d.c_str(), 0700);
    path_ = d + "/file";
    std::ofstream(path_, std::ios::binary) << kNew;
    if (chown(d.c_str(), a.uid, a.gid) != 0 || chown(path_.c_str(), a.uid, a.gid) != 0 ||
        chmod(path_.c_str(), kSourceMode) != 0)
      path_.clear();
  }
  bool Made() const { return !path_.empty(); }
  const std::string& File() const { return path_; }
  std::string Dir() const { return dir_ / "d"; }

 private:
  SharedDir dir_;
  std::string path_;
};

enum class Kind { kRegistry, kQedb, kLibrary, kCopy, kDirectoryCopy };

// One whole-file writer: where it applies, and its run on a place in the
// account's own process (qedb: the command, started from there), which
// gives the encoded result. A copy's source is the account's own file,
// made on sourceBase's file system before that process starts.
struct Writer {
  std::string what;
  Kind kind;
  std::function<bool(const Shape&)> applies;
  std::function<DWORD(const Place&, const Source*)> run;
  std::string sourceBase;
};

bool Always(const Shape&) { return true; }
// A copy replaces a link at its target, never follows it.
bool NoLink(const Shape& s) { return s.names != Names::kLink; }

std::vector<Writer> RegistryWriters() {
  std::vector<Writer> writers;
  for (const RegistryWriteCall& c : kRegistryWriteCalls)
    writers.push_back({c.what, Kind::kRegistry,
                       [&c](const Shape& s) { return s.file->exists || c.makesTheKey; },
                       [&c](const Place& p, const Source*) {
                         setenv("QE_REGISTRY", p.Name().c_str(), 1);
                         return Encode(p, DWORD(RunRegistryWrite(c)), true);
                       },
                       ""});
  return writers;
}

// The shapes qedb connection writes. The command writes through the
// registry's RegSetKeyValuesA, whose own table is every shape; this one
// takes each way that write goes (through a twin, in place, refused by the
// system, refused as planted, a new file made or refused, two names, a
// link) in three directories: root's own (as /etc/qe), the group's sticky
// one and everyone's (as /tmp). A run of the command is a program started.
bool QedbShape(const Shape& s) {
  const bool dir = s.dir == &kDirs[0] || s.dir == &kDirs[3] || s.dir == &kDirs[4];
  const bool file =
      s.file == &kFiles[0] || s.file == &kFiles[2] || s.file == &kFiles[5] || s.file == &kFiles[9];
  return s.names == Names::kOne ? dir && file : s.dir == &kDirs[0] && s.file == &kFiles[0];
}

// qedb connection's result: 0, or ERROR_ACCESS_DENIED when its words name
// the registry and the system's text of that error (and, for a file
// planted in a shared directory, that file and why).
Writer QedbWriter() {
  return {"qedb connection", Kind::kQedb, QedbShape,
          [](const Place& p, const Source*) {
            setenv("QE_REGISTRY", p.Name().c_str(), 1);
            std::string err;
            const int code =
                RunProgram(QEDB_PATH, {"connection", "DEMO", "--server", "srv", "--service", "NEW"},
                           nullptr, &err);
            if (code == 0) return DWORD(0);
            const bool named =
                err.find("cannot write the registry " + p.Name() + ": ") != std::string::npos &&
                err.find("Access is denied.") != std::string::npos;
            const bool planted = err.find("the file " + p.File() +
                                          " lies in a sticky directory that every user may "
                                          "write and belongs to another user") != std::string::npos;
            return DWORD(ERROR_ACCESS_DENIED) | (planted ? kPlantedBit : 0) |
                   (named ? 0 : kMisnamedBit);
          },
          ""};
}

std::vector<Writer> LibraryWriters() {
  return {
      {"WriteStringToFile", Kind::kLibrary, Always,
       [](const Place& p, const Source*) {
         return Encode(
             p, WriteStringToFile(kNew, p.Name(), false, false, false) ? 0 : GetLastError(), true);
       },
       ""},
      {"WriteBufToFile", Kind::kLibrary, Always,
       [](const Place& p, const Source*) {
         try {
           WriteBufToFile(QesBuf(kNew.data(), unsigned(kNew.size())), p.Name(), true, false, false);
           return DWORD(0);
         } catch (const QesExceptSys& e) {
           const bool planted = PlantedRefused(p);
           const std::string named = e.GetArgs().empty() ? "" : e.GetArgs().At(0);
           return Encode(p, DWORD(e.GetCode()), named == (planted ? p.File() : p.Name()));
         }
       },
       ""},
  };
}

std::vector<Writer> CopyWriters() {
  return {
      {"CopyFileA", Kind::kCopy, NoLink,
       [](const Place& p, const Source* source) {
         return Encode(
             p, CopyFileA(source->File().c_str(), p.Name().c_str(), FALSE) ? 0 : GetLastError(),
             true);
       },
       ReachableBase()},
      {"MoveFileExA across file systems", Kind::kCopy, NoLink,
       [](const Place& p, const Source* source) {
         const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
         return Encode(
             p, MoveFileExA(source->File().c_str(), p.Name().c_str(), flags) ? 0 : GetLastError(),
             true);
       },
       OtherBase()},
      {"CopyDirectory in mode 2", Kind::kDirectoryCopy, NoLink,
       [](const Place& p, const Source* source) {
         try {
           return Encode(p,
                         CopyDirectory(source->Dir(), p.Parent(), false, kIfExistsReplace)
                             ? 0
                             : GetLastError(),
                         true);
         } catch (const QesFileExcept& e) {
           return DWORD(e.GetCode());
         }
       },
       ReachableBase()},
  };
}

// Runs the bodies one after another in one process of the account; their
// results, or kNoResult for each when the process could not become it.
std::vector<DWORD> ResultsAs(const Account& a, const std::vector<std::function<DWORD()>>& bodies) {
  std::vector<DWORD> results(bodies.size(), kNoResult);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return results;
  RunAs(a, [&] {
    close(pipeFds[0]);
    for (const auto& body : bodies) {
      const DWORD code = body();
      if (write(pipeFds[1], &code, sizeof code) != sizeof code) return 1;
    }
    return 0;
  });
  close(pipeFds[1]);
  for (DWORD& r : results)
    if (read(pipeFds[0], &r, sizeof r) != sizeof r) break;
  close(pipeFds[0]);
  return results;
}

bool Sticky(const DirSpec& d) { return (d.mode & 01002) == 01002; }

// What the layer must give where the system gave o: the success or the
// code, and the tree after.
struct Expected {
  DWORD code = 0;
  bool planted = false;
  Tree after;
};

Expected Expect(const Shape& s, Who who, Kind kind, const Oracle& o) {
  Expected x;
  const FileSpec& f = *s.file;
  const bool copy = kind == Kind::kCopy || kind == Kind::kDirectoryCopy;
  const bool readOnly = (kind == Kind::kLibrary || copy) && f.exists && (f.mode & 0222) == 0;
  const bool planted = f.exists && Sticky(*s.dir) && f.owner != who && f.owner != s.dir->owner;
  // A directory copy checks its target directory before anything; a copy
  // looks at its target's attribute before it opens it; the other writers
  // open it first.
  if (kind == Kind::kDirectoryCopy && !o.makesFiles) {
    x.code = 707;
  } else if (readOnly && copy) {
    x.code = ERROR_ACCESS_DENIED;
  } else if (planted) {
    x.code = ERROR_ACCESS_DENIED;
    x.planted = true;
  } else if (readOnly || !o.wrote) {
    x.code = ERROR_ACCESS_DENIED;
  }
  x.after = x.code == 0 ? o.after : o.before;
  if (x.code != 0 || !copy) return x;
  // A copy takes its source's mode where its writer may give it.
  const bool givesMode = !f.exists || who == kRoot || who == f.owner;
  for (const char* name : {"/d/file", "/d/file2"}) {
    auto it = x.after.find(name);
    if (it != x.after.end() && givesMode) it->second.mode = S_IFREG | kSourceMode;
  }
  return x;
}

// A place (and a source) for one writer on one shape, made before the
// account's process runs them all.
struct Job {
  const Shape* shape;
  const Oracle* oracle;
  const Writer* writer;
  std::unique_ptr<Place> place;
  std::unique_ptr<Source> source;
  Tree before;
};

void RunTable(const std::vector<Writer>& writers) {
  Ids ids;
  if (!ids.Made()) GTEST_SKIP() << "accounts are made as root only";
  const mode_t mask = umask(022);
  const NewContent fresh;
  const std::vector<Shape> shapes = TableOfShapes();
  int runs = 0;
  for (Who who : {kA, kB, kC, kRoot}) {
    const Account& a = ids.Of(who);
    const std::vector<Oracle> answers = AskTheSystem(shapes, ids, who, fresh);
    std::vector<Job> jobs;
    for (size_t i = 0; i < shapes.size(); ++i) {
      for (const Writer& w : writers) {
        if (!w.applies(shapes[i])) continue;
        Job job{&shapes[i], &answers[i], &w, std::make_unique<Place>(shapes[i], ids), nullptr, {}};
        if (!w.sourceBase.empty()) {
          job.source = std::make_unique<Source>(a, w.sourceBase);
          // Across file systems needs a second one.
          if (!job.source->Made() ||
              (w.sourceBase == OtherBase() && IsSameVolume(job.source->File(), job.place->Dir())))
            continue;
        }
        job.before = TreeOf(*job.place, false);
        jobs.push_back(std::move(job));
      }
    }
    std::vector<std::function<DWORD()>> bodies;
    for (const Job& j : jobs)
      bodies.push_back([&j] { return j.writer->run(*j.place, j.source.get()); });
    const std::vector<DWORD> results = ResultsAs(a, bodies);
    for (size_t i = 0; i < jobs.size(); ++i) {
      const Job& j = jobs[i];
      SCOPED_TRACE(j.writer->what + " by " + a.name + ": " + j.shape->What());
      ASSERT_NE(kNoResult, results[i]);
      ++runs;
      const DWORD code = results[i] & ~(kPlantedBit | kMisnamedBit);
      const Expected x = Expect(*j.shape, who, j.writer->kind, *j.oracle);
      EXPECT_EQ(x.code, code) << "the system " << (j.oracle->wrote ? "wrote" : "refused");
      const bool changedIsNew = j.writer->kind == Kind::kRegistry || j.writer->kind == Kind::kQedb;
      EXPECT_EQ(x.after, TreeOf(*j.place, changedIsNew)) << "before:" << j.before;
      if (code != 0) {
        EXPECT_EQ(x.planted, (results[i] & kPlantedBit) != 0) << "what the refusal said";
        EXPECT_EQ(0u, results[i] & kMisnamedBit) << "the refusal named another name";
      }
    }
  }
  umask(mask);
  unsetenv("QE_REGISTRY");
  EXPECT_GT(runs, 0);
}

TEST(WholeFileWrite, TheRegistrysWritesSucceedWhereTheSystemLetsTheWriterWrite) {
  RunTable(RegistryWriters());
}

TEST(WholeFileWrite, QedbConnectionSucceedsWhereTheSystemLetsTheWriterWrite) {
  RunTable({QedbWriter()});
}

TEST(WholeFileWrite, TheFileLibrarysWritesSucceedWhereTheSystemLetsTheWriterWrite) {
  RunTable(LibraryWriters());
}

TEST(WholeFileWrite, CopiesOntoAFileSucceedWhereTheSystemLetsTheWriterWrite) {
  RunTable(CopyWriters());
}

}  // namespace
