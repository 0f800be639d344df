// The Firebird client used directly, for fixtures and benchmarks that must not go through the code under
// test: the master interface, a throwing status that frees itself, and a guard that turns Firebird's
// exception into one carrying the engine's text.
#pragma once

#include <firebird/Interface.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace testing_support {

inline Firebird::IMaster* Master() {
  static Firebird::IMaster* master = Firebird::fb_get_master_interface();
  return master;
}

struct ThrowingStatus : Firebird::ThrowStatusWrapper {
  ThrowingStatus() : Firebird::ThrowStatusWrapper(Master()->getStatus()) {}
  ~ThrowingStatus() { dispose(); }
};

// Runs `work` with a throwing status; a failure comes out as std::runtime_error "what: engine text".
template <class Work>
decltype(auto) Checked(const std::string& what, Work&& work) {
  ThrowingStatus status;
  try {
    return work(&status);
  } catch (const Firebird::FbException& e) {
    char text[2048];
    Master()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    throw std::runtime_error(what + ": " + text);
  }
}

// The bytes a parameter builder has made; the builder is disposed of.
inline std::vector<unsigned char> TakeBuffer(Firebird::ThrowStatusWrapper* st, Firebird::IXpbBuilder* b) {
  std::vector<unsigned char> bytes(b->getBuffer(st), b->getBuffer(st) + b->getBufferLength(st));
  b->dispose();
  return bytes;
}

// Attachment parameters: the login, the connection character set (none when empty) and dialect 3; to
// create a database, also its dialect 3 and 8 KB pages. `config` adds firebird.conf lines for the
// database, which the embedded engine takes from the attachment that opens it first.
inline std::vector<unsigned char> Dpb(Firebird::ThrowStatusWrapper* st, const std::string& user,
                                      const std::string& password, const std::string& charset, bool create,
                                      const char* config = nullptr) {
  using Firebird::IXpbBuilder;
  IXpbBuilder* b = Master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
  b->insertString(st, isc_dpb_user_name, user.c_str());
  b->insertString(st, isc_dpb_password, password.c_str());
  if (!charset.empty()) b->insertString(st, isc_dpb_lc_ctype, charset.c_str());
  b->insertInt(st, isc_dpb_sql_dialect, 3);
  if (create) {
    b->insertInt(st, isc_dpb_set_db_sql_dialect, 3);
    b->insertInt(st, isc_dpb_page_size, 8192);
  }
  if (config) b->insertString(st, isc_dpb_config, config);
  return TakeBuffer(st, b);
}

// The database layer's transaction for the window's parameter set: read committed with record versions,
// waiting on locks, read-write. For benchmarks that do per line what the layer does.
inline std::vector<unsigned char> LayerTpb(Firebird::ThrowStatusWrapper* st) {
  using Firebird::IXpbBuilder;
  IXpbBuilder* b = Master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::TPB, nullptr, 0);
  b->insertTag(st, isc_tpb_read_committed);
  b->insertTag(st, isc_tpb_rec_version);
  b->insertTag(st, isc_tpb_wait);
  b->insertTag(st, isc_tpb_write);
  return TakeBuffer(st, b);
}

}  // namespace testing_support
