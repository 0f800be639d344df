// The script runner against the floor of its design and against isql-fb, on embedded databases.
//
// For each forced-writes setting, the same script of single-row INSERT lines is run
//   (a) by the real window's ExecuteScript, painting for real on Qt's offscreen platform at display rate
//       while the statements run on their own thread, and once more through a presenter of our own that
//       times the window thread's work and records what the counter label painted when;
//   (b) by a bare loop over the client API doing per line what the database layer does: a transaction
//       with the same parameters, the statement's text executed at once in dialect 3, commit;
//   (c) by isql-fb -i with a COMMIT after every statement.
// Both (a) and (b) attach with the engine's background garbage collector off (GCPolicy = cooperative), as
// the database layer does for a file of this machine.
// Before all that it measures the peak memory of loading a large script the way the runner loads it.
//
// Usage: runner_bench [--lines N] [--lines-on N] [--repeat R] [--forced-writes off|on|both] [--big-lines M]
//                     [--million]
//   --lines N          lines of the compared script (default 20000)
//   --repeat R         rounds with forced writes off, the median shown (default 3); with them on, one
//                      round, as a round then takes half a minute
//   --lines-on N       lines with forced writes on (default 5000: every commit then waits for the disk,
//                      and on a shared disk a round of 20000 can take minutes)
//   --forced-writes    which settings to measure (default both)
//   --big-lines M      lines of the large script for the memory figure (default 1000000)
//   --million          also run the large script through ExecuteScript, forced writes off
// Figures only; nothing here passes or fails.
#include <fcntl.h>
#include <firebird/Interface.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FirebirdApi.h"
#include "FirebirdDatabase.h"
#include "classlib/Dialogs.h"
#include "classlib/StringList.h"
#include "classlib/gui/Application.h"
#include "classlib/gui/Views.h"
#include "script/ExecuteScript.h"
#include "texts/SystemTexts.h"
#include "ui/WindowRunPresenter.h"
#include "ui/mdMain.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The window's presenter, with the time its paints and frames take on the window's thread, and what the
// counter label's view really painted when.
struct TimedPresenter : WindowRunPresenter, QObject {
  TimedPresenter(const TLabel& labelModel, QWidget* labelView) : model(labelModel), label(labelView) {
    label->installEventFilter(this);
  }
  ~TimedPresenter() override { label->removeEventFilter(this); }

  void Paint() override {
    const auto t0 = Clock::now();
    WindowRunPresenter::Paint();
    painting += Clock::now() - t0;
    ++updates;
  }
  void WaitUntil(work::Ticket& ticket, GraceWatch& watch, const std::function<void()>& frame) override {
    WindowRunPresenter::WaitUntil(ticket, watch, [&] {
      const auto t0 = Clock::now();
      frame();
      const auto t1 = Clock::now();
      framing += t1 - t0;
      // What the model shows once the frame has caught up with the statement thread.
      frames.push_back({t1, CountIn(QString::fromLatin1(model.Caption()))});
    });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      paints.push_back({Clock::now(), CountIn(watched->property("text").toString())});
    return false;
  }
  // The statement count a counter text shows: "обработано 3 из 12" gives 3.
  static int CountIn(const QString& text) { return text.section(' ', 1, 1).toInt(); }

  // The share of [start, end] in which the screen may have shown a stale count for more than `limit`.
  // A statement that the model shows at frame k ended after frame k-1 at the earliest; the screen shows
  // it from the first paint of that count on. Counting from frame k-1 makes this an upper bound.
  double StaleShare(Clock::time_point start, Clock::time_point end, Clock::duration limit) const {
    Clock::duration stale{};
    Clock::time_point previous = start;
    int shown = 0;
    std::size_t p = 0;
    for (const Mark& f : frames) {
      if (f.count > shown) {
        while (p < paints.size() && (paints[p].at < f.at || paints[p].count < f.count)) ++p;
        const Clock::time_point seen = p < paints.size() ? paints[p].at : end;
        if (seen - previous > limit) stale += seen - previous - limit;
        shown = f.count;
      }
      previous = f.at;
    }
    return std::chrono::duration<double>(stale) / std::chrono::duration<double>(end - start);
  }

