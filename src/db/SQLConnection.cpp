#include "db/SQLConnection.h"

#include <algorithm>

#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/SQLQuery.h"
#include "db/Session.h"
#include "work/Wait.h"

namespace db {

void Attachment::Connect(const ConnectionSettings& settings, work::Progress& progress) {
  if (connected_.load()) return;
  const work::UninterruptibleScope scope(progress);
  auto session = std::make_unique<Session>(settings);
  const std::lock_guard lock(mutex_);
  session_ = std::move(session);
  connected_.store(true);
}

void Attachment::Disconnect(work::Progress& progress) {
  if (!connected_.load()) return;
  // Disconnecting must succeed even when the server is gone: closing a statement's rows never fails, and
  // the session releases what it cannot detach.
  std::vector<std::shared_ptr<Statement>> statements;
  {
    const std::lock_guard lock(mutex_);
    statements = statements_;
  }
  for (const std::shared_ptr<Statement>& statement : statements) statement->CloseCursor();
  const work::UninterruptibleScope scope(progress);
  std::unique_ptr<Session> session;
  {
    const std::lock_guard lock(mutex_);
    session = std::move(session_);
    connected_.store(false);
  }
  session.reset();
}

Session& Attachment::Opened(const ConnectionSettings& settings, work::Progress& progress) {
  Connect(settings, progress);
  return *session_;
}

void Attachment::Cancel(bool abort) {
  const std::lock_guard lock(mutex_);
  if (session_) session_->Cancel(abort);
}

void Attachment::Add(std::shared_ptr<Statement> statement) {
  const std::lock_guard lock(mutex_);
  statements_.push_back(std::move(statement));
}

void Attachment::Remove(const Statement* statement) {
  const std::lock_guard lock(mutex_);
  std::erase_if(statements_, [&](const std::shared_ptr<Statement>& s) { return s.get() == statement; });
}

}  // namespace db

TSQLConnection::TSQLConnection()
    : attachment_(std::make_shared<db::Attachment>()), thread_(std::make_unique<work::DatabaseThread>()) {}

TSQLConnection::~TSQLConnection() {
  // A query that outlives its connection must not reach back into it.
  for (TSQLQuery* query : queries_) query->connection_ = nullptr;
  RunBounded([attachment = attachment_](work::Progress& progress) { attachment->Disconnect(progress); });
}

void TSQLConnection::Open() {
  Run([attachment = attachment_, settings = Settings()](work::Progress& progress) {
    attachment->Connect(*settings, progress);
  });
}

void TSQLConnection::Close() {
  Run([attachment = attachment_](work::Progress& progress) { attachment->Disconnect(progress); });
}

std::shared_ptr<const db::ConnectionSettings> TSQLConnection::Settings() const {
  return std::make_shared<const db::ConnectionSettings>(static_cast<const db::ConnectionSettings&>(*this));
}

bool TSQLConnection::HeldByWorkLeftBehind() const {
  const std::shared_ptr<work::Piece> piece = last_.lock();
  return piece && !piece->done.load();
}

work::Ticket TSQLConnection::Hand(work::Job job) {
  work::Ticket ticket =
      thread_->Hand(std::move(job), [attachment = attachment_](bool abort) { attachment->Cancel(abort); });
  last_ = ticket.piece();
  return ticket;
}

void TSQLConnection::Run(work::Job job) {
  if (HeldByWorkLeftBehind()) throw EWorkLeftBehind(AnsiString(db_texts::kLeftBehind));
  work::Ticket ticket = Hand(std::move(job));
  GraceWatch watch(ticket);
  work::Wait(ticket, &watch);
  if (watch.LeftBehind()) throw EWorkLeftBehind(AnsiString(db_texts::kLeftBehind));
  // A connection dropped on this side is no use any more; the next step connects anew.
  if (watch.Aborted()) Close();
  ticket.RethrowFailure();
}

void TSQLConnection::RunBounded(work::Job job) {
  const bool held = HeldByWorkLeftBehind();
  work::Ticket ticket = Hand(std::move(job));
  // Behind work left on the thread, the job waits its turn there, and nobody waits for it here.
  if (held) return;
  // The periods begin at once; leaving the work behind here asks nothing of the rest of the program.
  GraceWatch watch(ticket, {}, [] { return true; });
  work::Wait(ticket, &watch, {}, work::Events::None);
}

void TSQLConnection::CancelOperation(bool abort) { attachment_->Cancel(abort); }
