// Round trips and time per script line over a link with latency: a private Firebird server on loopback,
// reached through a relay of our own (DelayingRelay) that holds every burst for --delay-us in each
// direction and counts round trips. For DML, DDL and select lines it runs
//   (a) the database layer: TSQLQuery::ExecSQL on a connection set up as the open-database command sets
//       it (dialect 3, WIN1251), one line after another;
//   (b) a bare loop of the same client calls straight on the OO API, with nothing else around them;
//   (p) for reference, the prepared way of running a line: start, prepare, execute, free, commit.
// Then it counts the calls of (b) and (p) one by one, which shows what the client sends on its own and
// what it holds back to send with the next call.
//
// Usage: network_bench [--lines N] [--delay-us D] [--ledger]
//   --lines N     INSERT lines (default 500); the other kinds run N/5 lines each
//   --delay-us D  delay added in each direction (default 1000: 1 ms each way)
//   --ledger      (a) as popravki-batch --ledger runs it: the lock held, each line's ledger row inserted
//                 in the line's own transaction
// Figures only; nothing here passes or fails. Everything stays on 127.0.0.1, every loop is bounded, and
// an alarm ends the process should the server stop answering.
#include <firebird/Interface.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DelayingRelay.h"
#include "FirebirdApi.h"
#include "FirebirdDatabase.h"
#include "PrivateServer.h"
#include "WorkDir.h"
#include "batch/Ledger.h"
#include "db/DatabaseError.h"
#include "db/DesignedSettings.h"
#include "db/SQLConnection.h"
#include "db/SQLQuery.h"
#include "db/Session.h"

namespace {

using namespace Firebird;
using Clock = std::chrono::steady_clock;
using testing_support::Checked;
using testing_support::Master;

constexpr unsigned kWholeRunSeconds = 900;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One kind of script line: its name and its i-th line. `tag` keeps the DDL lines of the runs apart.
struct Kind {
  const char* name;
  long lines;
  std::function<std::string(long i, const std::string& tag)> line;
  bool yieldsRows;  // refused by execute without room for output, then run prepared in the same transaction
};

std::vector<Kind> Kinds(long n) {
  return {
      {"DML: insert", n,
       [](long i, const std::string& tag) {
         return "insert into N_POPR (KOD_UNIV) values ('" + tag + " " + std::to_string(i) + "')";
       },
       false},
      {"DML: update ... returning", n / 5,
       [](long, const std::string&) { return std::string("update COUNTER set N = N + 1 returning N"); },
       false},
      {"DDL: create table", n / 5,
       [](long i, const std::string& tag) {
         return "create table T_" + tag + "_" + std::to_string(i) + " (A integer)";
       },
       false},
      {"select", n / 5,
       [](long i, const std::string&) {
         return "select KOD_UNIV from N_POPR where KOD_UNIV = 'layer " + std::to_string(i) + "'";
       },
       true},
  };
}

struct Figure {
  double seconds = 0;
  double roundTrips = 0;  // per line
};

// The same text the layer sends: the query's statement text ends in CR LF.
std::string AsSent(const std::string& line) { return line + "\r\n"; }

class Bench {
 public:
  Bench(const std::string& address, const std::string& password, testing_support::DelayingRelay& relay,
        bool ledger)
      : address_(address), password_(password), relay_(relay), ledger_(ledger) {}

  // (a)
  Figure Layer(const Kind& kind) {
    TSQLConnection connection;
    TSQLQuery query(&connection);
    ApplyDesignedSettings(connection);
    ApplyDesignedSettings(query);
    connection.Params.SetValue("SQLDialect", "3");
    connection.Params.SetValue("ServerCharSet", "WIN1251");
    connection.Params.SetValue("Database", address_);
    connection.Params.SetValue("User_Name", "SYSDBA");
    connection.Params.SetValue("Password", password_);
    connection.Open();
    std::unique_ptr<batch::ledger::Ledger> ledger;
    batch::ledger::Script script{batch::ledger::Sha256(kind.name), "network_bench", {}};
    if (ledger_) {
      for (long i = 1; i <= kind.lines; ++i)
        script.lines.push_back(batch::ledger::Sha256(kind.line(i, "layer")));
      connection.Run([&](work::Progress& progress) {
        ledger = std::make_unique<batch::ledger::Ledger>(
            connection.Attachment()->Opened(*connection.Settings(), progress), batch::ledger::ThisProcess());
        ledger->Make();
        ledger->Lock();
      });
    }
    const Figure figure = Timed(kind.lines, [&](long i) {
      if (ledger) query.BeforeCommit = [&, i](db::Transaction& t) { ledger->Record(t, script, int(i)); };
      query.SetSQL(kind.line(i, "layer"));
      query.ExecSQL();
    });
    connection.Run([&](work::Progress&) { ledger.reset(); });
    return figure;
  }

