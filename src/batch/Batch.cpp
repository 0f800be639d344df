#include "batch/Batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "batch/Options.h"
#include "batch/Report.h"
#include "classlib/Controls.h"
#include "classlib/DatabaseNames.h"
#include "classlib/Dialogs.h"
#include "classlib/Exception.h"
#include "classlib/Journal.h"
#include "classlib/StandardError.h"
#include "classlib/StringList.h"
#include "classlib/Termination.h"
#include "classlib/Win1251.h"
#include "db/ConnectDatabase.h"
#include "db/DesignedSettings.h"
#include "db/FailureReport.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "log/ActivityLog.h"
#include "script/CorrectionCommands.h"
#include "script/RunPresenter.h"
#include "script/Utf8Lines.h"
#include "texts/SystemTexts.h"
#include "work/LeftBehind.h"
#include "work/Wait.h"

namespace batch {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> firstSignal{0};
std::atomic<int> interrupts{0};

constexpr int kUsageStatus = 2;

// A usage error or a file that cannot be used: one report, status 2.
int Refuse(const std::string& text) {
  standard_error::Report(text);
  return kUsageStatus;
}

// The program's text of a name given in the locale's (UTF-8) text: characters Windows-1251 lacks
// become '?'.
AnsiString TextOf(const std::string& given) { return win1251::FromDisplay(QString::fromUtf8(given)); }

struct Target {
  std::string given;  // as the operator gave it
  AnsiString text;    // the Database value and the log's name
};

// The names to run, in order, each once: a local file by its device and inode, any other by its text.
bool CollectTargets(const Options& options, std::vector<Target>& targets, std::string& error) {
  std::vector<std::string> names = options.databases;
  for (const std::string& list : options.lists) {
    std::ifstream file;
    std::istream* in = &std::cin;
    if (list != "-") {
      file.open(list);
      if (!file) {
        error = list + ": the list of databases cannot be read: " + std::strerror(errno);
        return false;
      }
      in = &file;
    }
    for (std::string line; std::getline(*in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue;
      const std::size_t last = line.find_last_not_of(" \t");
      names.push_back(line.substr(first, last - first + 1));
    }
  }
  std::set<std::string> seen;
  for (const std::string& name : names) {
    std::string key = "name:" + name;
    struct stat st {};
    if (!IsServerDatabaseName(name) && ::stat(name.c_str(), &st) == 0)
      key = "file:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    if (!seen.insert(key).second) continue;
    targets.push_back({name, TextOf(name)});
  }
  return true;
}

// The script, read once by the window's reader, and refused whole where the window would refuse a line
// before sending it.
bool ReadScript(const std::string& file, TStringList& lines, std::string& error) {
  try {
    lines.LoadFromFile(AnsiString(file));
  } catch (const Exception& failure) {
    error = file + ": " + standard_error::Readable(failure.Message());
    return false;
  }
  if (const std::optional<int> utf8 = FirstRussianUtf8Line(lines)) {
    error = file + ", line " + std::to_string(*utf8 + 1) + ": " + RussianUtf8Line(*utf8 + 1).Message();
    return false;
  }
  for (int i = 0; i < lines.Count(); ++i) {
    if (const auto refusal = db::RefusalBeforeSending(lines.Line(i), true)) {
      error = file + ", line " + std::to_string(i + 1) + ": " + standard_error::Readable(*refusal) +
              "; nothing of the script was run";
      return false;
    }
  }
  return true;
}

struct Login {
  std::string user, password;
};

// "NAME USER PASSWORD" a line; NAME is a database as given or a server. The file must be the
// operator's alone: no permission for group or others.
bool ReadCredentials(const std::string& file, std::map<std::string, Login>& logins, std::string& error) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error = file + ": the credentials cannot be read: " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0) {
    ::close(fd);
    error = file + ": refused: a credentials file must be a regular file of mode 0600 or stricter";
    return false;
  }
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, std::size_t(got));
  ::close(fd);
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::string name, user;
    if (!(fields >> name) || name[0] == '#' || !(fields >> user)) continue;
    std::string password;
    std::getline(fields >> std::ws, password);
    logins[name] = {user, password};
  }
  return true;
}

// The server part of a server name: "host" of "host:path", "host/port" of "host/port:alias", the
// authority of a URL form.
std::string ServerOf(const std::string& name) {
  if (const std::size_t scheme = name.find("://"); scheme != std::string::npos) {
    const std::size_t start = scheme + 3;
    return name.substr(start, name.find('/', start) - start);
  }
  return name.substr(0, name.find(':'));
}

// The previous runs' results, by the name as given; the last record of a name counts.
bool ReadState(const std::string& file, std::map<std::string, std::string>& results, std::string& error) {
  std::ifstream in(file);
  if (!in) {
    if (errno == ENOENT) return true;
    error = file + ": the state cannot be read: " + std::strerror(errno);
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    const std::optional<std::string> database = JsonStringField(line, "database");
    const std::optional<std::string> result = JsonStringField(line, "result");
    if (database && result) results[*database] = *result;
  }
  return true;
}

