#include "batch/Batch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "batch/Credentials.h"
#include "batch/DatabaseList.h"
#include "batch/DatabaseRun.h"
#include "batch/Identity.h"
#include "batch/Ledger.h"
#include "batch/LedgerStep.h"
#include "batch/LogWriter.h"
#include "batch/Options.h"
#include "batch/Report.h"
#include "batch/Schedule.h"
#include "batch/State.h"
#include "batch/Status.h"
#include "classlib/DatabaseNames.h"
#include "classlib/Dialogs.h"
#include "classlib/Exception.h"
#include "classlib/StandardError.h"
#include "classlib/StringList.h"
#include "classlib/Termination.h"
#include "classlib/TextFile.h"
#include "classlib/Win1251.h"
#include "db/FailureReport.h"
#include "db/SQLQuery.h"
#include "log/ActivityLog.h"
#include "script/Utf8Lines.h"
#include "texts/SystemTexts.h"

namespace batch {

namespace {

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
// before sending it. `bytes` are the file's, for its identity.
bool ReadScript(const std::string& file, TStringList& lines, AnsiString& bytes, std::string& error) {
  try {
    bytes = ReadWholeFile(AnsiString(file));
    lines.SetText(bytes);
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

// Two of the files the run reads or appends that are one file would mix a rollout's records with the
// log, or read a list as a script: refused before anything is written.
bool DistinctFiles(const std::vector<std::pair<std::string, std::string>>& files, std::string& error) {
  std::vector<std::pair<const std::pair<std::string, std::string>*, struct stat>> seen;
  for (const auto& file : files) {
    struct stat st {};
    if (::stat(file.second.c_str(), &st) != 0) continue;  // not there yet: it cannot be another
    for (const auto& [other, otherStat] : seen) {
      // A list named twice only names its databases twice.
      if (otherStat.st_dev == st.st_dev && otherStat.st_ino == st.st_ino && other->first != file.first) {
        error = other->second + " (" + other->first + ") and " + file.second + " (" + file.first +
                ") are one file; give each its own";
        return false;
      }
    }
    seen.emplace_back(&file, st);
  }
  return true;
}

// The record of a database that did not run.
Record NotRun(const Target& target, const char* result, int lines) {
  Record record;
  record.database = target.given;
  record.result = result;
  record.lines = lines;
  return record;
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
  const std::string logFile = options.log ? *options.log : std::string(activity_log::FileName());
  std::vector<std::pair<std::string, std::string>> files{{"--log", logFile}};
  if (!options.history) files.emplace_back("the script", scriptFile);
  if (options.state) files.emplace_back("--state", *options.state);
  if (options.credentials) files.emplace_back("--credentials", *options.credentials);
  for (const std::string& list : options.lists)
    if (list != "-") files.emplace_back("--databases", list);
  if (!DistinctFiles(files, error)) return Refuse(error);

  TStringList script;
  AnsiString scriptBytes;
  if (!options.history && !ReadScript(scriptFile, script, scriptBytes, error)) return Refuse(error);
  // With the ledger a line's row commits with the line: a line that commits by itself would break that.
  for (int i = 0; options.ledger && i < script.Count(); ++i)
    if (ledger::ControlsTransaction(script.Line(i)))
      return Refuse(scriptFile + ", line " + std::to_string(i + 1) +
                    ": with --ledger a line may not end or start a transaction itself; nothing of the script "
                    "was run");
  const ledger::Script ledgerScript = ledger::Identify(scriptBytes, scriptFile, script);
  std::vector<Target> targets;
  if (!CollectTargets(options, targets, error)) return Refuse(error);
  if (targets.empty()) return Refuse("no database is named: the lists name none");
  Credentials credentials;
  if (options.credentials && !ReadCredentials(*options.credentials, credentials, error)) return Refuse(error);
  std::unique_ptr<StateFile> state;
  if (options.state) {
    state = StateFile::Open(*options.state, ScriptIdentityOf(scriptBytes, scriptFile), !options.check, error);
    if (!state) return Refuse(error);
  }

  std::string note;
  const int jobs = JobsTheMachineHolds(options.jobs, note);
  LogWriter log(AnsiString(logFile), jobs > 1);
  if (!options.check && !options.history && !log.Begin())
    return Refuse(standard_error::Readable(log.FileName()) + ": the log cannot be written");
  if (!note.empty()) standard_error::Report(note);

  RunContext context{options,
                     script,
                     TextOf(scriptFile),
                     log,
                     state.get(),
                     [&credentials](const std::string& given) { return credentials.For(given); },
                     [] { return interrupts.load() > 1; },  // a second interrupt: cancel at once
                     {},
                     options.ledger ? &ledgerScript : nullptr};
  Reporter reporter(options.json);
  std::atomic<bool> jobFailed{false};  // a database's run failed outside it (memory): no further one starts

  std::vector<Record> records(targets.size());
  std::vector<bool> started(targets.size(), false);

  // A local file is known before it is opened: skipped and needing attention are decided before anything
  // runs. A server database is decided once its server has said which file it is.
  std::vector<std::size_t> queue;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (IsServerDatabaseName(targets[i].given)) {
      queue.push_back(i);
      continue;
    }
    targets[i].identity = LocalIdentity(targets[i].given);
    const Verdict verdict =
        state ? state->Previous(targets[i].identity, options.RunsWhatNeedsAttention()) : Verdict{};
    targets[i].retried = verdict.retried;
    if (verdict.kind == Verdict::Kind::Run) {
      queue.push_back(i);
      continue;
    }
    records[i] = NotRun(targets[i], verdict.kind == Verdict::Kind::Done ? "skipped" : "needs-attention",
                        script.Count());
    records[i].reason = verdict.reason;
    started[i] = true;
    reporter.Ended(records[i]);
  }

  Jobs work;
  work.count = jobs;
  work.maxFailures = options.maxFailures;
  work.stop = [&] {
    return TerminationRequested() || (state && !state->Usable()) || log.Failed() || jobFailed;
  };
  work.run = [&](std::size_t index) {
    Progress progress;
    progress.database = targets[index].given;
    progress.lines = script.Count();
    reporter.Started(&progress);
    Record record;
    try {
      record = RunDatabase(targets[index], context, progress);
    } catch (const std::system_error&) {
      reporter.Ended(NotRun(targets[index], kDropped, 0), &progress);  // off the live view, unreported
      throw;
    } catch (...) {
      // What it had sent is unknown: its state stays "started", and it needs attention next time.
      record = NotRun(targets[index], "failed", script.Count());
      record.reason = failure_report::MessageOf(std::current_exception());
      jobFailed = true;
    }
    reporter.Ended(record, &progress);
    return record;
  };
  work.ended = [&](std::size_t index, Record& record) { records[index] = record; };
  const Scheduled scheduled = RunJobs(queue, work, started);

  std::vector<Record> reported;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!started[i]) {
      records[i] = NotRun(targets[i], "not-started", script.Count());
      reporter.Ended(records[i]);
    }
    if (records[i].result != kDropped) reported.push_back(records[i]);
  }
  reporter.Finish(reported);

  RunEnd end;
  end.check = options.check;
  end.failureBound = scheduled.failureBound;
  end.threadFailed = scheduled.threadFailed;
  end.signal = TerminationSignal();
  if (scheduled.threadFailed)
    standard_error::Report("a job's thread could not be made; no further database was started");
  if (state && !state->Usable()) {
    standard_error::Report(*options.state + ": the state could not be written (" + state->Error() +
                           "); no further database was started");
    end.unrecorded = true;
  }
  if (!log.End()) end.unrecorded = true;
  if (const std::string output = reporter.OutputError(); !output.empty()) {
    standard_error::Report(output);
    end.unrecorded = true;
  }
  int status = ExitStatus(reported, end);
  std::cout.flush();
  // A job's failure that nothing answered is main's to report, once every result is out.
  if (scheduled.failure) std::rethrow_exception(scheduled.failure);
  return status;
}

}  // namespace batch
