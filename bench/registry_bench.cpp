// registry_bench: what the registry file costs a run as it grows.
//
//   registry_bench [--in-place] [N ...]      (default: 10000 40000 200000)
//
// For each N it writes a registry of N connections (the keys below
// software\qedbclients, three values each) in a temporary directory and
// measures, each in a fresh child process so that nothing is cached:
// - a run's read: the connection key opened and its values read, as a
//   login loads its settings, and every connection listed, as a login lists
//   them (the file is parsed once here);
// - a write: one value set in the large registry (parsed again, written
//   whole and renamed over the old file; with --in-place the file has a
//   second name, so that it is written where it stands, as a member of its
//   group who does not own it writes it).
// Then the same for one key holding N/2 values and for one value of N * 256
// bytes written as hex, the shapes a file also grows into. It prints the
// file's size, each time, the time per 1000 keys (flat when the cost grows
// linearly) and the child's peak memory against the file's size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/registry.h"

namespace {

const char kParent[] = "software\\qedbclients";

void Die(const std::string& what) {
  fprintf(stderr, "registry_bench: %s\n", what.c_str());
  exit(1);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Numbered(const char* prefix, long i) {
  char buf[32];
  snprintf(buf, sizeof buf, "%s%06ld", prefix, i);
  return buf;
}

const char kHeader[] = "Windows Registry Editor Version 5.00\n\n";

// n connections of three values, as qedb connection writes them.
std::string ManyKeys(long n) {
  std::string out = kHeader;
  out += "[HKEY_LOCAL_MACHINE\\software\\qedbclients]\n\n";
  for (long i = 0; i < n; ++i) {
    out += "[HKEY_LOCAL_MACHINE\\software\\qedbclients\\" + Numbered("CONN", i) + "]\n";
    out += "\"server\"=\"srv/" + Numbered("s", i % 97) + "\"\n";
    out += "\"service\"=\"" + Numbered("SVC", i) + "\"\n";
    out += "\"timeout\"=dword:0000001e\n\n";
  }
  return out;
}

// One connection that also holds n values of its own.
std::string ManyValues(long n) {
  std::string out = kHeader;
  out += "[HKEY_LOCAL_MACHINE\\software\\qedbclients\\" + Numbered("CONN", 0) + "]\n";
  out += "\"server\"=\"srv\"\n\"service\"=\"SVC\"\n";
  for (long i = 0; i < n; ++i)
    out += "\"" + Numbered("value", i) + "\"=\"" + Numbered("", i) + "\"\n";
  return out + "\n";
}

// One connection with one binary value of size bytes, in lines of 25 bytes.
std::string BigValue(long size) {
  std::string out = kHeader;
  out += "[HKEY_LOCAL_MACHINE\\software\\qedbclients\\" + Numbered("CONN", 0) + "]\n";
  out += "\"server\"=\"srv\"\n\"service\"=\"SVC\"\n\"blob\"=hex:";
  static const char digits[] = "0123456789abcdef";
  for (long i = 0; i < size; ++i) {
    unsigned byte = unsigned(i * 7) & 0xFF;
    out += digits[byte >> 4];
    out += digits[byte & 15];
    if (i + 1 < size) out += (i % 25 == 24) ? ",\\\n  " : ",";
  }
  return out + "\n\n";
}

// A run's reads: its connection's settings, then the list of connections.
// Returns how many connections were listed.
long ReadAsARun(const std::string& connection) {
  HKEY key = nullptr;
  std::string path = std::string(kParent) + "\\" + connection;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0)
    Die("cannot open " + path);
  for (const char* name :
       {"service", "server", "defaultuser", "openmode", "useblob", "timeout", "enableevents",
        "uselock", "regdbpages", "regowlpages", "clientmodulename"}) {
    BYTE buf[260];
    DWORD size = sizeof buf;
    RegQueryValueExA(key, name, nullptr, nullptr, buf, &size);
  }
  RegCloseKey(key);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kParent, 0, KEY_READ, &key) != 0) Die("cannot list");
  long listed = 0;
  char name[260];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    ++listed;
  }
  RegCloseKey(key);
  return listed;
}