// What a run shows without a window: nothing to paint, and the plain wait.
// The bar's position is published for the live view after each frame.
class BatchPresenter : public RunPresenter {
 public:
  BatchPresenter(const TProgressBar& bar, Progress& progress) : bar_(bar), progress_(progress) {}
  void Paint() override {}
  void WaitUntil(work::Ticket& ticket, GraceWatch& watch, const std::function<void()>& frame) override {
    work::Wait(ticket, &watch, [&] {
      frame();
      progress_.done.store(bar_.Position());
    });
  }

 private:
  const TProgressBar& bar_;
  Progress& progress_;
};

struct Shared {
  const Options& options;
  const TStringList& script;
  AnsiString scriptName;  // the log's name of the script
  TJournal& log;          // the session's log (written entry by entry with one job)
  std::map<std::string, Login> logins;
  std::optional<Login> LoginFor(const std::string& given) const {
    if (auto it = logins.find(given); it != logins.end()) return it->second;
    if (IsServerDatabaseName(given))
      if (auto it = logins.find(ServerOf(given)); it != logins.end()) return it->second;
    return std::nullopt;
  }

  std::mutex mutex;  // everything below
  bool logFailed = false;
};

// One database, start to end, on the calling thread; its connection and database thread its own.
Record RunOne(const Target& target, Shared& shared, Progress& progress) {
  const Options& options = shared.options;
  const Clock::time_point start = Clock::now();
  Record record;
  record.database = target.given;
  // Work left behind owns what it uses: these may go whatever became of it.
  auto connection = std::make_unique<TSQLConnection>();
  auto query = std::make_unique<TSQLQuery>(connection.get());
  ApplyDesignedSettings(*connection);
  ApplyDesignedSettings(*query);
  TLabel label;
  TProgressBar bar;
  BatchPresenter presenter(bar, progress);
  // With more jobs (and with --check, which writes nothing) the database's entries wait, as one block.
  std::optional<TJournal> own;
  if (options.jobs > 1 || options.check) {
    own.emplace(shared.log.FileName(), activity_log::LockWait());
    own->Hold();
  }
  TJournal& log = own ? *own : shared.log;
  const std::optional<Login> login = shared.LoginFor(target.given);
  AnsiString reason;
  ConnectRequest request{{target.text, target.given},
                         login ? std::optional<AnsiString>(login->user) : std::nullopt,
                         login ? std::optional<AnsiString>(login->password) : std::nullopt,
                         options.lockTimeout,
                         options.connectTimeout,
                         &reason};
  record.lines = shared.script.Count();
  if (!ConnectDatabaseWith(*connection, target.text, log, request)) {
    // A connect given up on because the program is ending says nothing of the database.
    record.result = TerminationRequested() ? "interrupted" : "unreachable";
    record.reason = reason;
  } else if (options.check) {
    record.result = "would-run";
    if (options.command == Options::Command::Guarded) {
      try {
        if (GlobalCorrectionsPresent(*query)) record.result = "already";
      } catch (...) {
        record.result = "failed";
        record.reason = failure_report::MessageOf(std::current_exception());
      }
    }
  } else {
    // A second interrupt cancels the statement under way without its grace period.
    ScriptTarget run{
        *query, label, bar, log, presenter, &shared.script, [] { return interrupts.load() > 1; }};
    RunOutcome outcome;
    try {
      outcome = options.command == Options::Command::Guarded ? RunGuardedCorrection(run)
                                                             : ExecuteScript(run, shared.scriptName);
    } catch (...) {  // the check query failed: no line, the engine's reason
      outcome.result = RunOutcome::Result::Failed;
      outcome.reason = failure_report::MessageOf(std::current_exception());
    }
    record.statements = outcome.committed;
    record.line = outcome.line;
    record.statement = outcome.statement;
    record.reason = outcome.reason;
    switch (outcome.result) {
      case RunOutcome::Result::Applied:
        record.result = "applied";
        break;
      case RunOutcome::Result::Already:
        record.result = "already";
        break;
      case RunOutcome::Result::Failed:
        record.result = "failed";
        break;
      case RunOutcome::Result::Interrupted:
        record.result = "interrupted";
        break;
    }
  }
  query.reset();
  connection.reset();
  if (own && !options.check) {
    try {
      own->Flush();
    } catch (...) {
      const std::lock_guard lock(shared.mutex);
      shared.logFailed = true;
    }
  } else if (!own && !shared.log.Pending().empty()) {
    const std::lock_guard lock(shared.mutex);
    shared.logFailed = true;
  }
  record.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return record;
}

// The record of a database that did not run.
Record NotRun(const Target& target, const char* result, int lines) {
  Record record;
  record.database = target.given;
  record.result = result;
  record.lines = lines;
  return record;
}

bool Succeeded(const std::string& result, bool check) {
  if (check) return result == "would-run" || result == "already";
  return result == "applied" || result == "already" || result == "skipped";
}

}  // namespace

