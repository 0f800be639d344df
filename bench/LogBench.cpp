// Start and close of the program with a large activity log against an empty one: neither reads nor
// writes the old lines, so neither should depend on the log's size, in time or in memory.
// Usage: log_bench [megabytes] [rounds]   (default 200 MB, 5 rounds)
//
// Each start is a child process of this bench running the program's own start-up (RunProgram) on Qt's
// offscreen platform. "start to window" runs from just before the child is spawned to the moment its
// window is first exposed; "close to exit" from the close of the window to the child's end. Peak memory
// is the child's maximum resident set.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Program.h"
#include "classlib/StandardError.h"
#include "classlib/gui/Application.h"
#include "ui/mdMain.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The child: the program's start, a byte on `report` once the window is exposed, then a close of the
// window when a byte comes on `command`.
int Child(int argc, char** argv, int report, int command) {
  standard_error::TakeQtMessages();
  TApplication application(argc, argv);
  struct ExposeWatch : QObject {
    int report;
    bool told = false;
    bool eventFilter(QObject* object, QEvent* event) override {
      if (!told && event->type() == QEvent::Expose && qobject_cast<QWindow*>(object) &&
          static_cast<QWindow*>(object)->isExposed()) {
        told = true;
        [[maybe_unused]] const ssize_t n = ::write(report, "w", 1);
      }
      return false;
    }
  } watch;
  watch.report = report;
  application.installEventFilter(&watch);
  QSocketNotifier closer(command, QSocketNotifier::Read);
  QObject::connect(&closer, &QSocketNotifier::activated, [&] {
    char byte;
    [[maybe_unused]] const ssize_t n = ::read(command, &byte, 1);
    closer.setEnabled(false);
    if (Form1) Form1->close();
  });
  return RunProgram(application);
}

struct Figures {
  double start = 0, close = 0;  // milliseconds
  long peakKilobytes = 0;
};

Figures RunOnce(const char* self) {
  int report[2], command[2];
  if (::pipe(report) != 0 || ::pipe(command) != 0) std::exit(1);
  const std::string reportFd = std::to_string(report[1]), commandFd = std::to_string(command[0]);
  const char* argv[] = {self, "--child", reportFd.c_str(), commandFd.c_str(), nullptr};
  Figures f;
  const Clock::time_point spawned = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, self, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::exit(1);
  ::close(report[1]);
  ::close(command[0]);
  char byte;
  if (::read(report[0], &byte, 1) != 1) {
    std::fprintf(stderr, "the window never showed\n");
    std::exit(1);
  }
  f.start = Milliseconds(Clock::now() - spawned);
  const Clock::time_point closed = Clock::now();
  if (::write(command[1], "c", 1) != 1) std::exit(1);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  f.close = Milliseconds(Clock::now() - closed);
  f.peakKilobytes = usage.ru_maxrss;
  ::close(report[0]);
  ::close(command[1]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the program ended with status %d\n", status);
    std::exit(1);
  }
  return f;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
  double start, close, peakMegabytes;
};

Summary Measure(const char* self, int rounds) {
  std::vector<double> starts, closes, peaks;
  for (int r = 0; r < rounds; ++r) {
    const Figures f = RunOnce(self);
    starts.push_back(f.start);
    closes.push_back(f.close);
    peaks.push_back(double(f.peakKilobytes) / 1024);
  }
  return {Median(starts), Median(closes), *std::max_element(peaks.begin(), peaks.end())};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") {
    int childArgc = 1;
    return Child(childArgc, argv, std::atoi(argv[2]), std::atoi(argv[3]));
  }
  const long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string self = std::filesystem::canonical("/proc/self/exe");
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const auto folder =
      std::filesystem::temp_directory_path() / ("popravki-log-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);

  std::ofstream("logscripts.txt", std::ios::binary);
  const Summary empty = Measure(self.c_str(), rounds);
  {
    std::ofstream out("logscripts.txt", std::ios::binary);
    const std::string line =
        "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: /srv/bases/QUENTAB7.GDB\r\n";
    std::string chunk;
    while (chunk.size() < (1 << 20)) chunk += line;
    for (long written = 0; written < megabytes << 20; written += long(chunk.size())) out << chunk;
  }
  const auto size = std::filesystem::file_size("logscripts.txt");
  ::sync();
  const Summary large = Measure(self.c_str(), rounds);

  std::printf("start to window and close to exit, median of %d rounds; peak memory, highest round\n", rounds);
  std::printf("%-22s %12s %12s %12s\n", "log", "start (ms)", "close (ms)", "peak (MB)");
  std::printf("%-22s %12.1f %12.1f %12.1f\n", "empty", empty.start, empty.close, empty.peakMegabytes);
  char label[64];
  std::snprintf(label, sizeof label, "%.1f MB", double(size) / (1 << 20));
  std::printf("%-22s %12.1f %12.1f %12.1f\n", label, large.start, large.close, large.peakMegabytes);
  std::printf("%-22s %12.2f %12.2f %12.2f\n", "ratio large / empty", large.start / empty.start,
              large.close / empty.close, large.peakMegabytes / empty.peakMegabytes);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
}
