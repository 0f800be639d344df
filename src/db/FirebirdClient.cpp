#include "db/FirebirdClient.h"

#include <dlfcn.h>
#include <errno.h>

#include <iterator>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "classlib/StringList.h"
#include "db/ClientLibrary.h"
#include "db/DatabaseError.h"
#include "db/DatabaseTexts.h"
#include "db/DriverNames.h"

namespace db::fb {

namespace {

// How long the end of the process waits for the engine to close its files and end its threads.
constexpr unsigned int kShutdownWaitMs = 5000;

std::mutex& LoadedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<AnsiString, Client>& Loaded() {  // by the file actually loaded
  static std::map<AnsiString, Client> loaded;
  return loaded;
}

AnsiString& PlatformClient() {
  static AnsiString file = "libfbclient.so.2";
  return file;
}

using MasterEntry = Firebird::IMaster* (*)();
using ShutdownCallbackEntry = ISC_STATUS (*)(ISC_STATUS*, FB_SHUTDOWN_CALLBACK, const int, void*);

// The client shuts every connection down when the process gets SIGINT or SIGTERM; what such a signal
// means is the program's own decision (it lets the current statement finish), so the client is told to
// leave its connections alone.
int RefuseSignalShutdown(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

// Runs one undoing call with a status that records instead of throwing; a failed call means the
// interface was not let go, so the reference is dropped by hand.
template <class I, class Call>
void EndOrRelease(const Client& client, I* p, Call call) {
  Firebird::IStatus* raw = client.master->getStatus();
  Firebird::CheckStatusWrapper status(raw);
  call(&status);
  if (status.getState() & Firebird::IStatus::STATE_ERRORS) p->release();
  raw->dispose();
}

}  // namespace

const Client& LoadClient(const AnsiString& vendorLib) {
  const std::lock_guard lock(LoadedMutex());
  auto& loaded = Loaded();

  const AnsiString file = SameText(vendorLib, names::kClientLibrary) ? PlatformClient() : vendorLib;
  if (const auto it = loaded.find(file); it != loaded.end()) return it->second;

  // An empty name would make dlopen hand back the program itself.
  void* handle = file.empty() ? nullptr : ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw EDatabaseError(Format(db_texts::kUnableToLoad, vendorLib));
  const auto entry = reinterpret_cast<MasterEntry>(::dlsym(handle, "fb_get_master_interface"));
  if (!entry) {
    // Some other library: not a client we can use.
    ::dlclose(handle);
    throw EDatabaseError(Format(db_texts::kUnableToLoad, vendorLib));
  }
  // Only the C API offers this hook; a client without it simply keeps its own signal handling.
  if (const auto hook = reinterpret_cast<ShutdownCallbackEntry>(::dlsym(handle, "fb_shutdown_callback"))) {
    ISC_STATUS_ARRAY status{};
    hook(status, RefuseSignalShutdown, fb_shut_confirmation, nullptr);
  }
  Client client;
  client.master = entry();
  client.util = client.master->getUtilInterface();
  client.shutdown = reinterpret_cast<decltype(client.shutdown)>(::dlsym(handle, "fb_shutdown"));
  return loaded.emplace(file, client).first->second;
}

void EndLoadedClients() {
  const std::lock_guard lock(LoadedMutex());
  // A shutdown that fails or times out changes nothing the process could still act on: it is ending.
  for (const auto& [file, client] : Loaded())
    if (client.shutdown) client.shutdown(kShutdownWaitMs, fb_shutrsn_app_stopped);
}

void LetGo(const Client& client, IAttachment* p) {
  EndOrRelease(client, p, [p](Firebird::CheckStatusWrapper* s) { p->detach(s); });
}
void LetGo(const Client& client, ITransaction* p) {
  EndOrRelease(client, p, [p](Firebird::CheckStatusWrapper* s) { p->rollback(s); });
}
void LetGo(const Client& client, IStatement* p) {
  EndOrRelease(client, p, [p](Firebird::CheckStatusWrapper* s) { p->free(s); });
}
void LetGo(const Client& client, IResultSet* p) {
  EndOrRelease(client, p, [p](Firebird::CheckStatusWrapper* s) { p->close(s); });
}
void LetGo(const Client&, IXpbBuilder* p) { p->dispose(); }
void LetGo(const Client&, IProvider* p) { p->release(); }
void LetGo(const Client&, IMessageMetadata* p) { p->release(); }

void Commit(Owned<ITransaction>& transaction, Status& status) {
  transaction->commit(&status);
  transaction.Released();
}

void Rollback(Owned<ITransaction>& transaction, Status& status) {
  transaction->rollback(&status);
  transaction.Released();
}

void Free(Owned<IStatement>& statement, Status& status) {
  statement->free(&status);
  statement.Released();
}

void Close(Owned<IResultSet>& rows, Status& status) {
  rows->close(&status);
  rows.Released();
}

bool RefusedForWantOfOutput(const Firebird::FbException& error) {
  static constexpr ISC_STATUS kRefusal[] = {isc_dsql_error, isc_dsql_sqlda_err, isc_dsql_no_output_sqlda};
  std::size_t matched = 0;
  const intptr_t* v = error.getStatus()->getErrors();
  while (*v != isc_arg_end) {
    const intptr_t kind = *v++;
    if (kind == isc_arg_gds) {
      if (matched == std::size(kRefusal) || *v != kRefusal[matched]) return false;
      ++matched;
    } else if (kind != isc_arg_sql_state) {
      return false;  // a name, a number or a place: some other error than the bare refusal
    }
    ++v;
  }
  return matched == std::size(kRefusal);
}

AnsiString RefusedLockFolder(const Firebird::FbException& error) {
  // The arguments in order, the SQLSTATE aside: {kind, value}.
  std::vector<std::pair<intptr_t, intptr_t>> args;
  for (const intptr_t* v = error.getStatus()->getErrors(); *v != isc_arg_end; v += 2) {
    if (v[0] == isc_arg_cstring) return {};  // the engine does not name the folder this way
    if (v[0] != isc_arg_sql_state) args.emplace_back(v[0], v[1]);
  }
  const bool refused =
      args.size() == 5 && args[0] == std::pair<intptr_t, intptr_t>(isc_arg_gds, isc_sys_request) &&
      args[1].first == isc_arg_string && args[2] == std::pair<intptr_t, intptr_t>(isc_arg_unix, EACCES) &&
      args[3] == std::pair<intptr_t, intptr_t>(isc_arg_gds, isc_random) && args[4].first == isc_arg_string &&
      args[4].second != 0;
  return refused ? AnsiString(reinterpret_cast<const char*>(args[4].second)) : AnsiString();
}

namespace {

// A code of the status vector that says the statement's fate is not known to the client.
bool LostOrCancelled(intptr_t code) {
  switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_cancelled:
    case isc_att_shutdown:
    case isc_shutdown:
    case isc_shutinprog:
    case isc_unavailable:
    case isc_net_server_shutdown:
      return true;
    default:
      return false;
  }
}

bool NamesLostOrCancelled(const intptr_t* status) {
  for (std::size_t i = 0; status && status[i] != isc_arg_end;) {
    if (status[i] == isc_arg_gds && LostOrCancelled(status[i + 1])) return true;
    i += status[i] == isc_arg_cstring ? 3 : 2;
  }
  return false;
}

}  // namespace

void Raise(const Client& client, const Firebird::FbException& error, AnsiString lockFolder, bool uncertain) {
  char message[4096];
  client.util->formatStatus(message, sizeof message, error.getStatus());
  message[sizeof message - 1] = '\0';
  EDatabaseError raised(AnsiString(message), std::move(lockFolder));
  if (uncertain || NamesLostOrCancelled(error.getStatus()->getErrors())) raised.SetUncertain();
  throw raised;
}

}  // namespace db::fb

namespace db {

AnsiString PlatformClientLibrary() { return fb::PlatformClient(); }
void SetPlatformClientLibrary(AnsiString fileName) { fb::PlatformClient() = std::move(fileName); }
void EndClientLibraries() { fb::EndLoadedClients(); }

}  // namespace db
