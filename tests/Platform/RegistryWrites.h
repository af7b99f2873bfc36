#ifndef TESTS_PLATFORM_REGISTRYWRITES_H_
#define TESTS_PLATFORM_REGISTRYWRITES_H_

// The five calls that write the registry, each through a handle of
// software\shared of a registry that holds kRegistrySeed, for the cases
// that run every write of the registry: what they give, and whether a call
// can write a registry that does not exist yet.

#include <string>

#include "Platform/registry.h"

const char kRegistrySeed[] =
    "REGEDIT4\n"
    "[HKEY_LOCAL_MACHINE\\software\\shared]\n\"a\"=\"1\"\n\"b\"=\"2\"\n"
    "[HKEY_LOCAL_MACHINE\\software\\shared\\x]\n\"v\"=\"x\"\n"
    "[HKEY_LOCAL_MACHINE\\software\\shared\\y]\n\"v\"=\"y\"\n";

struct RegistryWriteCall {
  const char* what;
  LSTATUS (*call)(HKEY shared);
  bool makesTheKey;  // also writes a registry without software\shared
};

inline HKEY OpenSharedKey() {
  HKEY k = nullptr;
  return RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\shared", 0, KEY_ALL_ACCESS, &k) == 0
             ? k
             : nullptr;
}

const RegistryWriteCall kRegistryWriteCalls[] = {
    {"RegCreateKeyExA",
     [](HKEY) {
       HKEY k = nullptr;
       LSTATUS rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\shared\\new", 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &k, nullptr);
       if (rc == 0) RegCloseKey(k);
       return rc;
     },
     true},
    {"RegSetValueExA",
     [](HKEY shared) {
       return RegSetValueExA(shared, "c", 0, REG_SZ, reinterpret_cast<const BYTE*>("3"), 2);
     },
     false},
    {"RegSetKeyValuesA",
     [](HKEY) {
       const RegValueSet value = {"c", REG_SZ, reinterpret_cast<const BYTE*>("3"), 2};
       return RegSetKeyValuesA(HKEY_LOCAL_MACHINE, "software\\shared", &value, 1);
     },
     true},
    {"RegDeleteValueA", [](HKEY shared) { return RegDeleteValueA(shared, "a"); }, false},
    {"RegDeleteKeyA", [](HKEY shared) { return RegDeleteKeyA(shared, "x"); }, false},
};

// The call on the registry that QE_REGISTRY names: its code, or the code
// of opening software\shared where the call needs it.
inline LSTATUS RunRegistryWrite(const RegistryWriteCall& c) {
  if (c.makesTheKey) return c.call(nullptr);
  HKEY shared = nullptr;
  const LSTATUS opened =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\shared", 0, KEY_ALL_ACCESS, &shared);
  if (opened != 0) return opened;
  const LSTATUS rc = c.call(shared);
  RegCloseKey(shared);
  return rc;
}

#endif  // TESTS_PLATFORM_REGISTRYWRITES_H_
