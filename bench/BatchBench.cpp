// popravki-batch over many embedded databases: --jobs 8 against --jobs 1, and against GNU parallel -j8
// running isql-fb with a COMMIT after each line. Prints figures; run as
// bench/batch_bench [--databases N] [--lines L] [--jobs J] [--ledger], or bench/batch_bench --network
// for 10 databases on a private server behind a delaying relay. With --ledger the same runs again with
// --ledger on databases of their own, against the runs without.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "DelayingRelay.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "WorkDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace testing_support;

// Returns the child's wall-clock seconds. A failure ends the whole bench here, so callers use the
// figure unchecked and never print a ratio from a broken run.
double Run(const std::string& binary, const std::vector<std::string>& args, const std::string& folder,
           std::map<std::string, std::string> env = {}) {
  // Taken before the child exists, so process start, connects and disconnects count towards every
  // figure.
  const Clock::time_point start = Clock::now();
  // `emplace` leaves an LC_ALL the caller put in `env` as it is; this is only the default.
  env.emplace("LC_ALL", "C.UTF-8");
  ChildProcess child(binary, args, folder, env, folder + "/bench.out");
  const std::optional<int> status = child.WaitFor(std::chrono::minutes(30));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // An empty optional compares unequal to 0, so running past the 30 minutes is handled like a
  // non-zero exit and shown as -1.
  if (status != 0) {
    std::fprintf(stderr, "%s ended with %d\n%s", binary.c_str(), status ? *status : -1,
                 ReadBytes(folder + "/bench.out").c_str());
    std::exit(1);
  }
  return seconds;
}

