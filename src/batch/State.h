// The state file: what earlier runs of one rollout did to each database, and what this run does, each
// entry on disk (fdatasync) before what it records happens or is reported. A database whose last entry
// is "started" had its run cut off: its effect is unknown.
//
// One JSON object a line, read and written by Qt's JSON classes, so that any valid formatting and escape
// a JSON tool writes back is read. Entries:
//   {"entry":"run", "script":{...}, "time", "host", "pid"}                 a run took the file
//   {"entry":"started", "database", "identity":{...}, "script", "time", "host", "pid"}
//   {"entry":"ended", ..., "result", "statements", "lines", "line", "untouched"}
// "untouched" says that nothing of the script can have taken effect (never connected, stopped before the
// first statement was sent, line 1 refused by the server on a live connection): the next run runs it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "batch/Identity.h"
#include "batch/Report.h"

namespace batch {

// What the state says of a database before this run touches it.
struct Verdict {
  enum class Kind {
    Run,        // nothing recorded, or nothing of the script can have taken effect
    Done,       // applied or already: skipped
    Attention,  // lines may be committed: needs-attention unless --retry
  };
  Kind kind = Kind::Run;
  std::string reason;
  // Run because of --retry, against a record of lines that may be committed: whatever this run does,
  // its outcome cannot say that nothing of the script took effect.
  bool retried = false;
};

// What earlier runs recorded: the last entry of each database, by identity key.
struct StateRecords {
  struct Last {
    std::string entry;  // "started" or "ended"
    std::string result;
    bool untouched = false;
    std::string device, inode;  // of a local file, as recorded
  };
  std::map<std::string, Last> last;
  std::map<std::string, std::string> files;  // "device:inode" of local files, to their key
};

// Reads a state's bytes (the file `name`) into `records`. False, with `error` naming the line, when a line
// is not an entry; false, naming both scripts, when an entry is of another script than `script`.
bool ParseState(std::string_view bytes, const std::string& name, const ScriptIdentity& script,
                StateRecords& records, std::string& error);

class StateFile {
 public:
  // Opens the state (created when `write`), takes it for this run alone (flock, not waited for; a dry
  // run shares it with other dry runs) and reads it. Refused, with `error` set (status 2), when another run
  // holds it, when a line is not an entry, and when it holds entries of another script. With `write`, the
  // run's own entry is written first.
  static std::unique_ptr<StateFile> Open(const std::string& name, const ScriptIdentity& script, bool write,
                                         std::string& error);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  // What earlier runs recorded of `identity`; `retry` runs those that need attention.
  Verdict Previous(const DatabaseIdentity& identity, bool retry) const;

  // The database is about to be sent its first statement. False when the entry could not be written:
  // the database must then not run.
  bool Started(const std::string& database, const DatabaseIdentity& identity);
  // Its outcome, before it is reported anywhere.
  void Ended(const std::string& database, const DatabaseIdentity& identity, const Record& record,
             bool untouched);

  // False once an entry could not be written: no further database may start.
  bool Usable() const;
  std::string Error() const;

 private:
  StateFile(int fd, std::string name, ScriptIdentity script);
  bool Append(const std::string& line);

  int fd_;
  std::string name_;
  ScriptIdentity script_;
  bool endsInLineBreak_ = true;
  StateRecords records_;
  mutable std::mutex mutex_;  // the writing
  std::string error_;
};

// The bytes of a name as JSON text wants them: UTF-8 as it is, any other bytes read as Windows-1251.
std::string Utf8Text(std::string_view bytes);

}  // namespace batch
