#include "batch/Report.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "classlib/StandardError.h"

namespace batch {

namespace {

void Escape(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", byte);
          out += code;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

bool HasReason(const Record& record) {
  return record.result == "failed" || record.result == "unreachable" || record.result == "needs-attention" ||
         record.result == "busy";
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// The engine's message as one readable line.
std::string ReasonText(const AnsiString& reason) {
  // Each run of line breaks, with the "-" that starts the engine's continuation lines, becomes "; ".
  const std::string text = standard_error::Readable(reason);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\r' && text[i] != '\n') {
      out += text[i++];
      continue;
    }
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size()) out += "; ";
  }
  return out;
}

}  // namespace

std::string JsonLine(const Record& record) {
  std::string out = "{\"database\":";
  Escape(out, record.database);
  out += ",\"result\":";
  Escape(out, record.result);
  out += ",\"statements\":" + std::to_string(record.statements);
  out += ",\"lines\":" + std::to_string(record.lines);
  if (record.from > 0) out += ",\"from\":" + std::to_string(record.from);
  if (record.line > 0) out += ",\"line\":" + std::to_string(record.line);
  if (HasReason(record)) {
    if (record.line > 0) {
      out += ",\"statement\":";
      Escape(out, win1251::ToUtf8(record.statement));
    }
    out += ",\"reason\":";
    Escape(out, standard_error::Readable(record.reason));
  }
  out += ",\"seconds\":" + Seconds(record.seconds) + "}";
  return out;
}

Reporter::Reporter(bool json, bool terminal) : json_(json), terminal_(terminal) {
  if (!terminal_) return;
  drawer_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) Draw();
  });
}

Reporter::~Reporter() {
  if (!drawer_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  drawer_.join();
}

void Reporter::Started(Progress* progress) {
  const std::lock_guard lock(mutex_);
  running_.push_back(progress);
}

void Reporter::Clear() {
  if (drawn_ == 0) return;
  std::cerr << "\x1b[" << drawn_ << "F\x1b[J" << std::flush;  // up to the first live line, then clear
  drawn_ = 0;
}

void Reporter::Draw() {
  Clear();
  std::string text;
  const auto now = std::chrono::steady_clock::now();
  for (const Progress* progress : running_) {
    constexpr int kWidth = 20;
    const int done = progress->done.load();
    const int filled = progress->lines > 0 ? done * kWidth / progress->lines : kWidth;
    text += progress->database + " [" + std::string(std::size_t(filled), '#') +
            std::string(std::size_t(kWidth - filled), '.') + "] " + std::to_string(done) + "/" +
            std::to_string(progress->lines) + " " +
            Seconds(std::chrono::duration<double>(now - progress->start).count()) + " s\n";
  }
  std::cerr << text << std::flush;
  drawn_ = int(running_.size());
}

void Reporter::Ended(const Record& record, Progress* progress) {
  const std::lock_guard lock(mutex_);
  if (progress) std::erase(running_, progress);
  if (record.result.empty()) return;  // another name of a database already in the run
  if (json_) std::cout << JsonLine(record) << std::endl;
  if (terminal_) return;  // the table after the last
  std::string line = record.database + ": " + record.result + ", " + std::to_string(record.statements) +
                     " of " + std::to_string(record.lines) + " statements, " + Seconds(record.seconds) + " s";
  if (record.line > 0) line += ", line " + std::to_string(record.line);
  if (!record.reason.empty()) line += ": " + ReasonText(record.reason);
  line += "\n";
  std::cerr << line << std::flush;
}

void Reporter::Finish(const std::vector<Record>& records) {
  if (!terminal_) return;
  const std::lock_guard lock(mutex_);
  running_.clear();
  Clear();
  std::size_t width = 8;
  for (const Record& record : records) width = std::max(width, record.database.size());
  std::string table =
      "DATABASE" + std::string(width - 8, ' ') + "  RESULT           STATEMENTS  SECONDS  REASON\n";
  for (const Record& record : records) {
    std::string statements = std::to_string(record.statements) + "/" + std::to_string(record.lines);
    std::string result = record.result;
    table += record.database + std::string(width - record.database.size(), ' ') + "  " + result +
             std::string(result.size() < 15 ? 15 - result.size() : 0, ' ') + "  " + statements +
             std::string(statements.size() < 10 ? 10 - statements.size() : 0, ' ') + "  " +
             Seconds(record.seconds) + "  ";
    if (record.line > 0) table += "line " + std::to_string(record.line) + ": ";
    table += ReasonText(record.reason) + "\n";
  }
  std::cerr << table << std::flush;
}

}  // namespace batch
