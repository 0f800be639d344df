// Loading and saving a large activity log, against cp of the same file.
// Usage: log_bench [megabytes]   (default 200)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// The replacing save's steps one by one, with the calls ReplaceFile makes for a file that no longer holds
// what was loaded, to show where its time goes. The list is assembled a second time into the buffer the
// first assembly touched: the difference is the cost of a fresh buffer's page faults.
void SaveSteps(const TStringList& log) {
  AnsiString text;
  const double assemble = Time([&] { text = log.Text(); });
  const double again = Time([&] {
    char* out = text.data();
    for (int i = 0; i < log.Count(); ++i) {
      const std::string_view line = log.Line(i);
      std::memcpy(out, line.data(), line.size());
      out += line.size();
      *out++ = '\r';
      *out++ = '\n';
    }
  });
  const int old = open("logscripts.txt", O_WRONLY | O_CLOEXEC);
  int fd = -1;
  const double create =
      Time([&] { fd = open(".logscripts.txt.steps", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
  if (fd < 0 || old < 0) std::exit(1);
  const double write = Time([&] {
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::exit(1);
  });
  const double fsync = Time([&] { ::fsync(fd); });
  close(fd);
  const double rename = Time([] { ::rename(".logscripts.txt.steps", "logscripts.txt"); });
  const double release = Time([&] { close(old); });  // the old file's last reference: its pages and blocks go
  const double folder = Time([] {
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    close(dir);
  });
  std::printf("save, step by step:\n");
  std::printf("  assemble (fresh buffer):    %.3f s\n", assemble);
  std::printf("  assemble (touched buffer):  %.3f s  (page faults: %.3f s)\n", again, assemble - again);
  std::printf("  create temporary file:      %.3f s\n", create);
  std::printf("  write:                      %.3f s\n", write);
  std::printf("  fsync of the new file:      %.3f s\n", fsync);
  std::printf("  rename over the old file:   %.3f s\n", rename);
  std::printf("  close of the old file:      %.3f s\n", release);
  std::printf("  fsync of the folder:        %.3f s\n", folder);
}

// One round's times in seconds.
struct Round {
  double cp = 0, load = 0, save = 0, replace = 0;
};

// One figure over the rounds: its median, then the lowest and highest round.
template <typename Figure>
void PrintFigure(const char* label, int decimals, const char* unit, const std::vector<Round>& rounds,
                 Figure figure) {
  std::vector<double> values;
  for (const Round& r : rounds) values.push_back(figure(r));
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  std::printf("%-29s%.*f%s  [%.*f .. %.*f]\n", label, decimals, median, unit, decimals, values.front(),
              decimals, values.back());
}

}  // namespace

int main(int argc, char** argv) {
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  const auto folder =
      std::filesystem::temp_directory_path() / ("popravki-log-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);

  {
    std::ofstream out("logscripts.txt", std::ios::binary);
    const std::string line =
        "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: /srv/bases/QUENTAB7.GDB\r\n";
    std::string chunk;
    while (chunk.size() < (1 << 20)) chunk += line;
    for (long written = 0; written < megabytes << 20; written += long(chunk.size())) out << chunk;
  }
  const auto fileSize = std::filesystem::file_size("logscripts.txt");
  sync();

  // A shared disk's fsync times move from run to run, so each figure is the median of a few rounds,
  // printed beside their spread.
  constexpr int kRounds = 3;
  std::vector<Round> rounds;
  const long baseline = PeakKilobytes();
  TStringList log;
  for (int r = 0; r < kRounds; ++r) {
    Round round;
    round.cp = Time([] { Copy("logscripts.txt", "copy.txt"); });
    std::filesystem::remove("copy.txt");
    log.Clear();
    round.load = Time([&] { log.LoadFromFile("logscripts.txt"); });
    log.Add("18.12.2026");
    // The usual save: the file holds what was loaded, and the new line is appended.
    round.save = Time([&] { log.SaveToFile("logscripts.txt"); });
    // A file changed since loading (its first byte, by another program) is compared, then replaced whole.
    {
      const int fd = open("logscripts.txt", O_WRONLY | O_CLOEXEC);
      if (fd < 0 || pwrite(fd, "X", 1, 0) != 1) std::exit(1);
      close(fd);
    }
    sync();
    round.replace = Time([&] { log.SaveToFile("logscripts.txt"); });
    rounds.push_back(round);
  }
  const long peak = PeakKilobytes();

  std::printf("activity log: %.1f MB, %d lines; %d rounds, median [lowest .. highest]\n",
              double(fileSize) / (1 << 20), log.Count(), kRounds);
  PrintFigure("cp (with sync):", 3, " s", rounds, [](const Round& r) { return r.cp; });
  PrintFigure("load:", 3, " s", rounds, [](const Round& r) { return r.load; });
  PrintFigure("save (append, with fsync):", 3, " s", rounds, [](const Round& r) { return r.save; });
  PrintFigure("save (replace, with fsync):", 3, " s", rounds, [](const Round& r) { return r.replace; });
  PrintFigure("load+save (append) / cp:", 2, "", rounds,
              [](const Round& r) { return (r.load + r.save) / r.cp; });
  PrintFigure("load+save (replace) / cp:", 2, "", rounds,
              [](const Round& r) { return (r.load + r.replace) / r.cp; });
  std::printf("peak memory above baseline: %.1f MB (%.2f x the file)\n", double(peak - baseline) / 1024,
              double(peak - baseline) * 1024 / double(fileSize));
  SaveSteps(log);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
}
