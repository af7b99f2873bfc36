#ifndef SERVER_ENGINE_FILELAYER_H_
#define SERVER_ENGINE_FILELAYER_H_

// The engine's own SQLite file system, over the process's default one and
// registered under a name of its own: only the engine's connections use it,
// and a host program's own connections keep what SQLite gives them.
//
// Every file SQLite opens for an engine connection by name (the database,
// its rollback journal and its write-ahead log, and with the log its index)
// is judged as SideFiles.h says before SQLite reads it, also one that came
// after the engine's own look at the open: a database opened by BesideUri
// against its service file, every other database's side files against the
// database itself, and by the rule of shared directories that every name of
// the program keeps (CheckSharedDirectoryName, ServiceAccess.h). A
// super-journal is never opened, and nothing is deleted but a database's own
// journal and log.

#include <string>

namespace qesdb {

// The name to open the engine's connections with; the file system is
// registered on the first call.
const char* EngineVfs();

// Why the file system last refused to open a file on this thread: code 0
// when the last open it was asked for was not refused.
struct FileRefusal {
  int code = 0;
  std::string text;
};
FileRefusal& LastFileRefusal();

}  // namespace qesdb

#endif  // SERVER_ENGINE_FILELAYER_H_
