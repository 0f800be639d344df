/*
 * Keeps the journal of a rollout as a file of JSON lines that is only ever appended to. Open locks
 * the file, reads it whole, lets ParseState fold it into the last entry of each database, and then
 * adds this run's own entry. Previous answers from those records, which stay as they were at
 * opening: entries this run writes do not change them. Started and Ended append from the jobs'
 * threads, one at a time under the mutex. The first failed write is remembered and blocks all
 * later ones, which Usable and Error report.
 */
#include "batch/State.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <cerrno>
#include <climits>
#include <cstring>

#include "classlib/Win1251.h"
#include "classlib/WorkFolderFile.h"

namespace batch {

namespace {

std::string HostName() {
  // The zeroed array and the byte held back from gethostname keep the name terminated even when it
  // is cut.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "?";
  return name;
}

QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
// A missing member or one that is not a string reads as an empty string; ParseState's checks rely
// on this.
std::string S(const QJsonValue& value) { return value.toString().toStdString(); }

QJsonObject ScriptObject(const ScriptIdentity& script) {
  return QJsonObject{{"sha256", Q(script.sha256)}, {"name", Q(Utf8Text(script.name))}};
}

QJsonObject IdentityObject(const DatabaseIdentity& identity) {
  if (identity.kind == DatabaseIdentity::Kind::Server)
    return QJsonObject{{"kind", "server"}, {"name", Q(Utf8Text(identity.key))}};
  QJsonObject object{{"kind", "file"}, {"path", Q(Utf8Text(identity.key))}};
  // Strings: an inode may be larger than a JSON number holds exactly.
  if (identity.found) {
    // Written only for a file that was found. Without them the device reads back empty, and
    // Previous then skips its comparison of device and inode.
    object["device"] = Q(std::to_string(identity.device));
    object["inode"] = Q(std::to_string(identity.inode));
  }
  return object;
}

// Must build the same text as ParseState does from a recorded identity, or Previous would not find
// the database's record.
std::string KeyOf(const DatabaseIdentity& identity) {
  return (identity.kind == DatabaseIdentity::Kind::Server ? "server:" : "file:") + Utf8Text(identity.key);
}

// The entry's common part: who wrote it, when and for which script.
QJsonObject Entry(const char* kind, const ScriptIdentity& script) {
  return QJsonObject{{"entry", kind},
                     {"script", ScriptObject(script)},
                     {"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                     {"host", Q(Utf8Text(HostName()))},
                     {"pid", qint64(::getpid())}};
}

// Compact JSON has no line breaks of its own and escapes those inside strings, so an entry is
// exactly one line.
std::string Line(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

bool ReadAll(int fd, std::string& bytes) {
  char buffer[65536];
  for (;;) {
    // Reads at the offset of what has been gathered so far, so `bytes` must come in empty; the
    // descriptor's own position does not matter. On failure errno is left for the caller.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()));
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.append(buffer, std::size_t(got));
  }
}

// Who holds the state: the process of the last entry, when it is still there. A dry run writes no entry,
// so an entry's process that has ended is no holder.
std::string Holder(const std::string& bytes) {
  qint64 pid = 0;
  std::string host;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const QJsonObject object =
        QJsonDocument::fromJson(QByteArray(bytes.data() + start, qsizetype(end - start))).object();
    // Later entries overwrite earlier ones, so the last process recorded wins. A line that does
    // not parse gives an empty object and is passed over.
    if (object.value("pid").isDouble()) {
      pid = object.value("pid").toInteger();
      host = S(object.value("host"));
    }
    start = end + 1;
  }
  const bool here = host == Utf8Text(HostName());
  // Signal 0 sends nothing and only tests whether the process exists; EPERM means that it does,
  // under another user. A process on another host cannot be tested, so it is named as recorded.
  if (pid > 0 && (!here || ::kill(pid_t(pid), 0) == 0 || errno == EPERM))
    return "process " + std::to_string(pid) + " on " + host;
  return "another process (a --check, or a run that has written nothing yet)";
}

}  // namespace

std::string Utf8Text(std::string_view bytes) {
  return win1251::IsUtf8(bytes) ? std::string(bytes) : win1251::ToUtf8(bytes);
}

bool ParseState(std::string_view bytes, const std::string& name, const ScriptIdentity& script,
                StateRecords& records, std::string& error) {
  int number = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    // Blank lines are counted before they are skipped, so the number in a message matches what an
    // editor shows.
    ++number;
    const QByteArray text(bytes.data() + start, qsizetype(end - start));
    start = end + 1;
    if (text.trimmed().isEmpty()) continue;
    const std::string at = name + ", line " + std::to_string(number) + ": ";
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
      error = at + "not JSON: " + parse.errorString().toStdString();
      return false;
    }
    const QJsonObject object = document.object();
    const std::string kind = S(object.value("entry"));
    const QJsonObject scriptOf = object.value("script").toObject();
    if (!document.isObject() || (kind != "run" && kind != "started" && kind != "ended") ||
        !scriptOf.value("sha256").isString()) {
      // A line of an earlier version's state names a result but not the script it came from: taken
      // as it stands it would skip databases for a script they never saw, so it is refused with the way on.
      const bool earlier = document.isObject() && object.value("result").isString() && kind.empty();
      error =
          at + (earlier
                    ? "a result written by an earlier popravki-batch, which did not record the script; start "
                      "this rollout with a new state file"
                    : "not an entry of popravki-batch's state (\"entry\" and \"script\" are wanted)");
      return false;
    }
    // Checked for "run" entries too, so a state belongs to its script from the first run on, even
    // if no database was started.
    if (S(scriptOf.value("sha256")) != script.sha256) {
      error = name + " is the state of the script " + S(scriptOf.value("name")) + " (SHA-256 " +
              S(scriptOf.value("sha256")).substr(0, 12) + "...), not of " + Utf8Text(script.name) +
              " (SHA-256 " + script.sha256.substr(0, 12) + "...): give each script a state file of its own";
      return false;
    }
    if (kind == "run") continue;
    const QJsonObject identity = object.value("identity").toObject();
    const std::string identityKind = S(identity.value("kind"));
    const std::string key = identityKind == "server" ? "server:" + S(identity.value("name"))
                            : identityKind == "file" ? "file:" + S(identity.value("path"))
                                                     : std::string();
    // An identity without its name or path leaves just "server:" or "file:", which the final colon
    // gives away.
    if (key.empty() || key.back() == ':' || (kind == "ended" && !object.value("result").isString())) {
      error = at + "an entry without the database's identity or result";
      return false;
    }
    // Every field is replaced, so a "started" after an "ended" clears the earlier result: only the
    // newest entry of a database counts.
    StateRecords::Last& last = records.last[key];
    last.entry = kind;
    last.result = S(object.value("result"));
    // A missing mark counts as false, the cautious reading: Previous then asks for attention
    // instead of running the script again.
    last.untouched = object.value("untouched").toBool(false);
    last.device = S(identity.value("device"));
    last.inode = S(identity.value("inode"));
    if (!last.device.empty()) records.files[last.device + ":" + last.inode] = key;
  }
  return true;
}

