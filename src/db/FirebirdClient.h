// The Firebird client as this layer uses it: the library loaded at connect, one owner per OO API
// interface, and the conversion of Firebird's exception into EDatabaseError. Nothing outside src/db
// includes this header, so Firebird's types never leak past the layer.
#pragma once

#include <firebird/Interface.h>

#include <utility>

#include "classlib/Win1251.h"

namespace db::fb {

using Firebird::IAttachment;
using Firebird::IMessageMetadata;
using Firebird::IProvider;
using Firebird::IResultSet;
using Firebird::IStatement;
using Firebird::ITransaction;
using Firebird::IXpbBuilder;

// A loaded client library. It stays loaded for the life of the process: the Firebird client runs
// threads and exit handlers of its own, and unloading it under them is not safe.
struct Client {
  Firebird::IMaster* master = nullptr;
  Firebird::IUtil* util = nullptr;
  int (*shutdown)(unsigned int timeoutMs, int reason) = nullptr;  // fb_shutdown, when the library has it
};

// The client library named by VendorLib: "gds32.dll" in any letter case is this platform's client
// (PlatformClientLibrary(), libfbclient.so.2), any other name is loaded as given. Raises EDatabaseError
// "Unable to Load %s" with the name as configured.
const Client& LoadClient(const AnsiString& vendorLib);

// fb_shutdown for every client loaded by LoadClient (db::EndClientLibraries).
void EndLoadedClients();

// A status object for one sequence of calls; Firebird errors come out of it as FbException. Passed to
// the API as `&status`.
class Status : public Firebird::ThrowStatusWrapper {
 public:
  explicit Status(const Client& client) : ThrowStatusWrapper(client.master->getStatus()) {}
  ~Status() { dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
};

// How an owner lets its interface go when no normal end (commit, free, close) was reached, and how an
// attachment always ends: the undoing call (detach, rollback, free, close), and release() when even that
// fails, as it does once the server is gone.
void LetGo(const Client& client, IAttachment* p);
void LetGo(const Client& client, ITransaction* p);  // rolls back
void LetGo(const Client& client, IStatement* p);
void LetGo(const Client& client, IResultSet* p);
void LetGo(const Client& client, IXpbBuilder* p);
void LetGo(const Client& client, IProvider* p);
void LetGo(const Client& client, IMessageMetadata* p);

// The one owner of one interface reference. The normal ends below hand the interface back to Firebird
// only once the call succeeded; a failed end leaves it here for LetGo.
template <class I>
class Owned {
 public:
  Owned() = default;
  Owned(const Client& client, I* p) : client_(&client), p_(p) {}
  Owned(Owned&& other) noexcept : client_(other.client_), p_(std::exchange(other.p_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) {
      Reset();
      client_ = other.client_;
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  ~Owned() { Reset(); }

  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Firebird has already let go of the interface (a successful detach, commit, free or close).
  void Released() { p_ = nullptr; }
  void Reset() {
    if (p_) LetGo(*client_, std::exchange(p_, nullptr));
  }

 private:
  const Client* client_ = nullptr;
  I* p_ = nullptr;
};

void Commit(Owned<ITransaction>& transaction, Status& status);
void Rollback(Owned<ITransaction>& transaction, Status& status);
void Free(Owned<IStatement>& statement, Status& status);
void Close(Owned<IResultSet>& rows, Status& status);

// Whether `error` is exactly the engine's refusal of a statement handed to IAttachment::execute without
// room for the output it would hand back through a cursor: "Dynamic SQL Error / SQLDA error / No SQLDA for
// output values provided" and nothing more. The engine refuses a select or "execute block returns" so
// before running any of it; anything further in the status (a name, a place in a block) makes it some
// other error, which may come from a statement that had done part of its work.
bool RefusedForWantOfOutput(const Firebird::FbException& error);

// The lock folder, as the engine names it, when `error` is exactly the embedded engine's refusal of its
// lock folder: "operating system directive access failed" (isc_sys_request) with EACCES, then the folder
// (isc_random). Empty for any other error.
AnsiString RefusedLockFolder(const Firebird::FbException& error);

// Raises EDatabaseError with the engine's message for `error`, formatted from its status vector and not
// altered; `lockFolder` as RefusedLockFolder gives it, for a local attach.
// The error is Uncertain when `uncertain` (a failed commit) or when the status names a lost or shut-down
// connection or a cancel.
[[noreturn]] void Raise(const Client& client, const Firebird::FbException& error, AnsiString lockFolder = {},
                        bool uncertain = false);

// Runs `work`, turning a Firebird exception into EDatabaseError at the layer's edge.
template <class Work>
decltype(auto) Guard(const Client& client, Work&& work) {
  try {
    return work();
  } catch (const Firebird::FbException& error) {
    Raise(client, error);
  }
}

}  // namespace db::fb
