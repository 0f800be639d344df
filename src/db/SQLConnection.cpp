#include "db/SQLConnection.h"

#include <algorithm>

#include "db/SQLQuery.h"
#include "db/Session.h"

TSQLConnection::TSQLConnection() = default;

TSQLConnection::~TSQLConnection() {
  Close();
  // A query that outlives its connection must not reach back into it.
  for (TSQLQuery* query : queries_) query->connection_ = nullptr;
}

void TSQLConnection::Open() {
  if (session_) return;
  session_ = std::make_unique<db::Session>(*this);
}

void TSQLConnection::Close() {
  if (!session_) return;
  // Disconnecting must succeed even when the server is gone: closing a query never fails, and the session
  // releases what it cannot detach.
  for (TSQLQuery* query : queries_) query->Close();
  session_.reset();
}

void TSQLConnection::CancelOperation(bool abort) {
  if (session_) session_->Cancel(abort);
}

db::Session& TSQLConnection::Session() {
  Open();
  return *session_;
}

void TSQLConnection::Register(TSQLQuery* query) { queries_.push_back(query); }

void TSQLConnection::Unregister(TSQLQuery* query) { std::erase(queries_, query); }