// 10 databases on a private server behind a relay that delays each way by 1 ms, 100 lines each:
// --jobs 10 against --jobs 1, and the round trips a statement.
int Network(int databases, int lines) {
  const std::string folder = MakeTempFolder("popravki-batch-net-bench");
  PrivateServer server;
  // 1000 us each way makes a round trip cost at least 2 ms: at one trip a statement, 10 databases
  // of 100 lines need 1000 x 2 ms = 2 s with one job.
  testing_support::DelayingRelay relay(server.port(), std::chrono::microseconds(1000));
  std::string script, list;
  for (int i = 1; i <= lines; ++i) script += "insert into T (ID) values (" + std::to_string(i) + ")\r\n";
  WriteBytes(folder + "/fix.txt", script);
  for (int i = 1; i <= databases; ++i) {
    const std::string file = folder + "/n" + std::to_string(i) + ".gdb";
    // ID has no key or unique index. The serial and parallel runs insert the same numbers into the
    // same tables, and a key would make the second run fail.
    CreateDatabase(file, {"create table T (ID integer)"});
    SetForcedWrites(file, false);
    // The port is the relay's, not the server's; with the server's own port the runs would bypass
    // both the delay and the count.
    list += "127.0.0.1/" + std::to_string(relay.port()) + ":" + file + "\n";
  }
  WriteBytes(folder + "/list.txt", list);
  // The Firebird client takes the password from this variable, which keeps it off the command
  // line.
  const std::map<std::string, std::string> env{{"ISC_PASSWORD", server.password()}};
  const std::string batch = POPRAVKI_BATCH;
  // The relay's counter only grows, so the serial share is a difference, and it has to be taken
  // before the parallel run adds its own trips.
  const long before = relay.RoundTrips();
  const double serial = Run(batch, {"--script", "fix.txt", "--databases", "list.txt"}, folder, env);
  const long serialTrips = relay.RoundTrips() - before;
  const double parallel =
      Run(batch, {"--jobs", std::to_string(databases), "--script", "fix.txt", "--databases", "list.txt"},
          folder, env);
  // The cast comes first, so the product cannot overflow int and the divisions below keep their
  // fractions. One extra trip at each of 10 connects adds 10 / 1000 = 0.01 to the printed figure.
  const double statements = double(databases) * lines;
  std::printf("%d databases on a private server behind a 1 ms relay each way, %d lines each\n", databases,
              lines);
  std::printf("popravki-batch --jobs 1:   %7.2f s  %.2f round trips a statement (connects included)\n",
              serial, double(serialTrips) / statements);
  std::printf("popravki-batch --jobs %d:  %7.2f s  (%.2fx --jobs 1)\n", databases, parallel,
              serial / parallel);
  std::system(("rm -rf '" + folder + "'").c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Recognised only as the first argument; whatever follows it is ignored.
  if (argc > 1 && std::string(argv[1]) == "--network") return Network(10, 100);
  int databases = 40, lines = 500, jobs = 8;
  bool ledger = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--ledger") {
      ledger = true;
      continue;
    }
    if (i + 1 >= argc) break;
    const int value = std::atoi(argv[++i]);
    if (option == "--databases") databases = value;
    if (option == "--lines") lines = value;
    if (option == "--jobs") jobs = value;
  }
  const std::string folder = MakeTempFolder("popravki-batch-bench");
  std::string script, isql;
  for (int i = 1; i <= lines; ++i) {
    const std::string line =
        "insert into T (ID, NAME) values (" + std::to_string(i) + ", 'line " + std::to_string(i) + "')";
    // The two files hold the same statements. Here the line end closes a statement; isql needs the
    // semicolon and an explicit commit.
    script += line + "\r\n";
    isql += line + ";\ncommit;\n";
  }
  WriteBytes(folder + "/fix.txt", script);
  WriteBytes(folder + "/fix.sql", isql);
  // A list of `databases` fresh databases named PREFIX1.gdb, PREFIX2.gdb, ...
  const auto makeList = [&](const std::string& prefix, const std::string& listName) {
    std::string list;
    for (int i = 1; i <= databases; ++i) {
      const std::string name = folder + "/" + prefix + std::to_string(i) + ".gdb";
      CreateDatabase(name, {"create table T (ID integer, NAME varchar(40))"});
      SetForcedWrites(name, false);
      list += name + "\n";
    }
    WriteBytes(folder + "/" + listName, list);
  };
  makeList("b", "list.txt");
  if (ledger) {
    // Each of these lists serves one timed run, so no ledger figure is taken on tables that
    // another timed run has filled.
    makeList("l", "ledger1.txt");
    makeList("m", "ledgerJ.txt");
    makeList("f", "ledgerFirst.txt");
  }
  // Belongs after the last database is made and before the first child starts, as an embedded
  // engine can hold its files against other processes.
  EndFirebirdClient();

  const std::string batch = POPRAVKI_BATCH;
  // No --jobs here: the "--jobs 1" label printed below relies on one job being the program's
  // default.
  std::vector<std::string> one{"--script", "fix.txt", "--databases", "list.txt"};
  std::vector<std::string> many{"--jobs",  std::to_string(jobs), "--script",
                                "fix.txt", "--databases",        "list.txt"};
  // This run and the next two share list.txt, so each table there ends with three times `lines`
  // rows; T must stay without a unique key.
  const double serial = Run(batch, one, folder);
  const double parallel = Run(batch, many, folder);
  // The shell is needed for the redirection: parallel reads list.txt and puts each path in place
  // of {}, one isql-fb per database.
  const double isqlParallel = Run("/bin/sh",
                                  {"-c", "parallel --will-cite -j" + std::to_string(jobs) +
                                             " isql-fb -q -user SYSDBA -i fix.sql {} < list.txt"},
                                  folder);
  // With the defaults 40 x 500 = 20000, so a run of 10 s prints as 2000 statements/s.
  const double statements = double(databases) * lines;
  std::printf("%d embedded databases x %d lines, forced writes off, %u cores\n", databases, lines,
              std::thread::hardware_concurrency());
  std::printf("popravki-batch --jobs 1:  %7.2f s  %8.0f statements/s\n", serial, statements / serial);
  std::printf("popravki-batch --jobs %d:  %7.2f s  %8.0f statements/s  (%.2fx --jobs 1)\n", jobs, parallel,
              statements / parallel, serial / parallel);
  std::printf("parallel -j%d isql-fb:     %7.2f s  %8.0f statements/s  (popravki-batch %.2fx faster)\n", jobs,
              isqlParallel, statements / isqlParallel, isqlParallel / parallel);
  if (ledger) {
    // A rollout's usual case: the ledger's tables are there from an earlier script, made untimed here.
    WriteBytes(folder + "/earlier.txt", "update T set ID = ID where ID < 0\r\n");
    const std::string j = std::to_string(jobs);
    // The update matches no row, as these tables are still empty. Its time is dropped, but a
    // failure still stops the bench before the timed runs.
    for (const char* list : {"ledger1.txt", "ledgerJ.txt"})
      Run(batch, {"--ledger", "--jobs", j, "--script", "earlier.txt", "--databases", list}, folder);
    const double serialLedger =
        Run(batch, {"--ledger", "--script", "fix.txt", "--databases", "ledger1.txt"}, folder);
    const double parallelLedger =
        Run(batch, {"--ledger", "--jobs", j, "--script", "fix.txt", "--databases", "ledgerJ.txt"}, folder);
    // The first run on each database makes the tables too.
    const double firstLedger = Run(
        batch, {"--ledger", "--jobs", j, "--script", "fix.txt", "--databases", "ledgerFirst.txt"}, folder);
    // Here the ledger run is the numerator, so above 1 means slower: 11 s against 10 s prints
    // 1.10x. In the "--jobs 1" ratio above, higher means faster.
    std::printf("with --ledger, --jobs 1:  %7.2f s  %8.0f statements/s  (%.2fx the time without)\n",
                serialLedger, statements / serialLedger, serialLedger / serial);
    std::printf("with --ledger, --jobs %d:  %7.2f s  %8.0f statements/s  (%.2fx the time without)\n", jobs,
                parallelLedger, statements / parallelLedger, parallelLedger / parallel);
    std::printf("  its first use, the tables made: --jobs %d %.2f s (%.2fx)\n", jobs, firstLedger,
                firstLedger / parallel);
  }
  std::system(("rm -rf '" + folder + "'").c_str());
  return 0;
}
