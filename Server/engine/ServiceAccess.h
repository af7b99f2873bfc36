#ifndef SERVER_ENGINE_SERVICEACCESS_H_
#define SERVER_ENGINE_SERVICEACCESS_H_

// Who may reach a service: those who may write its file. That is its owner,
// the members of its group when the file grants the group write, everyone
// when it grants others write, and root; the user running trusts what it
// made itself. Each of them can change the service directly, so a file of
// theirs beside it (a journal, a log, the lock file) gives nobody more.
//
// And the directory that holds the service: whoever may write in it can
// rename the service's files away and put their own in their place between
// any look by name and the open that follows it. So a service is opened
// only from a directory that nobody but those users may write, or whose
// sticky bit keeps everyone from renaming or removing a file not theirs.

#include <sys/types.h>

#include <string>

namespace qesdb {

// The service file's owner, group and permission bits: what a file beside
// it may grant.
struct ServiceAccess {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
};

// The access of the service file at service; one that does not exist yet is
// the one the user running makes: theirs, readable and writable by them
// only. False when the file cannot be looked at; *exists, when given, says
// whether the file exists.
bool ReadServiceAccess(const std::string& service, ServiceAccess* access, bool* exists = nullptr);

// Whether the user uid may write a service file of access, or is the user
// running. Membership is the user's primary or a supplementary group in the
// account database; a uid without an account is in no group.
bool MayWrite(uid_t uid, const ServiceAccess& access);

// The permission bits a file of group gid beside the service may have: the
// service file's, without the group's when the file's group is another.
mode_t Grants(const ServiceAccess& access, gid_t gid);

// Who the service file lets write it, for a refusal's text.
std::string DescribeAccess(const ServiceAccess& access);

// Whether the user uid is in the group gid, as its primary or a
// supplementary group in the account database.
bool InGroup(uid_t uid, gid_t gid);

// The names of a user and a group in the account database, for a text that
// says what to run; the number when there is none.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

// 0 when the directory that holds the service file at service, after links
// (both where its name stands and where the file itself is), may hold it as
// above; else 10066 and *text names the directory and what to change. A
// service file that does not exist yet is judged as the user running makes
// it. Nothing is made or changed.
int CheckServiceDirectory(const std::string& service, std::string* text);

// 0 when the name path breaks no rule of a shared directory
// (Platform/file_name.h): in a sticky directory every user may write, a file
// or a link there of a user other than the one running and the directory's
// owner, which anyone may have put there, is not opened; else 10066 and
// *text says which and why. Every name of the engine is judged so.
int CheckSharedDirectoryName(const std::string& path, std::string* text);

// The directory part of path: "." when it has none.
std::string DirectoryOf(const std::string& path);

// The path with its directories resolved, and with whole its own name too;
// as it is when they cannot be.
std::string ResolvedPath(const std::string& path, bool whole);

}  // namespace qesdb

#endif  // SERVER_ENGINE_SERVICEACCESS_H_