StateFile::StateFile(int fd, std::string name, ScriptIdentity script)
    : fd_(fd), name_(std::move(name)), script_(std::move(script)) {}

StateFile::~StateFile() {
  // Closing the descriptor also gives up the lock, so the object must live as long as the run.
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<StateFile> StateFile::Open(const std::string& name, const ScriptIdentity& script, bool write,
                                           std::string& error) {
  // O_APPEND puts each entry at the end of the file. A dry run gets neither write access nor
  // O_CREAT, so it leaves no file behind.
  work_folder::Opened opened =
      work_folder::Open(name, write ? (O_RDWR | O_APPEND | O_CREAT) : O_RDONLY, 0666);
  std::unique_ptr<StateFile> state;
  if (!opened.file) {
    if (!write && opened.error == ENOENT) {  // a dry run on a rollout not begun: nothing recorded
      // With the descriptor at -1 Started and Ended write nothing, and with empty records Previous
      // lets every database run.
      state.reset(new StateFile(-1, name, script));
      return state;
    }
    error = name + ": the state cannot be " + (write ? "written: " : "read: ") +
            (opened.refusal.empty() ? std::strerror(opened.error) : opened.refusal);
    return nullptr;
  }
  // flock belongs to the open file, not to one descriptor, so the duplicate keeps the lock when
  // `opened` goes. Close-on-exec keeps a program started later from holding it.
  const int fd = ::fcntl(opened.file.get(), F_DUPFD_CLOEXEC, 0);  // the lock lives on with it
  if (fd < 0) {
    error = name + ": the state cannot be read: " + std::strerror(errno);
    return nullptr;
  }
  // From here on the object owns the descriptor, and every failing return below closes it.
  state.reset(new StateFile(fd, name, script));
  std::string bytes;
  // A dry run only reads: dry runs may share the state, never with a run.
  if (::flock(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    // Saved at once, as building the message may change errno.
    const int cause = errno;
    if (cause != EWOULDBLOCK) {
      error = name + ": the state cannot be locked: " + std::strerror(cause);
      return nullptr;
    }
    // Read without the lock, only to name the holder, so a failure or a half-written line does no
    // harm here.
    ReadAll(fd, bytes);
    error = name + ": the state is in use by " + Holder(bytes) + "; one run at a time on a state file";
    return nullptr;
  }
  // Read only once the lock is held, so no other run can add an entry between this reading and our
  // own writing.
  if (!ReadAll(fd, bytes)) {
    error = name + ": the state cannot be read: " + std::strerror(errno);
    return nullptr;
  }
  // A last line without its break, as some editors leave it, is still read; Append then puts a
  // break before the next entry so that the two do not join.
  state->endsInLineBreak_ = bytes.empty() || bytes.back() == '\n';
  if (!ParseState(bytes, name, script, state->records_, error)) return nullptr;
  // Comes after the parsing, so a refused state is left unchanged. It also shows that the file can
  // be written before any database starts.
  if (write && !state->Append(Line(Entry("run", script)))) {
    error = name + ": the state cannot be written: " + state->error_;
    return nullptr;
  }
  return state;
}

Verdict StateFile::Previous(const DatabaseIdentity& identity, bool retry) const {
  Verdict verdict;
  const std::string key = KeyOf(identity);
  const std::string file =
      identity.found ? std::to_string(identity.device) + ":" + std::to_string(identity.inode) : std::string();
  // With `retry` the kind stays Run and only `retried` tells that there was something to look at;
  // the reason is then dropped.
  const auto attention = [&](std::string reason) {
    verdict.retried = retry;
    if (retry) return verdict;
    verdict.kind = Verdict::Kind::Attention;
    verdict.reason = std::move(reason);
    return verdict;
  };
  const auto it = records_.last.find(key);
  if (it == records_.last.end()) {
    // The path is new but the file may not be: moved from /a/x.fdb to /b/x.fdb on one device, it
    // keeps its inode and is found here. The 5 characters cut off are "file:".
    if (identity.kind == DatabaseIdentity::Kind::File && !file.empty())
      if (const auto other = records_.files.find(file); other != records_.files.end())
        return attention("the state records this file (the same device and inode) as " +
                         other->second.substr(5) + "; moved or linked?");
    return verdict;
  }
  const StateRecords::Last& known = it->second;
  // Comes before the result is looked at, so another file put at a path recorded as "applied" is
  // not skipped. A file that is no longer found differs too.
  if (identity.kind == DatabaseIdentity::Kind::File && !known.device.empty() &&
      known.device + ":" + known.inode != file)
    return attention("the file at this path is not the one recorded (device " + known.device + ", inode " +
                     known.inode + "): restored or moved?");
  if (known.entry == "started") return attention("the run ended while it was under way");
  if (known.result == "applied" || known.result == "already") {
    verdict.kind = Verdict::Kind::Done;
    return verdict;
  }
  if (known.untouched) return verdict;
  // Reached by any other result without the untouched mark, such as "failed" after some statements
  // were committed.
  return attention("recorded " + known.result + " by an earlier run: its first lines may be committed");
}

// The caller holds mutex_, except in Open, where no other thread has the object yet.
bool StateFile::Append(const std::string& line) {
  // After a failure the file may end in part of an entry, and anything added would join it, so
  // nothing more is written.
  if (!error_.empty()) return false;
  const std::string bytes = endsInLineBreak_ ? line : "\n" + line;
  const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
  if (n != ssize_t(bytes.size()) || ::fdatasync(fd_) != 0) {
    // errno is set when write itself failed, or when all bytes went out and fdatasync failed. A
    // short write sets none, hence the fixed text.
    error_ = n < 0 || n == ssize_t(bytes.size()) ? std::strerror(errno) : "written in part";
    return false;
  }
  endsInLineBreak_ = true;
  return true;
}

bool StateFile::Started(const std::string& database, const DatabaseIdentity& identity) {
  if (fd_ < 0) return true;  // a dry run writes nothing
  QJsonObject entry = Entry("started", script_);
  entry["database"] = Q(Utf8Text(database));
  entry["identity"] = IdentityObject(identity);
  const std::lock_guard lock(mutex_);
  // True only after fdatasync, so the entry is on disk before the first statement is sent.
  return Append(Line(entry));
}

void StateFile::Ended(const std::string& database, const DatabaseIdentity& identity, const Record& record,
                      bool untouched) {
  if (fd_ < 0) return;
  QJsonObject entry = Entry("ended", script_);
  entry["database"] = Q(Utf8Text(database));
  entry["identity"] = IdentityObject(identity);
  entry["result"] = Q(record.result);
  entry["statements"] = record.statements;
  entry["lines"] = record.lines;
  if (record.line > 0) entry["line"] = record.line;
  entry["untouched"] = untouched;
  const std::lock_guard lock(mutex_);
  // A failure is not returned here; it shows through Usable and Error.
  Append(Line(entry));
}

bool StateFile::Usable() const {
  const std::lock_guard lock(mutex_);
  // Nothing clears error_, so once this is false it stays false.
  return error_.empty();
}

std::string StateFile::Error() const {
  const std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace batch
