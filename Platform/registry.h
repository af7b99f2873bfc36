#ifndef PLATFORM_REGISTRY_H_
#define PLATFORM_REGISTRY_H_

// The registry, kept in one text file in the .reg export format so that a
// connection exported on Windows can be used as it is.
//
// Decisions a Linux user of the tool would expect:
// - The file is $QE_REGISTRY, else /etc/qe/registry.reg. A missing file is an
//   empty registry; the first write creates it (its directory must exist).
// - Read: "REGEDIT4" or "Windows Registry Editor Version 5.00" files in UTF-8
//   (with or without a byte-order mark), UTF-16LE with its mark (what the
//   Windows editor exports), or CP1250; CRLF or LF. Text that is UTF-8
//   throughout is UTF-8, any other CP1250, with or without the UTF-8 mark
//   before it. A value line ending in "\" goes on in the next line; a
//   comment or a key's line never does, but the lines after a comment
//   ending in "\" that hold nothing but hex data (blanks, then hex pairs)
//   are the rest of a value commented out by hand and go with it. "[-key]"
//   and "name"=- lines delete, as an import would. Names and string values
//   reach the program as CP1250.
// - Written: the header and the UTF-8 mark the file had (new files: version
//   5.00, no mark), UTF-8 unless the file was CP1250, LF line ends. CP1250
//   text whose bytes would form UTF-8 by chance is written as UTF-8, so that
//   a file reads the same before and after a write. Comment lines are not
//   kept, nor the lines of keys that hold no values but have subkeys: those
//   are implied by their first subkey's line, in the same place.
// - A file that cannot be parsed is never rewritten: every call reports
//   ERROR_BADDB until it is mended by hand.
// - Writes lock the file as every whole-file write does
//   (Platform/file_replace.h: its flock and its write lock of the whole
//   file), so that concurrent writers never lose an update and never write a
//   file that has lost its name, and write it whole: a write succeeds exactly where the
//   system lets this user write the file (or, for a missing one, make it in
//   its directory), and the file keeps its owner, its group, its mode and
//   every name it has. Where the writer may make the file's exact twin (root
//   or the file's owner, who may give it its group, in a directory the
//   writer may write, a file of one name), a temporary beside it is renamed
//   over it; otherwise (a member of the group who does not own it, an owner
//   outside the file's group, a directory only root may write, a file of two
//   names) the file is written where it stands. A write that fails (a full
//   disk) leaves the file as it was (in place, where its file system
//   reserves the room first, as most do); a missing one stays missing.
// - Readers take the shared form of the write lock while they read, so they
//   wait for a write and see the old document or the new one. A write
//   stopped by a signal that can be held leaves the old or the new document.
//   SIGKILL or a crash inside a write in place, which lasts one write of the
//   whole text, can leave the new text's start over the old one, followed by
//   the rest of the old (a crash before the sync: any mix of old and new
//   blocks); such a file reads as damaged or as a mix of the two, and a
//   write through a twin never leaves one.
// - No call waits without end for a lock another process holds (one who
//   may only read the file may hold one too): past SetRegistryLockWait's
//   time it refuses with ERROR_SHARING_VIOLATION and changes nothing.
// - The registry name is opened as every name is (Platform/file_name.h), by
//   reads and writes alike: a symbolic link is followed (through a chain of
//   them, a relative one from its own directory) to the file it leads to,
//   which is locked and written in its own directory, so the link stays a
//   link; a link that leads nowhere yet makes the file it names. In a sticky
//   directory every user may write (as /tmp), a link or a file of a user
//   other than the caller and the directory's owner is refused with
//   ERROR_ACCESS_DENIED before anything changes, whatever the machine's own
//   guards say, at any hop, also one put in the file's place as the write
//   begins. A name that is not a regular file (a FIFO, a device, a socket)
//   is refused at once with ERROR_BAD_FILE_TYPE by every call, never waited
//   on; a directory with ERROR_ACCESS_DENIED.
// - The temporary is ".NAME.TAG.tmp~" beside the registry file NAME (see
//   Platform/file_replace.h), and its writer holds its lock while it lives.
//   SIGINT or SIGTERM that ends the process during a write (the program
//   does not handle it), at any point, removes it, and the registry file
//   the write made to hold its lock; the next write removes those whose
//   lock it can take: their writers ended (killed outright, or ended by a
//   handler of their own), whichever process namespace they ran in. One the
//   process may not open cannot be told from a live writer's and stays. The
//   signals wait only for the few steps that make, rename or remove a file
//   and for a write in place, never while the write waits for another
//   writer's lock, so they end a waiting write at once. The empty file made
//   for the lock of a missing registry is the other writer's to replace
//   once that writer found it first: a process ended while it waits for
//   that writer leaves it, and should that writer fail too, the registry
//   stays an empty file, which reads as a missing one.
// - The file is parsed once and again only when the path names another
//   version of it (device, inode, size or write time differ). A write
//   through a twin always makes another version, and a write in place moves
//   the write time on; an editor that rewrites the file in place to the
//   same size within one tick of the file system's clock goes unseen until
//   the next change. The tool and the client library each keep their own
//   copy of this layer, so a run parses the file once in each. A parse or
//   a rewrite costs time linear in the file's size and memory a small
//   multiple of it, however many keys or values a key holds.
// - Key and value names compare ignoring the case of a-z; subkeys enumerate
//   in file order. A key named in the file implies its parents. Keys lie at
//   most 512 levels below their root, as on Windows: a file with a deeper
//   one cannot be parsed, and creating one is ERROR_INVALID_PARAMETER.
// - Values are kept as byte images with their type: "text" is REG_SZ with
//   its NUL, dword: is 4 little-endian bytes, hex: is REG_BINARY and hex(n):
//   type n. A REG_SZ image that does not end in exactly one NUL is written as
//   hex(1): so that its bytes survive.
// - A handle names its key by path: a key deleted under an open handle gives
//   ERROR_KEY_DELETED; the access mask is checked for query, set and
//   enumeration as Windows does.
// Every call returns its Windows error code (0 on success) and also sets the
// emulated last error on failure.

