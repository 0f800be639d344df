// Loading and saving a large activity log, against cp of the same file.
// Usage: log_bench [megabytes]   (default 200)
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "classlib/StringList.h"

extern char** environ;

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

template <typename F>
double Time(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return Seconds(std::chrono::steady_clock::now() - start);
}

void Copy(const std::string& from, const std::string& to) {
  pid_t pid;
  const char* argv[] = {"cp", from.c_str(), to.c_str(), nullptr};
  if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::exit(1);
  int status;
  waitpid(pid, &status, 0);
  // cp does not flush to disk; neither is its time counted for it here, so sync before and after.
  sync();
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  const auto folder = std::filesystem::temp_directory_path() / ("popravki-log-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);

  {
    std::ofstream out("logscripts.txt", std::ios::binary);
    const std::string line = "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: /srv/bases/QUENTAB7.GDB\r\n";
    std::string chunk;
    while (chunk.size() < (1 << 20)) chunk += line;
    for (long written = 0; written < megabytes << 20; written += long(chunk.size())) out << chunk;
  }
  const auto fileSize = std::filesystem::file_size("logscripts.txt");
  sync();

  const double cpSeconds = Time([] { Copy("logscripts.txt", "copy.txt"); });
  std::filesystem::remove("copy.txt");

  const long baseline = PeakKilobytes();
  TStringList log;
  const double loadSeconds = Time([&] { log.LoadFromFile("logscripts.txt"); });
  log.Add("18.12.2026");
  const double saveSeconds = Time([&] { log.SaveToFile("logscripts.txt"); });
  const long peak = PeakKilobytes();

  std::printf("activity log: %.1f MB, %d lines\n", double(fileSize) / (1 << 20), log.Count());
  std::printf("cp (with sync):     %.3f s\n", cpSeconds);
  std::printf("load:               %.3f s\n", loadSeconds);
  std::printf("save (with fsync):  %.3f s\n", saveSeconds);
  std::printf("load+save / cp:     %.2f\n", (loadSeconds + saveSeconds) / cpSeconds);
  std::printf("peak memory above baseline: %.1f MB (%.2f x the file)\n", double(peak - baseline) / 1024,
              double(peak - baseline) * 1024 / double(fileSize));
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
}
