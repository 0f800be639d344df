#include "FirebirdDatabase.h"

#include <ibase.h>

#include <cstring>
#include <stdexcept>

#include "FirebirdApi.h"

namespace testing_support {

namespace {

using namespace Firebird;

// Releases a reference on every way out unless the normal end took it.
template <class I>
struct Ref {
  I* p = nullptr;
  Ref() = default;
  explicit Ref(I* i) : p(i) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->release();
  }
  I* operator->() const { return p; }
};

std::vector<unsigned char> Dpb(ThrowStatusWrapper* st, const Login& login, bool create) {
  return testing_support::Dpb(st, login.user, login.password, login.charset, create);
}

// A fixture transaction never waits on a lock: a test that leaves one held fails instead of hanging.
// A write (DDL, the rows a test starts from) runs read committed. A read runs in a read-only snapshot:
// Firebird 3's read committed decides each record's visibility as the scan reaches it, so a count whose
// scan crosses another transaction's commit counts only the part of that transaction's rows it meets
// afterwards, a figure the database never held.
enum class Access { Write, Read };

std::vector<unsigned char> MakeTpb(Access access) {
  return Checked("transaction parameters", [&](ThrowStatusWrapper* st) {
    IXpbBuilder* b = Master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
    if (access == Access::Write) {
      b->insertTag(st, isc_tpb_read_committed);
      b->insertTag(st, isc_tpb_rec_version);
      b->insertTag(st, isc_tpb_write);
    } else {
      b->insertTag(st, isc_tpb_concurrency);
      b->insertTag(st, isc_tpb_read);
    }
    b->insertTag(st, isc_tpb_nowait);
    return TakeBuffer(st, b);
  });
}

const std::vector<unsigned char>& Tpb(Access access) {
  static const std::vector<unsigned char> write = MakeTpb(Access::Write), read = MakeTpb(Access::Read);
  return access == Access::Write ? write : read;
}

// Runs an ending call (detach, rollback) without throwing; when it fails, the reference is let go by hand.
template <class I, class End>
void EndOrRelease(I* p, End end) {
  CheckStatusWrapper quiet(Master()->getStatus());
  end(p, &quiet);
  if (quiet.getState() & IStatus::STATE_ERRORS) p->release();
  quiet.dispose();
}

// How an owner lets its interface go when no normal end was reached, and how an attachment always ends.
void Abandon(IAttachment* p) {
  EndOrRelease(p, [](IAttachment* a, CheckStatusWrapper* st) { a->detach(st); });
}
void Abandon(ITransaction* p) {
  EndOrRelease(p, [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); });
}
void Abandon(IStatement* p) {
  EndOrRelease(p, [](IStatement* s, CheckStatusWrapper* st) { s->free(st); });
}
void Abandon(IResultSet* p) {
  EndOrRelease(p, [](IResultSet* r, CheckStatusWrapper* st) { r->close(st); });
}

// The one owner of one reference that a normal end (commit, free, close, detach) hands back to Firebird:
// after that call succeeded, Released(); on every other way out, Abandon.
template <class I>
class Owned {
 public:
  explicit Owned(I* p = nullptr) : p_(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (p_) Abandon(p_);
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  void Released() { p_ = nullptr; }
  void Take(I* p) { p_ = p; }  // while it holds none

 private:
  I* p_;
};

ITransaction* Begin(IAttachment* attachment, Access access, ThrowStatusWrapper* st) {
  const std::vector<unsigned char>& tpb = Tpb(access);
  return attachment->startTransaction(st, unsigned(tpb.size()), tpb.data());
}

}  // namespace

struct DirectConnection::Impl {
  explicit Impl(IAttachment* a) : attachment(a) {}
  Owned<IAttachment> attachment;  // detached when the connection ends
};

namespace {
IAttachment* Attach(const std::string& database, const Login& login, DirectConnection::Open how) {
  const bool create = how == DirectConnection::Open::Create;
  return Checked((create ? "create " : "attach ") + database, [&](ThrowStatusWrapper* st) {
    const std::vector<unsigned char> dpb = Dpb(st, login, create);
    Ref<IProvider> dispatcher(Master()->getDispatcher());
    return create ? dispatcher->createDatabase(st, database.c_str(), unsigned(dpb.size()), dpb.data())
                  : dispatcher->attachDatabase(st, database.c_str(), unsigned(dpb.size()), dpb.data());
  });
}
}  // namespace

DirectConnection::DirectConnection(const std::string& database, const Login& login, Open how)
    : impl_(new Impl(Attach(database, login, how))) {}

DirectConnection::~DirectConnection() { delete impl_; }

void DirectConnection::Execute(const std::string& sql) {
  Checked(sql, [&](ThrowStatusWrapper* st) {
    Owned<ITransaction> tra(Begin(impl_->attachment.get(), Access::Write, st));
    impl_->attachment->execute(st, tra.get(), unsigned(sql.size()), sql.c_str(), 3, nullptr, nullptr, nullptr,
                               nullptr);
    tra->commit(st);
    tra.Released();
  });
}

