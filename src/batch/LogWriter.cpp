/*
 * Collects log entries into one journal, either directly or through a held journal per database
 * that Write copies over as a block. Begin comes first, then ForDatabase and Write around each
 * database, and End last. The mutex covers the calls here, but not entries added directly through
 * DatabaseLog::journal(), so the direct way suits one database at a time.
 */
#include "batch/LogWriter.h"

#include "classlib/StandardError.h"
#include "log/ActivityLog.h"

namespace batch {

LogWriter::LogWriter(AnsiString fileName, bool blocks)
    : journal_(std::move(fileName), activity_log::LockWait()), blocks_(blocks) {}

LogWriter::DatabaseLog::DatabaseLog(LogWriter& writer, bool own, bool dry) : writer_(writer), dry_(dry) {
  if (!own) return;
  own_.emplace(writer.journal_.FileName(), activity_log::LockWait());
  own_->Hold();  // its entries only wait: Write takes them
}

// A dry run gets its own journal even with one job; Write then passes it over, so its entries
// never reach the shared one.
LogWriter::DatabaseLog LogWriter::ForDatabase(bool dry) { return DatabaseLog(*this, blocks_ || dry, dry); }

bool LogWriter::Begin() {
  const std::lock_guard lock(mutex_);
  activity_log::AppendDateLine(journal_);
  if (!journal_.Pending().empty()) return false;
  // Held only after the date line was tried, so that Pending above could tell whether it reached
  // the file.
  if (blocks_) journal_.Hold();  // from here on, Write's blocks go in one write each
  return true;
}

void LogWriter::Write(DatabaseLog& log) {
  if (!log.own_ || log.dry_) return;
  const std::lock_guard lock(mutex_);
  const TStringList& entries = log.own_->Entries();
  for (int i = 0; i < entries.Count(); ++i) journal_.Add(entries.Line(i));
  try {
    journal_.Flush();
  } catch (...) {  // pending: tried again before the next block, and at the end
  }
}

bool LogWriter::Failed() const {
  const std::lock_guard lock(mutex_);
  return !journal_.Pending().empty();
}

bool LogWriter::End() {
  const std::lock_guard lock(mutex_);
  if (journal_.Pending().empty()) return true;
  try {
    journal_.Flush();
    return true;
  } catch (...) {
  }
  std::string text = standard_error::Readable(journal_.FileName()) +
                     ": the log could not be written; its entries that are missing there follow\n";
  for (const AnsiString& entry : journal_.Pending()) text += win1251::ToUtf8(entry) + "\n";
  standard_error::WriteText(text);
  return false;
}

}  // namespace batch