  struct Mark {
    Clock::time_point at;
    int count;
  };
  const TLabel& model;
  QWidget* label;
  Clock::duration painting{}, framing{};
  int updates = 0;
  std::vector<Mark> frames, paints;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// ---- memory -------------------------------------------------------------------------------------------

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM").
long StatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Sets the high-water mark back to the current RSS, so that a peak belongs to one measurement only and not
// to whatever ran before it. Linux has this since 4.0.
bool ResetPeak() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool ok = write(fd, "5", 1) == 1;
  close(fd);
  return ok;
}

// ---- child processes ----------------------------------------------------------------------------------

// Runs a program found on PATH, no shell, standard output and error to the given files. Returns its exit
// status, or -1 when it could not be started or did not exit normally.
int Run(const std::vector<std::string>& args, const std::string& out = "/dev/null",
        const std::string& err = "/dev/null") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the client API, directly -------------------------------------------------------------------------

using namespace Firebird;

using testing_support::Checked;
using testing_support::Dpb;
using testing_support::Master;
using testing_support::TakeBuffer;

// The first column of a one-row select, which the engine gives as a whole number.
long long QueryNumber(const std::string& path, const std::string& sql) {
  return std::stoll(testing_support::QueryValue(path, sql));
}

IAttachment* Attach(ThrowStatusWrapper* st, const std::string& path, const char* config = nullptr) {
  // What the window's connection sends: the login, WIN1251 and dialect 3.
  const std::vector<unsigned char> dpb = Dpb(st, "SYSDBA", "", "WIN1251", false, config);
  IProvider* provider = Master()->getDispatcher();
  IAttachment* attachment = nullptr;
  try {
    attachment = provider->attachDatabase(st, path.c_str(), unsigned(dpb.size()), dpb.data());
  } catch (...) {
    provider->release();
    throw;
  }
  provider->release();
  return attachment;
}

// Without a background collector the engine does not wake a thread of its own at every transaction start;
// that wake costs more the longer the thread slept, so any work between commit and the next start pays twice.
constexpr const char* kCooperativeGc = "GCPolicy = cooperative";

// (b): per line exactly what the database layer does for a statement without output, and nothing else,
// on an attachment made the way the layer makes it.
double BareLoop(const std::string& path, const std::vector<std::string>& statements) {
  return Checked("bare loop", [&](ThrowStatusWrapper* st) {
    IAttachment* attachment = Attach(st, path, kCooperativeGc);
    const std::vector<unsigned char> tpb = testing_support::LayerTpb(st);
    const auto start = Clock::now();
    for (const std::string& sql : statements) {
      ITransaction* tra = attachment->startTransaction(st, unsigned(tpb.size()), tpb.data());
      attachment->execute(st, tra, unsigned(sql.size()), sql.data(), 3, nullptr, nullptr, nullptr, nullptr);
      tra->commit(st);
    }
    const double seconds = Seconds(Clock::now() - start);
    attachment->detach(st);
    return seconds;
  });
}

// ---- scripts ------------------------------------------------------------------------------------------

std::string Insert(long i) {
  return "INSERT INTO BENCH (ID, NAME) VALUES (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')";
}

// The runner's script: one statement a line, CR LF, as such scripts come from Windows editors.
void WriteScript(const std::string& path, long lines) {
  std::ofstream out(path, std::ios::binary);
  std::string chunk;
  for (long i = 1; i <= lines; ++i) {
    chunk += Insert(i);
    chunk += "\r\n";
    if (chunk.size() > (1 << 20)) {
      out << chunk;
      chunk.clear();
    }
  }
  out << chunk;
}

// The same statements for isql, each followed by a COMMIT.
void WriteIsqlScript(const std::string& path, long lines) {
  std::ofstream out(path, std::ios::binary);
  for (long i = 1; i <= lines; ++i) out << Insert(i) << ";\nCOMMIT;\n";
}

// ---- the runs -----------------------------------------------------------------------------------------

struct Options {
  long lines = 20000;
  long linesOn = 5000;
  int repeat = 3;
  bool off = true, on = true;
  long bigLines = 1000000;
  bool million = false;
};

struct Figures {
  double a = 0, aTimed = 0, b = 0, c = 0, cStart = 0;  // seconds
  double paint = 0;                                    // seconds inside Paint, timed run
  double framing = 0;                                  // seconds in the frames' own steps, timed run
  long updates = 0, frames = 0, paints = 0;
  double stale = 0;  // share of the timed run with a count on screen stale for over 50 ms (at most)
  long long forcedWrites = -1;
};