void WriteOne(const std::string& connection) {
  HKEY key = nullptr;
  std::string path = std::string(kParent) + "\\" + connection;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                      nullptr) != 0)
    Die("cannot create " + path);
  DWORD timeout = 45;
  if (RegSetValueExA(key, "timeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timeout), 4) != 0)
    Die("cannot write " + path);
  RegCloseKey(key);
}

struct Measure {
  double seconds = 0;
  double peakMb = 0;
};

// Runs op in a child process; its time and the child's peak memory.
template <typename Op>
Measure InChild(Op op) {
  int fds[2];
  if (pipe(fds) != 0) Die("no pipe");
  pid_t pid = fork();
  if (pid < 0) Die("no child");
  if (pid == 0) {
    close(fds[0]);
    auto start = std::chrono::steady_clock::now();
    op();
    double s = Seconds(start);
    _exit(write(fds[1], &s, sizeof s) == sizeof s ? 0 : 1);
  }
  close(fds[1]);
  Measure m;
  if (read(fds[0], &m.seconds, sizeof m.seconds) != sizeof m.seconds) Die("the child failed");
  close(fds[0]);
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    Die("the child failed");
  m.peakMb = double(usage.ru_maxrss) / 1024.0;
  return m;
}

// The text is released before the children start, so that their peak
// memory is their own.
bool g_inPlace = false;

void Row(const char* shape, long n, long keys, const std::string& file, std::string text,
         const std::string& connection, long expectListed) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
  }
  const std::string second = file + ".second";
  unlink(second.c_str());
  if (g_inPlace && link(file.c_str(), second.c_str()) != 0) Die("no second name");
  double mb = double(text.size()) / (1024.0 * 1024.0);
  std::string().swap(text);
  Measure idle = InChild([] {});
  Measure read = InChild([&] {
    if (ReadAsARun(connection) != expectListed) Die("the list is wrong");
  });
  Measure write = InChild([&] { WriteOne(connection); });
  double per = keys > 0 ? 1000.0 / double(keys) : 0;
  printf("%-10s %8ld %8.1f %9.3f %9.4f %9.3f %9.4f %8.1f %6.1f\n", shape, n, mb, read.seconds,
         read.seconds * per, write.seconds, write.seconds * per, read.peakMb - idle.peakMb,
         mb > 0 ? (read.peakMb - idle.peakMb) / mb : 0);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--in-place") == 0) {
      g_inPlace = true;
      continue;
    }
    long n = atol(argv[i]);
    if (n <= 0) Die(std::string("bad size '") + argv[i] + "'");
    sizes.push_back(n);
  }
  if (sizes.empty()) sizes = {10000, 40000, 200000};

  char dir[] = "/tmp/registry_benchXXXXXX";
  if (!mkdtemp(dir)) Die("no temporary directory");
  std::string file = std::string(dir) + "/registry.reg";
  setenv("QE_REGISTRY", file.c_str(), 1);

  printf("%-10s %8s %8s %9s %9s %9s %9s %8s %6s\n", "shape", "N", "file MB", "read s", "s/1000",
         "write s", "s/1000", "peak MB", "x file");
  printf(
      "(s/1000: seconds per 1000 keys, values or 256-byte blocks; peak MB: the child's\n"
      " peak memory above an idle child's)\n");
  for (long n : sizes) Row("keys", n, n, file, ManyKeys(n), Numbered("CONN", n / 2), n);
  for (long n : sizes) Row("values", n / 2, n / 2, file, ManyValues(n / 2), Numbered("CONN", 0), 1);
  for (long n : sizes)
    Row("hex bytes", n * 256, n, file, BigValue(n * 256), Numbered("CONN", 0), 1);
  unlink(file.c_str());
  unlink((file + ".second").c_str());
  rmdir(dir);
  return 0;
}
