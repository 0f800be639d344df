// A transaction of a session, for work of the program's own beside the script's lines: statements with
// parameters, rows read back as text, a lock conflict told apart. It runs on the connection's database
// thread, like everything else of the session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

class Session;

// Parameter values and column values travel as UTF-8 text; the server converts them to and from the
// columns' types.
using Values = std::vector<std::string>;
using Row = std::vector<std::optional<std::string>>;  // nullopt for NULL

class Transaction {
 public:
  struct Impl;
  explicit Transaction(std::unique_ptr<Impl> impl);
  // Rolls back a transaction of its own that neither Commit nor Rollback ended; one it was lent is left
  // to its owner.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Runs `sql`, its ? markers given `values` in order, in one call to the server. Raises EDatabaseError.
  void Execute(std::string_view sql, const Values& values = {});
  // As Execute, but an update conflict with a transaction still under way (NO WAIT) gives that
  // transaction's number, as the server reports it, instead of raising.
  std::optional<long long> ExecuteUnlessLocked(std::string_view sql, const Values& values = {});
  // Every row of the select `sql`.
  std::vector<Row> Select(std::string_view sql, const Values& values = {});

  void Commit();
  void Rollback();

 private:
  friend class Prepared;
  std::unique_ptr<Impl> impl_;
};

// A statement prepared once and executed in any transaction of its session: for work repeated in many
// transactions, which would otherwise be prepared again in each.
class Prepared {
 public:
  struct Impl;
  // Prepares `sql` in `transaction`. Raises EDatabaseError.
  Prepared(Transaction& transaction, std::string_view sql);
  ~Prepared();  // frees it, unless its session has ended (which freed it)
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  // Runs it in `transaction` with `values` for its ? markers: over a network one round trip.
  void Execute(Transaction& transaction, const Values& values);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace db
