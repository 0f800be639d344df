// The state file's reader. For every input it ends without a crash (a bad escape once aborted the
// program); a refusal names the state and a line that exists, or both scripts; and what it reads does not
// hang on formatting: the same lines written again by Qt's JSON writer in its compact form read as the
// same records.
#include <QByteArray>
#include <QJsonDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch/State.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Same(const batch::StateRecords& a, const batch::StateRecords& b) {
  if (a.files != b.files || a.last.size() != b.last.size()) return false;
  for (const auto& [key, last] : a.last) {
    const auto it = b.last.find(key);
    if (it == b.last.end() || it->second.entry != last.entry || it->second.result != last.result ||
        it->second.untouched != last.untouched || it->second.device != last.device ||
        it->second.inode != last.inode)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const batch::ScriptIdentity script{"5e1f", "fix.txt"};
  batch::StateRecords records;
  std::string error;
  int lines = 0;
  for (std::size_t at = 0; at < bytes.size();
       at = bytes.find('\n', at) == std::string_view::npos ? bytes.size() : bytes.find('\n', at) + 1)
    ++lines;
  if (!batch::ParseState(bytes, "state.jsonl", script, records, error)) {
    if (error.rfind("state.jsonl is the state of the script ", 0) == 0) return 0;
    Check(error.rfind("state.jsonl, line ", 0) == 0);
    const int number = std::atoi(error.c_str() + 18);
    Check(number >= 1 && number <= lines);
    return 0;
  }
  std::string compact;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    const QByteArray line(bytes.data() + start, qsizetype(end - start));
    start = end + 1;
    if (line.trimmed().isEmpty()) continue;
    compact += QJsonDocument::fromJson(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
  }
  batch::StateRecords again;
  Check(batch::ParseState(compact, "state.jsonl", script, again, error));
  Check(Same(records, again));
  return 0;
}