void NoteSignal(int signal) noexcept {
  int none = 0;
  firstSignal.compare_exchange_strong(none, signal);
  if (signal == SIGINT) interrupts.fetch_add(1);
  RequestTermination();
}

int Run(const std::vector<std::string>& arguments) {
  const Parsed parsed = ParseArguments(arguments);
  const Options& options = parsed.options;
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "popravki-batch " << POPRAVKI_VERSION << "\n";
    return 0;
  }
  if (!parsed.error.empty()) {
    standard_error::Report(parsed.error);
    std::cerr << kUsage;
    return kUsageStatus;
  }
  // No box is ever shown: what the window would show is in the results.
  SetBoxPresenter([](const BoxRequest&) {});

  std::string error;
  const std::string scriptFile = options.command == Options::Command::Script ? options.script
                                 : options.command == Options::Command::Plain
                                     ? std::string(texts::kScriptButton1)
                                     : std::string(texts::kScriptButton2);
  TStringList script;
  if (!ReadScript(scriptFile, script, error)) return Refuse(error);
  std::vector<Target> targets;
  if (!CollectTargets(options, targets, error)) return Refuse(error);
  std::map<std::string, Login> logins;
  if (options.credentials && !ReadCredentials(*options.credentials, logins, error)) return Refuse(error);
  std::map<std::string, std::string> previous;
  if (options.state && !ReadState(*options.state, previous, error)) return Refuse(error);
  std::unique_ptr<StateFile> state;
  if (options.state && !options.check) {
    state = std::make_unique<StateFile>(*options.state);
    if (!state->Usable()) return Refuse(*options.state + ": the state cannot be written: " + state->Error());
  }

  TJournal log(options.log ? AnsiString(*options.log) : activity_log::FileName(), activity_log::LockWait());
  if (!options.check) {
    activity_log::AppendDateLine(log);
    if (!log.Pending().empty())
      return Refuse(standard_error::Readable(log.FileName()) + ": the log cannot be written");
  }

  Shared shared{options, script, TextOf(scriptFile), log, std::move(logins), {}, false};
  Reporter reporter(options.json, isatty(STDERR_FILENO) == 1);

  std::vector<Record> records(targets.size());
  std::vector<bool> started(targets.size(), false);
  std::size_t next = 0;
  int failures = 0;
  bool failureBound = false;

  // Skipped and needing attention are decided before anything runs.
  std::vector<std::size_t> queue;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto it = previous.find(targets[i].given);
    if (it != previous.end() && (it->second == "applied" || it->second == "already")) {
      records[i] = NotRun(targets[i], "skipped", script.Count());
      started[i] = true;
      reporter.Ended(records[i]);
    } else if (it != previous.end() && !options.retry &&
               (it->second == "failed" || it->second == "interrupted" || it->second == "needs-attention")) {
      records[i] = NotRun(targets[i], "needs-attention", script.Count());
      records[i].reason = "recorded " + it->second + " by an earlier run: its first lines may be committed";
      started[i] = true;
      reporter.Ended(records[i]);
    } else {
      queue.push_back(i);
    }
  }

  std::mutex scheduling;
  const auto worker = [&] {
    for (;;) {
      std::size_t index;
      {
        const std::lock_guard lock(scheduling);
        if (next >= queue.size() || TerminationRequested() || failureBound) return;
        if (state && !state->Usable()) return;  // a result that cannot be recorded starts no further one
        {
          const std::lock_guard sharedLock(shared.mutex);
          if (shared.logFailed) return;
        }
        index = queue[next++];
        started[index] = true;
      }
      Progress progress;
      progress.database = targets[index].given;
      progress.lines = script.Count();
      reporter.Started(&progress);
      Record record = RunOne(targets[index], shared, progress);
      {
        const std::lock_guard lock(scheduling);
        records[index] = record;
        if (record.result == "failed" || record.result == "unreachable") {
          ++failures;
          if (options.maxFailures > 0 && failures >= options.maxFailures) failureBound = true;
        }
        reporter.Ended(record, &progress);
        if (state) state->Append(record);
      }
    }
  };
  std::vector<std::thread> workers;
  const std::size_t count = std::min<std::size_t>(std::size_t(options.jobs), queue.size());
  for (std::size_t i = 0; i < count; ++i) workers.emplace_back(worker);
  // Every job returns, even one whose work was left behind: the runner gives up on it.
  for (std::thread& thread : workers) thread.join();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (started[i]) continue;
    records[i] = NotRun(targets[i], "not-started", script.Count());
    reporter.Ended(records[i]);
  }
  reporter.Finish(records);

  int status = 0;
  for (const Record& record : records)
    if (!Succeeded(record.result, options.check) && record.result != "not-started") status = 1;
  if (failureBound) status = 1;
  if (shared.logFailed || (state && !state->Usable())) {
    standard_error::Report(standard_error::Readable(log.FileName()) +
                           ": the log or the state could not be written; no further database was started");
    status = kUsageStatus;
  }
  if (const int signal = firstSignal.load()) status = 128 + signal;
  std::cout.flush();
  work::EndProgram(status, firstSignal.load());
  return status;
}

}  // namespace batch
