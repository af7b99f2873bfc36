#ifndef SERVER_ENGINE_SIDEFILES_H_
#define SERVER_ENGINE_SIDEFILES_H_

// The files the engine opens beside a service file: SQLite's write-ahead
// log (-wal), the log's index (-shm) and rollback journal (-journal) of the
// service, the lock file and the archive, and theirs. They belong to the
// service: whoever may write in its directory, but not the service file,
// must not feed the engine a journal to play back, read the run's pages
// from a log of their own, or make the engine write through a link. So a
// file beside a service is never a link (neither symbolic nor a second
// name of a file elsewhere); one that exists belongs to the service file's
// owner, to root or to the user running, and is narrowed to grant nobody
// more than the service file does; a new one gets the service file's owner
// and mode.
//
// A journal that names a super-journal is refused as well: SQLite would
// delete that file, wherever it is, and the engine never makes one.

#include <string>

namespace qesdb {

// 0 when the file at path, beside the service file service, may be opened
// (it need not exist); else 10066 and *text says which file is refused and
// why. A file that passes and grants more than the service file is
// narrowed; nothing is changed of one that is refused.
int CheckBeside(const std::string& path, const std::string& service, std::string* text);

// The same for the side files of the SQLite file at path (the service file
// itself or a file beside service), and its journal's super-journal (10065
// when it names one).
int CheckSideFiles(const std::string& path, const std::string& service, std::string* text);

// Both for an SQLite file beside the service (the lock file, the archive):
// CheckBeside for the file itself, then CheckSideFiles for its side files.
int CheckSQLiteFileBeside(const std::string& path, const std::string& service, std::string* text);

// CheckBeside for a file about to be opened: when it does not exist and
// create is true it is made now, empty, with the service file's owner (as
// far as the user running may give it) and mode, so that nobody else can
// put a file of their own under its name first.
int PrepareBeside(const std::string& path, const std::string& service, bool create,
                  std::string* text);

// A new empty file beside the service, named stem and a unique suffix, with
// the service file's owner and mode; *made is its name. 0, or 10006 and
// *text why it cannot be made.
int MakeBesideFile(const std::string& stem, const std::string& service, std::string* made,
                   std::string* text);

// Puts the file made (by MakeBesideFile, written whole) in place of the one
// at path: path's side files, which belonged to the file replaced, go
// first, and a link at path is replaced, not followed. 0, or 10006 and
// *text why not.
int ReplaceBeside(const std::string& made, const std::string& path, std::string* text);

// The name SQLite opens a file beside the service by: a URI that the
// engine's file layer reads the service from, whose directory is resolved
// already, so that only a link in the file's own name remains for SQLite
// to refuse, and that gives a new file the service file's mode.
std::string BesideUri(const std::string& path, const std::string& service);

// The URI parameter of BesideUri that names the service.
extern const char kBesideParameter[];

}  // namespace qesdb

#endif  // SERVER_ENGINE_SIDEFILES_H_