#include <cstdint>
#include <string>

#include "Platform/wintypes.h"

struct QesOpaqueRegKey;
typedef QesOpaqueRegKey* HKEY;
typedef LONG LSTATUS;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(uintptr_t(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(uintptr_t(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(uintptr_t(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(uintptr_t(0x80000003u)))
#define HKEY_CURRENT_CONFIG (reinterpret_cast<HKEY>(uintptr_t(0x80000005u)))

enum : DWORD {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
  REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6,
  REG_MULTI_SZ = 7,
  REG_QWORD = 11,
};

enum : DWORD {
  KEY_QUERY_VALUE = 0x0001,
  KEY_SET_VALUE = 0x0002,
  KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008,
  KEY_NOTIFY = 0x0010,
  KEY_READ = 0x20019,
  KEY_WRITE = 0x20006,
  KEY_ALL_ACCESS = 0xF003F,
};

enum : DWORD {
  REG_OPTION_NON_VOLATILE = 0,
  REG_CREATED_NEW_KEY = 1,
  REG_OPENED_EXISTING_KEY = 2,
};

enum : DWORD {
  ERROR_BADDB = 1009,
  ERROR_KEY_DELETED = 1018,
};

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options,
                        REGSAM access, void* security, HKEY* result, DWORD* disposition);
LSTATUS RegCloseKey(HKEY key);

// data null with size given: the size needed; a buffer too small:
// ERROR_MORE_DATA with the size needed. A null or empty name is the default value.
LSTATUS RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegSetValueExA(HKEY key, const char* valueName, DWORD reserved, DWORD type,
                       const BYTE* data, DWORD size);
LSTATUS RegDeleteValueA(HKEY key, const char* valueName);

// One value for RegSetKeyValuesA, as RegSetValueExA takes it.
struct RegValueSet {
  const char* name;
  DWORD type;
  const BYTE* data;
  DWORD size;
};

// Not a Windows call: creates subKey below key when it is missing and sets
// every value in it with one write of the file, so that either all of it
// lands or the registry stays as it was (a failed write never leaves half
// a connection's settings). Values are checked and stored as
// RegSetValueExA does; without subKey, key needs KEY_SET_VALUE.
LSTATUS RegSetKeyValuesA(HKEY key, const char* subKey, const RegValueSet* values, DWORD count);

// Refused with ERROR_ACCESS_DENIED while the key has subkeys, as on Windows.
LSTATUS RegDeleteKeyA(HKEY key, const char* subKey);

// nameSize goes in as the buffer's size and comes back as the name's length
// without its NUL; past the last subkey: ERROR_NO_MORE_ITEMS.
LSTATUS RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                      char* keyClass, DWORD* classSize, void* lastWriteTime);

// Not a Windows call: the file that holds the registry, $QE_REGISTRY or else
// /etc/qe/registry.reg, for words that name it.
std::string RegistryPath();

// Tests only: how many times this process has parsed the registry file.
uint64_t RegistryParseCount();

// Not a Windows call: how long a call waits for the locks another process
// holds on the registry file (a write for another writer's, a read for a
// write in place) before it refuses with ERROR_SHARING_VIOLATION, changing
// nothing: 30 seconds, a connection's timeout when it gives none, unless set.
void SetRegistryLockWait(unsigned milliseconds);

// Tests only: hook runs in each write once it holds the registry file's
// lock, before it reads the file; null for none.
void SetRegistryLockHook(void (*hook)());

// Tests only: hook runs in each write once its temporary file holds the
// whole new text, before it takes the registry's place (or, written in
// place, once it holds the file's write lock, before the write); null for
// none.
void SetRegistryWriteHook(void (*hook)());

#endif  // PLATFORM_REGISTRY_H_