std::vector<Row> DirectConnection::Query(const std::string& sql) {
  return Checked(sql, [&](ThrowStatusWrapper* st) {
    std::vector<Row> rows;
    Owned<ITransaction> tra(Begin(impl_->attachment.get(), Access::Read, st));
    {
      Owned<IStatement> stmt(impl_->attachment->prepare(st, tra.get(), unsigned(sql.size()), sql.c_str(), 3,
                                                        IStatement::PREPARE_PREFETCH_METADATA));
      // Ask the engine for every column as text, so numbers and strings come back alike.
      Ref<IMessageMetadata> described(stmt->getOutputMetadata(st));
      const unsigned count = described->getCount(st);
      Ref<IMetadataBuilder> builder(described->getBuilder(st));
      for (unsigned i = 0; i < count; ++i) {
        builder->setType(st, i, SQL_VARYING + 1);
        builder->setSubType(st, i, 0);
        builder->setScale(st, i, 0);
        builder->setLength(st, i, 1000);
      }
      Ref<IMessageMetadata> asText(builder->getMetadata(st));
      std::vector<unsigned char> buffer(asText->getMessageLength(st));
      Owned<IResultSet> cursor(stmt->openCursor(st, tra.get(), nullptr, nullptr, asText.p, 0));
      while (cursor->fetchNext(st, buffer.data()) == IStatus::RESULT_OK) {
        Row row;
        for (unsigned i = 0; i < count; ++i) {
          if (*reinterpret_cast<short*>(&buffer[asText->getNullOffset(st, i)])) {
            row.emplace_back(std::nullopt);
            continue;
          }
          const unsigned char* at = &buffer[asText->getOffset(st, i)];
          unsigned short length;
          std::memcpy(&length, at, sizeof length);
          row.emplace_back(std::string(reinterpret_cast<const char*>(at + 2), length));
        }
        rows.push_back(std::move(row));
      }
      cursor->close(st);
      cursor.Released();
      stmt->free(st);
      stmt.Released();
    }
    tra->commit(st);
    tra.Released();
    return rows;
  });
}

std::string DirectConnection::Value(const std::string& sql) {
  const std::vector<Row> rows = Query(sql);
  if (rows.size() != 1 || rows[0].size() != 1)
    throw std::runtime_error(sql + ": expected one row of one column, got " + std::to_string(rows.size()) +
                             " rows");
  return rows[0][0].value_or("<null>");
}

void CreateDatabase(const std::string& path, const std::vector<std::string>& statements) {
  DirectConnection created(path, Login{}, DirectConnection::Open::Create);
  created.Execute("create table N_POPR (KOD_UNIV varchar(255) character set WIN1251)");
  for (const std::string& sql : statements) created.Execute(sql);
}

void SetForcedWrites(const std::string& path, bool on) {
  Checked("forced writes " + path, [&](ThrowStatusWrapper* st) {
    const std::vector<unsigned char> login = Dpb(st, Login{}, false);
    IXpbBuilder* b = Master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, login.data(),
                                                                 unsigned(login.size()));
    b->insertInt(st, isc_dpb_force_write, on ? 1 : 0);
    const std::vector<unsigned char> dpb = TakeBuffer(st, b);
    Ref<IProvider> dispatcher(Master()->getDispatcher());
    Owned<IAttachment> attachment(
        dispatcher->attachDatabase(st, path.c_str(), unsigned(dpb.size()), dpb.data()));
    attachment->detach(st);
    attachment.Released();
  });
}

void RunSql(const std::string& database, const std::vector<std::string>& statements, const Login& login) {
  DirectConnection connection(database, login);
  for (const std::string& sql : statements) connection.Execute(sql);
}

std::vector<Row> QueryRows(const std::string& database, const std::string& sql, const Login& login) {
  DirectConnection connection(database, login);
  return connection.Query(sql);
}

std::string QueryValue(const std::string& database, const std::string& sql, const Login& login) {
  DirectConnection connection(database, login);
  return connection.Value(sql);
}

struct HeldRows::Impl {
  explicit Impl(IAttachment* a) : attachment(a) {}
  Owned<IAttachment> attachment;  // declared first: ended last
  Owned<ITransaction> transaction;
};

HeldRows::HeldRows(const std::string& database, const std::vector<std::string>& statements,
                   const Login& login)
    : impl_(new Impl(Attach(database, login, DirectConnection::Open::Existing))) {
  try {
    Checked("hold rows", [&](ThrowStatusWrapper* st) {
      impl_->transaction.Take(Begin(impl_->attachment.get(), Access::Write, st));
    });
    for (const std::string& sql : statements)
      Checked(sql, [&](ThrowStatusWrapper* st) {
        impl_->attachment->execute(st, impl_->transaction.get(), unsigned(sql.size()), sql.c_str(), 3,
                                   nullptr, nullptr, nullptr, nullptr);
      });
  } catch (...) {
    delete impl_;
    throw;
  }
}

HeldRows::~HeldRows() { delete impl_; }

void HeldRows::Rollback() {
  if (!impl_->transaction.get()) return;
  Checked("rollback", [&](ThrowStatusWrapper* st) {
    impl_->transaction->rollback(st);
    impl_->transaction.Released();
  });
}

void HeldRows::Commit() {
  if (!impl_->transaction.get()) return;
  Checked("commit", [&](ThrowStatusWrapper* st) {
    impl_->transaction->commit(st);
    impl_->transaction.Released();
  });
}

bool StatementUnderWay(const std::string& database, const std::string& sql, const Login& login) {
  std::string quoted = "'";
  for (char c : sql) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  quoted += "'";
  // The text as the statement was sent, which may end in the line break of a statement list.
  return QueryValue(database,
                    "select count(*) from mon$statements where mon$state = 1 and mon$attachment_id <> "
                    "current_connection and mon$sql_text in (" +
                        quoted + ", " + quoted + " || ascii_char(10), " + quoted +
                        " || ascii_char(13) || ascii_char(10))",
                    login) != "0";
}

void ShutDownForASignal() { fb_shutdown(5000, fb_shutrsn_signal); }

void EndFirebirdClient() { fb_shutdown(5000, fb_shutrsn_app_stopped); }

}  // namespace testing_support
