#ifndef SERVER_ENGINE_SIDEFILES_H_
#define SERVER_ENGINE_SIDEFILES_H_

// SQLite keeps side files beside a database file: its write-ahead log
// (-wal), the log's index (-shm) and a rollback journal (-journal). What
// they hold is taken on trust at the first read: a hot journal is played
// back, and one that names a super-journal makes SQLite delete that file,
// wherever it is. The engine makes neither links nor super-journals, so a
// side file like that was planted, and the database file is not opened.

#include <string>

namespace qesdb {

// 0 when the side files of the database file at path may be opened with it;
// else the code of the client library's range, and *text says which file
// is refused and why. Nothing is changed either way.
int CheckSideFiles(const std::string& path, std::string* text);

// Makes the process's default SQLite file system one that deletes no file
// but a database's own journal and log: a super-journal named in a planted
// journal is never opened or deleted, even when the journal came after
// CheckSideFiles. Installed once; later calls do nothing.
void InstallDeleteGuard();

}  // namespace qesdb

#endif  // SERVER_ENGINE_SIDEFILES_H_
