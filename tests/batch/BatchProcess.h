// popravki-batch as a process for the tests: started in a work folder with its standard output and
// error in files, the clock fixed, the JSON lines read by jq; fixtures with embedded databases and with
// a private server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FirebirdDatabase.h"
#include "HeldLine.h"
#include "PrivateServer.h"
#include "WorkDir.h"

namespace batch_test {

using namespace std::chrono_literals;
using namespace testing_support;

inline const std::string kBatch = POPRAVKI_BATCH;

// The log's entries, as literal Windows-1251 bytes.
inline const std::string kDate = "9 Jan 2027\r\n";  // the C locale's short date of the clock below
inline const std::string kConnected = "\xD0\xE0\xE1\xEE\xF2\xE0\xE5\xEC \xF1 \xE1\xE0\xE7\xEE\xE9: ";
inline const std::string kConnectFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xFF \xF1 \xE1\xE0\xE7\xEE\xE9: ";
inline const std::string kLoading = "\xC7\xE0\xE3\xF0\xF3\xE6\xE0\xE5\xEC \xF4\xE0\xE9\xEB: ";
inline const std::string kProcessed =
    "\xCE\xE1\xF0\xE0\xE1\xEE\xF2\xE0\xED\xEE \xE7\xE0\xEF\xF0\xEE\xF1\xEE\xE2: ";
inline const std::string kFailed =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xE2\xFB\xEF\xEE\xEB\xED\xE5\xED\xE8\xFF \xE7\xE0\xEF\xF0\xEE\xF1\xE0:  ";

struct Result {
  std::optional<int> status;
  std::string out, err;
};

// The clock reads 9 January 2027 when the program starts; its monotonic clock stays the machine's.
inline std::map<std::string, std::string> Environment(std::map<std::string, std::string> extra = {}) {
  extra.emplace("LD_PRELOAD", POPRAVKI_FAKETIME);
  extra.emplace("FAKETIME", "@2027-01-09 10:00:00");
  extra.emplace("FAKETIME_DONT_FAKE_MONOTONIC", "1");
  extra.emplace("LC_ALL", "C.UTF-8");
  return extra;
}

// Starts popravki-batch in `dir` with its standard output and error in files of their own.
class Batch {
 public:
  Batch(const WorkDir& dir, const std::vector<std::string>& args, std::map<std::string, std::string> env = {})
      : dir_(dir),
        process_("/bin/sh", Arguments(dir, args), dir.path(), Environment(std::move(env)),
                 dir.file("batch.out")) {}
  static std::vector<std::string> Arguments(const WorkDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-c", "exec \"$0\" \"$@\" 2>\"" + dir.file("batch.err") + "\"", kBatch};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  ChildProcess& process() { return process_; }
  Result Wait(std::chrono::milliseconds limit = 60s) {
    Result r;
    r.status = process_.WaitFor(limit);
    r.out = ReadBytes(dir_.file("batch.out"));
    r.err = ReadBytes(dir_.file("batch.err"));
    return r;
  }

 private:
  const WorkDir& dir_;
  ChildProcess process_;
};

inline Result RunBatch(const WorkDir& dir, const std::vector<std::string>& args,
                       std::map<std::string, std::string> env = {}) {
  return Batch(dir, args, std::move(env)).Wait();
}

inline std::string Count(const std::string& database, const Login& login = {}) {
  return QueryValue(database, "select count(*) from T", login);
}

// The JSON lines, each reduced by jq to "database result statements line".
inline std::string Jq(const WorkDir& dir, const std::string& json, const std::string& filter) {
  WriteBytes(dir.file("json.txt"), json);
  const std::string command =
      "jq -r '" + filter + "' < \"" + dir.file("json.txt") + "\" > \"" + dir.file("jq.txt") + "\" 2>&1";
  if (std::system(command.c_str()) != 0) return "jq refused: " + ReadBytes(dir.file("jq.txt"));
  return ReadBytes(dir.file("jq.txt"));
}

// No signal waits for the process `pid`: each sent has been delivered to its handler.
inline bool NothingPending(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  const std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (const char* field : {"\nSigPnd:\t", "\nShdPnd:\t"}) {
    const std::size_t at = status.find(field);
    if (at == std::string::npos) return false;
    const std::string mask = status.substr(at + std::strlen(field), 16);
    if (mask.find_first_not_of('0') != std::string::npos) return false;
  }
  return true;
}

inline const char* const kSummary =
    R"(.database + " " + .result + " " + (.statements|tostring) + " " + ((.line // 0)|tostring))";

class BatchTest : public ::testing::Test {
 protected:
  void MakeBase(const std::string& name, std::vector<std::string> extra = {}) {
    extra.insert(extra.begin(), "create table T (ID integer)");
    CreateDatabase(dir.file(name), extra);
  }
  void Script(const std::string& name, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteBytes(dir.file(name), bytes);
  }
  WorkDir dir;
};

// On a private server: a row the test's own transaction holds keeps a line under way as long as the test
// wants.
class ServerBatch : public BatchTest {
 protected:
  void SetUp() override {
    for (const char* name : {"h1.gdb", "h2.gdb"}) MakeBase(name, {kUniqueIds});
  }
  std::string At(const char* name) const { return server.Address(dir.file(name)); }
  Login Sysdba() const { return Login{"SYSDBA", server.password()}; }
  std::map<std::string, std::string> Password() const { return {{"ISC_PASSWORD", server.password()}}; }
  PrivateServer server;
};

}  // namespace batch_test