std::string FreshDatabase(const fs::path& folder, const std::string& name, bool forcedWrites) {
  const std::string db = (folder / name).string();
  fs::remove(db);
  testing_support::CreateDatabase(db,
                                  {"CREATE TABLE BENCH (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(60))"});
  testing_support::SetForcedWrites(db, forcedWrites);
  return db;
}

void ExpectRows(const std::string& db, long lines, const char* run) {
  const long long rows = QueryNumber(db, "SELECT COUNT(*) FROM BENCH");
  if (rows != lines)
    std::printf("  !! %s left %lld rows of %ld: its figure does not stand for a complete run\n", run, rows,
                lines);
}

bool Succeeded(const TForm1& form) {
  const AnsiString& caption = form.lblCount.Caption();
  const std::string_view ok = texts::kSucceeded;
  return caption.size() >= ok.size() && caption.compare(caption.size() - ok.size(), ok.size(), ok) == 0;
}

// Connects the window to `db` as its open command does, runs `run` and disconnects again; the seconds of
// `run` alone. `what` names the run when it does not end with success.
double RunConnected(TForm1& form, const std::string& db, const char* what, const std::function<void()>& run) {
  form.path.SetText(db);
  if (!form.ConnectDatabase()) throw std::runtime_error("the window could not connect to " + db);
  const auto start = Clock::now();
  run();
  const double seconds = Seconds(Clock::now() - start);
  if (!Succeeded(form)) std::printf("  !! %s did not end with success\n", what);
  form.Database.Close();  // isql-fb in another process cannot open a file this process holds
  return seconds;
}

// One script in the runner's form and in isql's, and the statements as the query sends them.
struct Script {
  long lines;
  std::string runner, isql;
  std::vector<std::string> statements;
};

Script MakeScript(long lines, const std::string& name) {
  Script script{lines, name + ".txt", name + ".sql", {}};
  WriteScript(script.runner, lines);
  WriteIsqlScript(script.isql, lines);
  // What the query sends: the line followed by CR LF.
  TStringList list;
  list.LoadFromFile(script.runner);
  for (int i = 0; i < list.Count(); ++i) script.statements.push_back(std::string(list.Line(i)) + "\r\n");
  return script;
}

Figures Measure(TForm1& form, const fs::path& folder, const Script& script, bool forcedWrites, int round) {
  const std::vector<std::string>& statements = script.statements;
  const char* const runnerScript = script.runner.c_str();
  Figures f;
  const char* tag = forcedWrites ? "fw-on" : "fw-off";

  // Each round starts with the next method, so that none of them always runs on a cooler or warmer machine.
  const std::function<void()> runs[] = {
      [&] {
        const std::string db = FreshDatabase(folder, std::string("b-") + tag + ".gdb", forcedWrites);
        f.forcedWrites = QueryNumber(db, "SELECT MON$FORCED_WRITES FROM MON$DATABASE");
        f.b = BareLoop(db, statements);
        ExpectRows(db, script.lines, "(b)");
      },
      [&] {
        const std::string db = FreshDatabase(folder, std::string("a-") + tag + ".gdb", forcedWrites);
        f.a = RunConnected(form, db, "the run", [&] { form.ExecuteScript(runnerScript); });
        ExpectRows(db, script.lines, "(a)");
      },
      [&] {
        // The same run through a target of our own over the window's members, so the painting can be timed.
        const std::string db = FreshDatabase(folder, std::string("p-") + tag + ".gdb", forcedWrites);
        TJournal log((folder / "timed-log.txt").string());
        TimedPresenter presenter(form.lblCount, form.ClientArea()->findChild<QWidget*>("lblCount"));
        ScriptTarget target{form.SQLQuery1, form.lblCount, form.ProgressBar, log, presenter};
        Clock::time_point start, end;
        f.aTimed = RunConnected(form, db, "the timed run", [&] {
          start = Clock::now();
          ::ExecuteScript(target, runnerScript);
          end = Clock::now();
        });
        f.paint = Seconds(presenter.painting);
        f.framing = Seconds(presenter.framing);
        f.updates = presenter.updates;
        f.frames = long(presenter.frames.size());
        f.paints = long(presenter.paints.size());
        f.stale = presenter.StaleShare(start, end, std::chrono::milliseconds(50));
        ExpectRows(db, script.lines, "(a, timed painting)");
      },
      [&] {
        const std::string db = FreshDatabase(folder, std::string("c-") + tag + ".gdb", forcedWrites);
        const std::string err = (folder / "isql.err").string();
        const std::vector<std::string> isql = {"isql-fb", "-q",    "-b",     "-ch",
                                               "WIN1251", "-user", "SYSDBA", "-i"};
        auto withInput = [&](const std::string& input) {
          std::vector<std::string> args = isql;
          args.push_back(input);
          args.push_back(db);
          return args;
        };
        // Its start and attach alone, so that its rate can also be given for the statements only.
        auto start = Clock::now();
        if (Run(withInput((folder / "empty.sql").string()), "/dev/null", err) != 0)
          std::printf("  !! isql-fb (empty input) failed: %s\n", FileText(err).c_str());
        f.cStart = Seconds(Clock::now() - start);
        start = Clock::now();
        if (Run(withInput((folder / script.isql).string()), "/dev/null", err) != 0)
          std::printf("  !! isql-fb failed: %s\n", FileText(err).c_str());
        f.c = Seconds(Clock::now() - start);
        ExpectRows(db, script.lines, "(c)");
      },
  };
  const int count = int(std::size(runs));
  for (int k = 0; k < count; ++k) runs[(k + round) % count]();
  return f;
}