  // (b)
  Figure Bare(const Kind& kind) {
    return OnAttachment([&](ThrowStatusWrapper* st, IAttachment* a, const std::vector<unsigned char>& tpb) {
      return Timed(kind.lines, [&](long i) {
        const std::string sql = AsSent(kind.line(i, "bare"));
        ITransaction* t = a->startTransaction(st, unsigned(tpb.size()), tpb.data());
        if (!kind.yieldsRows) {
          a->execute(st, t, unsigned(sql.size()), sql.data(), 3, nullptr, nullptr, nullptr, nullptr);
          t->commit(st);
          return;
        }
        try {
          a->execute(st, t, unsigned(sql.size()), sql.data(), 3, nullptr, nullptr, nullptr, nullptr);
        } catch (const FbException&) {
        }
        IStatement* s =
            a->prepare(st, t, unsigned(sql.size()), sql.data(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        IResultSet* rows = s->openCursor(st, t, nullptr, nullptr, nullptr, 0);
        rows->close(st);
        s->free(st);
        t->commit(st);
      });
    });
  }

  // (p): how a line without output ran when it was always prepared first.
  Figure Prepared(const Kind& kind) {
    return OnAttachment([&](ThrowStatusWrapper* st, IAttachment* a, const std::vector<unsigned char>& tpb) {
      return Timed(kind.lines, [&](long i) {
        const std::string sql = AsSent(kind.line(i, "prepared"));
        ITransaction* t = a->startTransaction(st, unsigned(tpb.size()), tpb.data());
        IStatement* s =
            a->prepare(st, t, unsigned(sql.size()), sql.data(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        if (kind.yieldsRows) {
          s->openCursor(st, t, nullptr, nullptr, nullptr, 0)->close(st);
        } else {
          IMessageMetadata* out = s->getOutputMetadata(st);
          std::vector<unsigned char> row(out->getMessageLength(st));
          s->execute(st, t, nullptr, nullptr, row.empty() ? nullptr : out,
                     row.empty() ? nullptr : row.data());
          out->release();
        }
        s->free(st);
        t->commit(st);
      });
    });
  }

  // Round trips of each call of the two INSERT sequences, counted on their own over `lines` lines.
  void CallByCall(long lines) {
    OnAttachment([&](ThrowStatusWrapper* st, IAttachment* a, const std::vector<unsigned char>& tpb) {
      long start = 0, execute = 0, commit = 0;
      long pStart = 0, pPrepare = 0, pExecute = 0, pFree = 0, pCommit = 0;
      for (long i = 0; i < lines; ++i) {
        const std::string sql =
            AsSent("insert into N_POPR (KOD_UNIV) values ('calls " + std::to_string(i) + "')");
        long before = relay_.RoundTrips();
        auto take = [&](long& into) {
          const long now = relay_.RoundTrips();
          into += now - before;
          before = now;
        };
        ITransaction* t = a->startTransaction(st, unsigned(tpb.size()), tpb.data());
        take(start);
        a->execute(st, t, unsigned(sql.size()), sql.data(), 3, nullptr, nullptr, nullptr, nullptr);
        take(execute);
        t->commit(st);
        take(commit);

        t = a->startTransaction(st, unsigned(tpb.size()), tpb.data());
        take(pStart);
        IStatement* s =
            a->prepare(st, t, unsigned(sql.size()), sql.data(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        take(pPrepare);
        s->execute(st, t, nullptr, nullptr, nullptr, nullptr);
        take(pExecute);
        s->free(st);
        take(pFree);
        t->commit(st);
        take(pCommit);
      }
      // A select line: refused at once, then prepared and opened in the same transaction.
      std::vector<long> select(7, 0);
      for (long i = 0; i < lines; ++i) {
        const std::string sql =
            AsSent("select KOD_UNIV from N_POPR where KOD_UNIV = 'calls " + std::to_string(i) + "'");
        long before = relay_.RoundTrips();
        std::size_t call = 0;
        auto take = [&] {
          const long now = relay_.RoundTrips();
          select[call++] += now - before;
          before = now;
        };
        ITransaction* t = a->startTransaction(st, unsigned(tpb.size()), tpb.data());
        take();
        try {
          a->execute(st, t, unsigned(sql.size()), sql.data(), 3, nullptr, nullptr, nullptr, nullptr);
        } catch (const FbException&) {
        }
        take();
        IStatement* s =
            a->prepare(st, t, unsigned(sql.size()), sql.data(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        take();
        IResultSet* rows = s->openCursor(st, t, nullptr, nullptr, nullptr, 0);
        take();
        rows->close(st);
        take();
        s->free(st);
        take();
        t->commit(st);
        take();
      }
      const double n = double(lines);
      std::printf("\nround trips of each call, %ld INSERT lines:\n", lines);
      std::printf("  execute at once:  start %.2f  execute %.2f  commit %.2f\n", start / n, execute / n,
                  commit / n);
      std::printf("  prepared:         start %.2f  prepare %.2f  execute %.2f  free %.2f  commit %.2f\n",
                  pStart / n, pPrepare / n, pExecute / n, pFree / n, pCommit / n);
      std::printf("and of a select line, %ld lines:\n", lines);
      std::printf(
          "  refused:          start %.2f  execute %.2f\n"
          "  then prepared:    prepare %.2f  open %.2f  close %.2f  free %.2f  commit %.2f\n",
          select[0] / n, select[1] / n, select[2] / n, select[3] / n, select[4] / n, select[5] / n,
          select[6] / n);
      return Figure{};
    });
  }

 private:
  Figure Timed(long lines, const std::function<void(long)>& line) {
    const long before = relay_.RoundTrips();
    const auto t0 = Clock::now();
    for (long i = 1; i <= lines; ++i) line(i);
    return {Seconds(Clock::now() - t0), double(relay_.RoundTrips() - before) / double(lines)};
  }

  Figure OnAttachment(const std::function<Figure(ThrowStatusWrapper*, IAttachment*,
                                                 const std::vector<unsigned char>&)>& work) {
    return Checked("bare loop", [&](ThrowStatusWrapper* st) {
      const std::vector<unsigned char> dpb = testing_support::Dpb(st, "SYSDBA", password_, "WIN1251", false);
      IProvider* provider = Master()->getDispatcher();
      IAttachment* a = provider->attachDatabase(st, address_.c_str(), unsigned(dpb.size()), dpb.data());
      provider->release();
      const std::vector<unsigned char> tpb = testing_support::LayerTpb(st);
      const Figure f = work(st, a, tpb);
      a->detach(st);
      return f;
    });
  }

  std::string address_, password_;
  testing_support::DelayingRelay& relay_;
  bool ledger_;
};

long Option(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long lines = std::max(5L, Option(argc, argv, "--lines", 500));
  const long delayUs = std::max(0L, Option(argc, argv, "--delay-us", 1000));
  bool ledger = false;
  for (int i = 1; i < argc; ++i) ledger = ledger || std::strcmp(argv[i], "--ledger") == 0;
  ::alarm(kWholeRunSeconds);
  try {
    testing_support::WorkDir dir;
    const std::string path = dir.file("net.gdb");
    testing_support::CreateDatabase(path,
                                    {"create table COUNTER (N integer)", "insert into COUNTER values (0)"});
    testing_support::SetForcedWrites(path, false);
    testing_support::PrivateServer server;
    testing_support::DelayingRelay relay(server.port(), std::chrono::microseconds(delayUs));
    const std::string address = "127.0.0.1/" + std::to_string(relay.port()) + ":" + path;
    std::printf("private server on 127.0.0.1:%d, relay on 127.0.0.1:%d adding %ld us each way\n",
                server.port(), relay.port(), delayUs);

    Bench bench(address, server.password(), relay, ledger);
    if (ledger) std::printf("(a) with the ledger: the lock held, a row inserted with each line\n");
    std::printf("\n%-27s %8s %8s %8s   %9s %9s %9s   %s\n", "", "(a) rt", "(b) rt", "(p) rt", "(a) ms",
                "(b) ms", "(p) ms", "(a)/(b) time");
    for (const Kind& kind : Kinds(lines)) {
      const Figure a = bench.Layer(kind);
      const Figure b = bench.Bare(kind);
      const Figure p = bench.Prepared(kind);
      const double n = double(kind.lines);
      std::printf("%-27s %8.2f %8.2f %8.2f   %9.3f %9.3f %9.3f   %.3f   (%ld lines)\n", kind.name,
                  a.roundTrips, b.roundTrips, p.roundTrips, 1000 * a.seconds / n, 1000 * b.seconds / n,
                  1000 * p.seconds / n, a.seconds / b.seconds, kind.lines);
    }
    std::printf("  rt: round trips per line; ms: milliseconds per line\n");
    bench.CallByCall(std::min(lines, 100L));

    // Every line of every run must have done its work for the figures to stand.
    const testing_support::Login login{"SYSDBA", server.password()};
    const std::string direct = server.Address(path);
    const long inserted =
        std::stol(testing_support::QueryValue(direct, "select count(*) from N_POPR", login));
    const long counter = std::stol(testing_support::QueryValue(direct, "select N from COUNTER", login));
    const long expectedInserts = 3 * lines + std::min(lines, 100L) * 2;
    if (inserted != expectedInserts || counter != 3 * (lines / 5))
      std::printf("  !! %ld rows inserted (expected %ld), counter %ld (expected %ld)\n", inserted,
                  expectedInserts, counter, 3 * (lines / 5));
  } catch (const EDatabaseError& e) {
    std::printf("benchmark stopped: %s\n", e.Message().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::printf("benchmark stopped: %s\n", e.what());
    return 1;
  }
  return 0;
}
