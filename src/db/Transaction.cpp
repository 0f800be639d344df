#include "db/Transaction.h"

#include <charconv>
#include <cstring>

#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/FirebirdClient.h"
#include "db/Session.h"

namespace db {

namespace {

// The program's own statements are written in dialect 3, whatever the lines' dialect is.
constexpr unsigned kDialect = 3;
constexpr unsigned kUtf8 = 4;            // the character set of every value passed either way
constexpr unsigned kColumnBytes = 4096;  // room for a column's text; the program's columns are shorter

// A message of `count` text fields of UTF-8, each `lengths[i]` bytes long at most.
fb::Owned<fb::IMessageMetadata> TextMessage(const fb::Client& client, fb::Status& status,
                                            const std::vector<unsigned>& lengths) {
  struct Builder {
    Firebird::IMetadataBuilder* p;
    ~Builder() { p->release(); }
  } builder{client.master->getMetadataBuilder(&status, unsigned(lengths.size()))};
  for (unsigned i = 0; i < lengths.size(); ++i) {
    builder.p->setType(&status, i, SQL_VARYING + 1);
    builder.p->setLength(&status, i, lengths[i]);
    builder.p->setCharSet(&status, i, kUtf8);
  }
  return fb::Owned<fb::IMessageMetadata>(client, builder.p->getMetadata(&status));
}

// The values laid out as `metadata` says: each a varying text with its length in front, none NULL.
std::vector<unsigned char> Fill(fb::IMessageMetadata* metadata, fb::Status& status, const Values& values) {
  std::vector<unsigned char> buffer(metadata->getMessageLength(&status));
  for (unsigned i = 0; i < values.size(); ++i) {
    const std::string& value = values[i];
    const auto length = static_cast<unsigned short>(value.size());
    unsigned char* at = buffer.data() + metadata->getOffset(&status, i);
    std::memcpy(at, &length, sizeof length);
    std::memcpy(at + sizeof length, value.data(), value.size());
    std::memset(buffer.data() + metadata->getNullOffset(&status, i), 0, sizeof(short));
  }
  return buffer;
}

std::vector<unsigned> LengthsOf(const Values& values) {
  std::vector<unsigned> lengths;
  for (const std::string& value : values) lengths.push_back(unsigned(std::max<std::size_t>(value.size(), 1)));
  return lengths;
}

// The concurrent transaction's number in an update conflict, or nothing for any other error. The number
// is the argument after isc_concurrent_transaction: a number from the engine in this process, its text
// from a server.
std::optional<long long> ConcurrentTransaction(const Firebird::FbException& error) {
  bool conflict = false;
  bool afterCode = false;  // the argument in hand follows isc_concurrent_transaction
  std::optional<long long> number;
  for (const intptr_t* v = error.getStatus()->getErrors(); *v != isc_arg_end;) {
    const intptr_t kind = v[0];
    std::string_view text;
    if (kind == isc_arg_number && afterCode) number = static_cast<long long>(v[1]);
    if (kind == isc_arg_string && afterCode) text = reinterpret_cast<const char*>(v[1]);
    if (kind == isc_arg_cstring && afterCode)
      text = std::string_view(reinterpret_cast<const char*>(v[2]), std::size_t(v[1]));
    if (!text.empty()) {
      long long value = 0;
      const auto [at, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (failed == std::errc() && at == text.data() + text.size()) number = value;
    }
    if (kind == isc_arg_gds && (v[1] == isc_update_conflict || v[1] == isc_lock_conflict)) conflict = true;
    afterCode = kind == isc_arg_gds && v[1] == isc_concurrent_transaction;
    v += kind == isc_arg_cstring ? 3 : 2;
  }
  return conflict ? number : std::nullopt;
}

}  // namespace

struct Transaction::Impl {
  Impl(Session& of, fb::Owned<fb::ITransaction> own)
      : client(*of.client_), session(&of), owned(std::move(own)), transaction(owned.get()) {
    session->started_.push_back(this);
  }
  Impl(Session& of, fb::ITransaction* lent) : client(*of.client_), session(&of), transaction(lent) {}
  ~Impl() {
    if (session) std::erase(session->started_, this);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Once the session has ended, a transaction of its own was rolled back with it and nothing runs.
  void Check() const {
    if (!session) throw EDatabaseError(AnsiString(db_texts::kSessionEnded));
  }

  fb::IStatement* Prepare(fb::Status& status, std::string_view sql) {
    Check();
    return session->attachment_->prepare(&status, transaction, unsigned(sql.size()), sql.data(), kDialect,
                                         fb::IStatement::PREPARE_PREFETCH_METADATA);
  }

  // Prepared and executed together: over a network one round trip, whatever the values. The program's
  // own statements never end their transaction, so what execute hands back is the same one.
  void Run(fb::Status& status, std::string_view sql, const Values& values) {
    Check();
    fb::Owned<fb::IMessageMetadata> in;
    std::vector<unsigned char> buffer;
    if (!values.empty()) {
      in = TextMessage(client, status, LengthsOf(values));
      buffer = Fill(in.get(), status, values);
    }
    session->attachment_->execute(&status, transaction, unsigned(sql.size()), sql.data(), kDialect, in.get(),
                                  in ? buffer.data() : nullptr, nullptr, nullptr);
  }

  const fb::Client& client;
  Session* session;                   // null once the session has ended
  fb::Owned<fb::ITransaction> owned;  // empty when the transaction is lent
  fb::ITransaction* transaction;
};

Transaction::Transaction(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Transaction::~Transaction() = default;

void Transaction::Execute(std::string_view sql, const Values& values) {
  fb::Guard(impl_->client, [&] {
    fb::Status status(impl_->client);
    impl_->Run(status, sql, values);
  });
}

std::optional<long long> Transaction::ExecuteUnlessLocked(std::string_view sql, const Values& values) {
  try {
    fb::Status status(impl_->client);
    impl_->Run(status, sql, values);
    return std::nullopt;
  } catch (const Firebird::FbException& error) {
    if (const std::optional<long long> number = ConcurrentTransaction(error)) return number;
    fb::Raise(impl_->client, error);
  }
}

std::vector<Row> Transaction::Select(std::string_view sql, const Values& values) {
  return fb::Guard(impl_->client, [&] {
    const fb::Client& client = impl_->client;
    fb::Status status(client);
    fb::Owned<fb::IStatement> statement(client, impl_->Prepare(status, sql));
    fb::Owned<fb::IMessageMetadata> in;
    std::vector<unsigned char> inBuffer;
    if (!values.empty()) {
      in = TextMessage(client, status, LengthsOf(values));
      inBuffer = Fill(in.get(), status, values);
    }
    fb::Owned<fb::IMessageMetadata> columns(client, statement->getOutputMetadata(&status));
    const unsigned count = columns->getCount(&status);
    fb::Owned<fb::IMessageMetadata> out =
        TextMessage(client, status, std::vector<unsigned>(count, kColumnBytes));
    std::vector<unsigned char> row(out->getMessageLength(&status));
    fb::Owned<fb::IResultSet> rows(
        client, statement->openCursor(&status, impl_->transaction, in.get(), in ? inBuffer.data() : nullptr,
                                      out.get(), 0));
    std::vector<Row> result;
    while (rows->fetchNext(&status, row.data()) == Firebird::IStatus::RESULT_OK) {
      Row columnValues;
      for (unsigned i = 0; i < count; ++i) {
        short null = 0;
        std::memcpy(&null, row.data() + out->getNullOffset(&status, i), sizeof null);
        if (null) {
          columnValues.emplace_back(std::nullopt);
          continue;
        }
        const unsigned char* at = row.data() + out->getOffset(&status, i);
        unsigned short length = 0;
        std::memcpy(&length, at, sizeof length);
        columnValues.emplace_back(std::string(reinterpret_cast<const char*>(at + sizeof length), length));
      }
      result.push_back(std::move(columnValues));
    }
    fb::Close(rows, status);
    fb::Free(statement, status);
    return result;
  });
}

void Transaction::Commit() {
  impl_->Check();
  fb::Guard(impl_->client, [&] {
    fb::Status status(impl_->client);
    if (impl_->owned) fb::Commit(impl_->owned, status);
  });
}

void Transaction::Rollback() {
  fb::Guard(impl_->client, [&] {
    fb::Status status(impl_->client);
    if (impl_->owned) fb::Rollback(impl_->owned, status);
  });
}

struct Prepared::Impl {
  Impl(Transaction::Impl& in, std::string_view sql) : client(in.client), session(in.session) {
    fb::Status status(client);
    statement = fb::Owned<fb::IStatement>(client, in.Prepare(status, sql));
    session->prepared_.push_back(this);
  }
  ~Impl() {
    if (session) std::erase(session->prepared_, this);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  const fb::Client& client;
  Session* session;  // null once the session has ended
  fb::Owned<fb::IStatement> statement;
};

Prepared::Prepared(Transaction& transaction, std::string_view sql) {
  fb::Guard(transaction.impl_->client, [&] { impl_ = std::make_unique<Impl>(*transaction.impl_, sql); });
}

Prepared::~Prepared() = default;

void Prepared::Execute(Transaction& transaction, const Values& values) {
  Transaction::Impl& in = *transaction.impl_;
  in.Check();
  if (!impl_->session) throw EDatabaseError(AnsiString(db_texts::kSessionEnded));
  fb::Guard(in.client, [&] {
    fb::Status status(in.client);
    fb::Owned<fb::IMessageMetadata> message = TextMessage(in.client, status, LengthsOf(values));
    std::vector<unsigned char> buffer = Fill(message.get(), status, values);
    impl_->statement->execute(&status, in.transaction, message.get(), buffer.data(), nullptr, nullptr);
  });
}

void Session::EndStarted() noexcept {
  for (Prepared::Impl* prepared : prepared_) {
    prepared->statement.Reset();
    prepared->session = nullptr;
  }
  prepared_.clear();
  for (Transaction::Impl* started : started_) {
    started->owned.Reset();
    started->session = nullptr;
  }
  started_.clear();
}

void Session::Lend(fb::Owned<fb::ITransaction>& transaction, const std::function<void(Transaction&)>& work) {
  // A statement that ended its own transaction left nothing to commit the work with.
  if (!transaction) throw EDatabaseError(AnsiString(db_texts::kTransactionEnded));
  Transaction lent(std::make_unique<Transaction::Impl>(*this, transaction.get()));
  work(lent);
}

std::unique_ptr<Transaction> Session::Start(bool noWait) {
  return fb::Guard(*client_, [&] {
    fb::Status status(*client_);
    std::vector<unsigned char> tpb = tpb_;
    if (noWait) {
      // The session's block with its wait, and any lock timeout, taken out: tags without values but the
      // timeout's, which is a tag, a length byte and the number.
      std::vector<unsigned char> edited{tpb.front()};
      for (std::size_t i = 1; i < tpb.size();) {
        const unsigned char tag = tpb[i];
        if (tag == isc_tpb_lock_timeout) {
          i += 2 + tpb[i + 1];
          continue;
        }
        if (tag != isc_tpb_wait && tag != isc_tpb_nowait) edited.push_back(tag);
        ++i;
      }
      edited.push_back(isc_tpb_nowait);
      tpb = std::move(edited);
    }
    fb::Owned<fb::ITransaction> transaction(
        *client_, attachment_->startTransaction(&status, unsigned(tpb.size()), tpb.data()));
    return std::make_unique<Transaction>(std::make_unique<Transaction::Impl>(*this, std::move(transaction)));
  });
}

}  // namespace db