// Each figure's median over the rounds. The machine is shared, so single rounds wander by several per cent;
// the rounds interleave the methods so that a slow spell does not fall on one method only.
Figures Median(std::vector<Figures> rounds) {
  Figures m = rounds.front();
  auto median = [&](double Figures::*field) {
    std::vector<double> v;
    for (const Figures& r : rounds) v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    m.*field = v[v.size() / 2];
  };
  for (double Figures::*field : {&Figures::a, &Figures::aTimed, &Figures::b, &Figures::c, &Figures::cStart})
    median(field);
  // The painting share is a property of one run; take it from the round whose timed run is the median.
  for (const Figures& r : rounds)
    if (r.aTimed == m.aTimed) {
      m.paint = r.paint;
      m.framing = r.framing;
      m.updates = r.updates;
      m.frames = r.frames;
      m.paints = r.paints;
      m.stale = r.stale;
    }
  return m;
}

void Print(const Figures& f, long lines, bool forcedWrites, int rounds) {
  const double n = double(lines);
  const double cNet = f.c - f.cStart;
  std::printf("\nforced writes %s (MON$FORCED_WRITES = %lld), %ld statements, median of %d round%s\n",
              forcedWrites ? "on" : "off", f.forcedWrites, lines, rounds, rounds == 1 ? "" : "s");
  std::printf("  (a)  ExecuteScript, window painting     %9.0f statements/s  (%.2f s)\n", n / f.a, f.a);
  std::printf("  (a') same, painting timed               %9.0f statements/s  (%.2f s)\n", n / f.aTimed,
              f.aTimed);
  std::printf("  (b)  bare client API loop               %9.0f statements/s  (%.2f s)\n", n / f.b, f.b);
  std::printf(
      "  (c)  isql-fb -i, COMMIT after each      %9.0f statements/s  (%.2f s, of which start+attach %.2f "
      "s)\n",
      n / f.c, f.c, f.cStart);
  std::printf("       isql-fb statements only            %9.0f statements/s\n", n / cNet);
  std::printf("  (a)/(b)  %.3f   (goal with forced writes off: at least 0.97)\n", f.b / f.a);
  std::printf("  (a)/(c)  %.2f whole run, %.2f statements only   (goal: at least 1.5)\n", f.c / f.a,
              cNet / f.a);
  std::printf(
      "  window's thread, timed run: %.3f s in %ld paint requests, %.3f s in %ld frames, %ld paints of the "
      "label (%.0f a second)\n",
      f.paint, f.updates, f.framing, f.frames, f.paints, double(f.paints) / f.aTimed);
  std::printf("  stale count on screen for more than 50 ms: at most %.2f%% of the run\n", 100.0 * f.stale);
}

