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
#include <system_error>
#include <thread>

#include "batch/Credentials.h"
#include "batch/DatabaseList.h"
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
#include "classlib/Waiting.h"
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

namespace batch {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> interrupts{0};

constexpr int kUsageStatus = 2;

// A usage error or a file that cannot be used: one report, status 2.
int Refuse(const std::string& text) {
  standard_error::Report(text);
  return kUsageStatus;
}

// The program's text of a name given in the locale's (UTF-8) text: characters Windows-1251 lacks
// become '?'. Bytes that are not UTF-8 are Windows-1251 already and stay as they are.
AnsiString TextOf(const std::string& given) {
  if (!win1251::IsUtf8(given)) return AnsiString(given);
  return win1251::FromDisplay(QString::fromUtf8(given));
}

struct Target {
  std::string given;  // as the operator gave it
  AnsiString text;    // the Database value and the log's name
};

// The names to run, in order, each once: a local file by its device and inode, any other by its text.
bool CollectTargets(const Options& options, std::vector<Target>& targets, std::string& error) {
  std::vector<std::string> names = options.databases;
  for (const std::string& list : options.lists)
    if (!ReadDatabaseList(list, names, error)) return false;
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
  } catch (const std::bad_alloc&) {
    error = file + ": the script is too large for memory; nothing of it was run";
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
  void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& frame) override {
    waiting::WaitUntil(finished, [&] {
      frame();
      progress_.done.store(bar_.Position());
    });
  }
  void Wake() override { waiting::Wake(); }

 private:
  const TProgressBar& bar_;
  Progress& progress_;
};

struct Shared {
  const Options& options;
  const TStringList& script;
  AnsiString scriptName;  // the log's name of the script
  TJournal& log;          // the session's log (written entry by entry with one job)
  Credentials credentials;

  std::mutex mutex;  // everything below
  bool logFailed = false;
};

// One database, start to end, on the calling thread; its connection and database thread its own.
Record RunOne(const Target& target, Shared& shared, Progress& progress) {
  const Options& options = shared.options;
  const Clock::time_point start = Clock::now();
  Record record;
  record.database = target.given;
  // Left behind with a connect or statement that never returned, these must outlive the program's end.
  auto* connection = new TSQLConnection;
  auto* query = new TSQLQuery(connection);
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
  const std::optional<Login> login = shared.credentials.For(target.given);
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
  if (!WorkAbandoned()) {
    delete query;
    delete connection;
  }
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
  if (signal == SIGINT) interrupts.fetch_add(1);
  RequestTermination(signal);
}

int EndingSignal() noexcept { return TerminationSignal(); }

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
    std::cerr << kTryHelp << std::flush;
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
  Credentials credentials;
  if (options.credentials && !ReadCredentials(*options.credentials, credentials, error)) return Refuse(error);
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

  Shared shared{options, script, TextOf(scriptFile), log, std::move(credentials), {}, false};
  Reporter reporter(options.json);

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
  std::exception_ptr jobFailure;  // under scheduling: reported by main
  bool jobsStopped = false;       // under scheduling: a job failed; no further database
  const auto work = [&] {
    for (;;) {
      std::size_t index;
      {
        const std::lock_guard lock(scheduling);
        if (next >= queue.size() || TerminationRequested() || failureBound || jobsStopped || jobFailure) return;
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
      Record record;
      try {
        record = RunOne(targets[index], shared, progress);
      } catch (...) {
        // Whatever it had sent is unknown: failed, so that a state keeps it from running again unasked.
        record = NotRun(targets[index], "failed", script.Count());
        record.reason = failure_report::MessageOf(std::current_exception());
        const std::lock_guard lock(scheduling);
        jobsStopped = true;
      }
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
  // A failure no part of a job answered (memory) ends the job, starts no further database and reaches
  // main's handler once every result is out.
  const auto worker = [&] {
    try {
      work();
    } catch (...) {
      const std::lock_guard lock(scheduling);
      if (!jobFailure) jobFailure = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  const std::size_t count = std::min<std::size_t>(std::size_t(options.jobs), queue.size());
  for (std::size_t i = 0; i < count; ++i) {
    try {
      workers.emplace_back(worker);
    } catch (const std::system_error& failure) {
      // The jobs made so far go on; the machine holds no more.
      const std::lock_guard lock(scheduling);
      jobsStopped = true;
      if (!jobFailure)
        jobFailure = std::make_exception_ptr(
            std::system_error(failure.code(), "the thread of a further job cannot be made; no further database "
                                              "was started"));
      break;
    }
  }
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
  if (failureBound || jobsStopped) status = 1;
  if (const std::string output = reporter.OutputError(); !output.empty()) {
    standard_error::Report(output);
    status = kUsageStatus;
  }
  if (shared.logFailed || (state && !state->Usable())) {
    standard_error::Report(standard_error::Readable(log.FileName()) +
                           ": the log or the state could not be written; no further database was started");
    status = kUsageStatus;
  }
  // What a shell shows when the program ends by the signal, as main has it do.
  if (const int signal = TerminationSignal()) status = 128 + signal;
  std::cout.flush();
  if (jobFailure) {
    if (!WorkAbandoned()) std::rethrow_exception(jobFailure);
    status = std::max(status, 1);
  }
  ExitIfWorkAbandoned(status);
  return status;
}

}  // namespace batch
