// The one writer of the activity log in the process. With one job the database's entries go straight to
// the file as they are made, as in the window; with more, each database keeps its own entries and hands
// them here as one block when it ends, so the jobs never compete for the file's lock among themselves
// and its wait bounds other programs only. An entry that cannot be written stays pending and is tried
// again before the next; none is dropped.
#pragma once

#include <mutex>
#include <optional>

#include "classlib/Journal.h"

namespace batch {

class LogWriter {
 public:
  LogWriter(AnsiString fileName, bool blocks);

  // The journal a database's entries go to while it runs: the log itself with one job, otherwise one
  // of the database's own whose entries wait for Write. A dry run (`dry`) writes nothing.
  class DatabaseLog {
   public:
    TJournal& journal() { return own_ ? *own_ : writer_.journal_; }

   private:
    friend class LogWriter;
    DatabaseLog(LogWriter& writer, bool own, bool dry);
    LogWriter& writer_;
    std::optional<TJournal> own_;
    bool dry_;
  };
  DatabaseLog ForDatabase(bool dry);
  // The database has ended: its entries, as one block after whatever is still pending (none of a dry run).
  void Write(DatabaseLog& log);

  // The date line, before anything else; false when it could not be written.
  bool Begin();
  // Whether some entry is still pending (no further database may start).
  bool Failed() const;
  // After the run: a last try, then what is still pending goes to standard error as UTF-8 after a line
  // that says so. True when nothing was left.
  bool End();
  const AnsiString& FileName() const { return journal_.FileName(); }

 private:
  mutable std::mutex mutex_;
  TJournal journal_;
  bool blocks_;
};

}  // namespace batch