// Peak memory of loading the large script as the runner does, above what the program held before.
void MeasureLoad(const std::string& path) {
  const auto size = fs::file_size(path);
  const long before = StatusKb("VmRSS");
  const bool reset = ResetPeak();
  long peak = 0, held = 0;
  int count = 0;
  const auto start = Clock::now();
  {
    TStringList lines;
    lines.LoadFromFile(path);
    count = lines.Count();
    held = StatusKb("VmRSS");
    peak = StatusKb("VmHWM");
  }
  const double seconds = Seconds(Clock::now() - start);
  std::printf("\nloading a %d-line script (%.1f MB) with TStringList::LoadFromFile: %.2f s\n", count,
              double(size) / 1e6, seconds);
  std::printf(
      "  peak above baseline %.1f MB = %.2f x the file (goal: at most 1.3); held after loading %.2f x%s\n",
      double(peak - before) / 1024, double(peak - before) * 1024 / double(size),
      double(held - before) * 1024 / double(size),
      reset ? "" : "  (peak could not be reset: includes earlier use)");
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lines" && i + 1 < argc)
      o.lines = std::atol(argv[++i]);
    else if (arg == "--big-lines" && i + 1 < argc)
      o.bigLines = std::atol(argv[++i]);
    else if (arg == "--lines-on" && i + 1 < argc)
      o.linesOn = std::atol(argv[++i]);
    else if (arg == "--repeat" && i + 1 < argc)
      o.repeat = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--forced-writes" && i + 1 < argc) {
      const std::string which = argv[++i];
      o.off = which != "on";
      o.on = which != "off";
    } else if (arg == "--million")
      o.million = true;
    else {
      std::fprintf(
          stderr,
          "usage: %s [--lines N] [--lines-on N] [--repeat R] [--forced-writes off|on|both] [--big-lines M] "
          "[--million]\n",
          argv[0]);
      std::exit(2);
    }
  }
  if (o.lines < 1) o.lines = 1;
  if (o.linesOn < 1) o.linesOn = 1;
  if (o.bigLines < 1) o.bigLines = 1;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  const fs::path folder = fs::temp_directory_path() / ("popravki-runner-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  fs::current_path(folder);
  std::printf("working folder %s\n", folder.c_str());

  try {
    // Measured first, while the process holds little, so that the baseline is the program's own.
    WriteScript("big.txt", o.bigLines);
    MeasureLoad("big.txt");

    std::ofstream("logscripts.txt", std::ios::binary);  // the window reads its activity log at start
    std::ofstream("empty.sql", std::ios::binary) << "COMMIT;\n";
    const Script scriptOff = MakeScript(o.lines, "script");
    const Script scriptOn = MakeScript(o.linesOn, "script-on");

    TApplication application(argc, argv);
    // A failing statement would open a box; here it is printed instead of waiting for a person.
    SetBoxPresenter([](const BoxRequest& box) { std::printf("  !! box: %s\n", box.text.c_str()); });
    TForm1 form;
    form.show();
    QCoreApplication::processEvents();
    std::printf("Qt platform %s\n", qPrintable(QGuiApplication::platformName()));

    for (const bool forcedWrites : {false, true}) {
      if (!(forcedWrites ? o.on : o.off)) continue;
      const int rounds = forcedWrites ? 1 : o.repeat;
      std::vector<Figures> figures;
      const Script& script = forcedWrites ? scriptOn : scriptOff;
      for (int r = 0; r < rounds; ++r) figures.push_back(Measure(form, folder, script, forcedWrites, r));
      Print(Median(figures), script.lines, forcedWrites, rounds);
      if (rounds > 1) {
        // The single rounds, for judging how far the machine let them wander.
        std::printf("  rounds, statements/s:");
        for (const Figures& r : figures)
          std::printf("  [a %.0f  a' %.0f  b %.0f  c %.0f]", script.lines / r.a, script.lines / r.aTimed,
                      script.lines / r.b, script.lines / r.c);
        std::printf("\n");
      }
    }

    if (o.million) {
      const std::string db = FreshDatabase(folder, "million.gdb", false);
      long before = 0, peak = 0;
      bool reset = false;
      const double seconds = RunConnected(form, db, "the large run", [&] {
        before = StatusKb("VmRSS");
        reset = ResetPeak();
        form.ExecuteScript("big.txt");
        peak = StatusKb("VmHWM");
      });
      ExpectRows(db, o.bigLines, "the large run");
      const double size = double(fs::file_size("big.txt"));
      std::printf("\nExecuteScript on the %ld-line script, forced writes off: %.1f s, %.0f statements/s\n",
                  o.bigLines, seconds, double(o.bigLines) / seconds);
      std::printf("  peak above the connected window's baseline %.1f MB = %.2f x the file%s\n",
                  double(peak - before) / 1024, double(peak - before) * 1024 / size,
                  reset ? "" : "  (peak could not be reset: includes earlier use)");
    }
  } catch (const std::exception& e) {
    std::printf("benchmark stopped: %s\n", e.what());
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return 1;
  } catch (...) {
    std::printf("benchmark stopped by an error of the program's own kind\n");
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(folder);
    return 1;
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);
  return 0;
}
