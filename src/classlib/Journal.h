// The activity log's file as a journal: each entry goes to the end of the file when it is made, and no
// byte already in the file is ever written again. So the file keeps its owner, mode, hard links, ACLs
// and a link's target, another writer's lines stay, and a kill after a run leaves the run's lines on
// disk. Old lines keep the bytes they have: LF line breaks, a NUL and what follows it stay as they are.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/StringList.h"
#include "classlib/Win1251.h"

enum class AppendOutcome {
  Written,
  Refused,  // not a regular file, read-only, a link that leads nowhere or another user's, or locked
            // past the wait
  Failed,   // the text could not be written whole or flushed (a full disk); the file is as it was
};

// Appends `bytes` to the file in one write, CR LF first when the file does not end in a line break, and
// flushes it (fdatasync). The file is opened by work_folder::Open, so another user's symbolic link is
// never followed: `refusal`, when given, then gets the one line that says so. The file is held with an
// exclusive flock(2) for the write, waited on for at most `lockWait`. A missing file is created; a file
// without any write permission bit counts as read-only even for root. A write that fails part way is cut
// back to the length before it.
AppendOutcome AppendToLog(const AnsiString& fileName, std::string_view bytes,
                          std::chrono::milliseconds lockWait, std::string* refusal = nullptr);

// The log of one session: its entries in order, each appended to the file as it is made. An entry that
// cannot be written stays pending, and every later entry and every Flush tries the pending ones first.
class TJournal {
 public:
  explicit TJournal(AnsiString fileName, std::chrono::milliseconds lockWait = std::chrono::seconds(2));

  // Makes an entry: appended to the file at once with its CR LF, or kept pending. Never raises.
  void Add(std::string_view entry);
  // While held, entries only wait, and the next Flush writes them together, one block in one write:
  // no other writer's line lands among them.
  void Hold() { held_ = true; }
  // Writes what is pending. EFCreateError "Cannot create file %s" when the file is refused (with the
  // Reason() when it was another user's link), EWriteError "Stream write error" when it could not be
  // written whole; the entries then stay pending.
  void Flush();

  const AnsiString& FileName() const { return fileName_; }
  // Every entry of the session, written or not, in order.
  const TStringList& Entries() const { return entries_; }
  // The entries not yet in the file, in order.
  const std::vector<AnsiString>& Pending() const { return pending_; }

 private:
  AppendOutcome WritePending();

  AnsiString fileName_;
  std::chrono::milliseconds lockWait_;
  TStringList entries_;
  std::vector<AnsiString> pending_;
  bool held_ = false;
  std::string refusal_;  // why the last append was refused, when a link was not followed
};
