#ifndef SERVER_ENGINE_SIDEFILES_H_
#define SERVER_ENGINE_SIDEFILES_H_

// The files the engine opens beside a service file: SQLite's write-ahead
// log (-wal), the log's index (-shm) and rollback journal (-journal) of the
// service, the lock file and the archive, and theirs. They belong to the
// service: nobody who may not write the service file must feed the engine a
// journal to play back, read the run's pages from a log of their own, or
// make the engine write through a link. So a file beside a service is never
// a link (neither symbolic nor a second name of a file elsewhere); one that
// exists comes from someone who may write the service file (see
// ServiceAccess.h) and is narrowed to grant nobody more than the service
// file does; a new one gets the service file's group and mode, and its
// owner when root makes it, so that every member of the group can use it.
// The directory (see CheckServiceDirectory) keeps anyone else from putting
// a file of theirs in the place of one judged here.
//
// A journal that names a super-journal is refused as well: SQLite would
// delete that file, wherever it is, and the engine never makes one.

#include <sys/types.h>

#include <string>

namespace qesdb {

// Which file a name stood for when the engine made it.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

// 0 when the file at path, beside the service file service, may be opened
// (it need not exist); else 10066 and *text says which file is refused and
// why. A file that passes and grants more than the service file is
// narrowed; when root or the service file's owner runs, one of the owner's
// (or root's) gets the service file's group and exactly its permissions
// instead. Nothing is changed of one that is refused. *plain, when given,
// says whether a refused file is a plain one (a regular file with one
// name), refused for its owner or what it grants, not for what it is.
//
// A refused log, journal or log index of a database beside the service
// (but the lock file's, see LockFile.h) is one that may hold changes, or
// the way to them: the refusal says so, how root keeps them (giving the
// file to the service file's owner, by the command to run) and that a
// removal drops them.
int CheckBeside(const std::string& path, const std::string& service, std::string* text,
                bool* plain = nullptr);

// The same for the side files of the SQLite file at path (the service file
// itself or a file beside service), and its journal's super-journal (10065
// when it names one).
int CheckSideFiles(const std::string& path, const std::string& service, std::string* text,
                   bool* plain = nullptr);

// Both for an SQLite file beside the service (the lock file, the archive):
// CheckBeside for the file itself, then CheckSideFiles for its side files.
int CheckSQLiteFileBeside(const std::string& path, const std::string& service, std::string* text,
                          bool* plain = nullptr);

// CheckBeside for a file about to be opened: when it does not exist and
// create is true it is made now, empty, with the service file's group and
// mode (and its owner when root makes it), so that nobody else can put a
// file of their own under its name first.
int PrepareBeside(const std::string& path, const std::string& service, bool create,
                  std::string* text, bool* plain = nullptr);

// A new empty file beside the service, named stem and a unique suffix, with
// the service file's group and mode (and owner, as far as the user running
// may give it); *made is its name and *id the file. 0, or 10006 and *text
// why it cannot be made.
int MakeBesideFile(const std::string& stem, const std::string& service, std::string* made,
                   FileId* id, std::string* text);

// Whether the name path stands for the file id (not through a link).
bool IsFile(const std::string& path, const FileId& id);

// Puts the file made (by MakeBesideFile as id, written whole) in place of
// the one at path: path's side files, which belonged to the file replaced,
// go first, and a link at path is replaced, not followed. 0 only when
// path then stands for id; 10066 and *text when another file stood at made
// or stands at path, 10006 and *text when the rename fails.
int ReplaceBeside(const std::string& made, const FileId& id, const std::string& path,
                  std::string* text);

// Removes the file made (by MakeBesideFile as id) and the journal SQLite
// left beside it, unless another file stands at the name.
void RemoveMade(const std::string& made, const FileId& id);

// The name SQLite opens a file beside the service by: a URI that the
// engine's file layer reads the service from, whose directory is resolved
// already, so that only a link in the file's own name remains for SQLite
// to refuse, and that gives a new file the service file's mode.
std::string BesideUri(const std::string& path, const std::string& service);

// The URI parameter of BesideUri that names the service.
extern const char kBesideParameter[];

}  // namespace qesdb

#endif  // SERVER_ENGINE_SIDEFILES_H_
