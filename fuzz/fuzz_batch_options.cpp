// popravki-batch's command line: the input, cut at NUL bytes, is the argument list. Whatever it holds,
// the parse ends, gives either a reason or options that make sense, and keeps every name's bytes: each
// database is one of the arguments, byte for byte, in their order. A second parse of the same list gives
// the same answer (getopt's state does not leak from one parse into the next).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/Options.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Same(const batch::Parsed& a, const batch::Parsed& b) {
  const batch::Options& x = a.options;
  const batch::Options& y = b.options;
  return a.error == b.error && x.command == y.command && x.script == y.script && x.databases == y.databases &&
         x.lists == y.lists && x.jobs == y.jobs && x.check == y.check && x.json == y.json &&
         x.retry == y.retry && x.log == y.log && x.state == y.state && x.credentials == y.credentials &&
         x.maxFailures == y.maxFailures && x.lockTimeout == y.lockTimeout &&
         x.connectTimeout == y.connectTimeout && x.help == y.help && x.version == y.version &&
         x.ledger == y.ledger && x.history == y.history && x.continueFrom == y.continueFrom &&
         x.newScript == y.newScript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (arguments.size() == 64) break;
      arguments.emplace_back();
    } else {
      arguments.back().push_back(char(data[i]));
    }
  }
  const batch::Parsed parsed = batch::ParseArguments(arguments);
  Check(Same(parsed, batch::ParseArguments(arguments)));
  const batch::Options& o = parsed.options;
  // Each database in order among the arguments, as a subsequence, its bytes unchanged.
  std::size_t at = 0;
  for (const std::string& database : o.databases) {
    while (at < arguments.size() && arguments[at] != database) ++at;
    Check(at < arguments.size());
    ++at;
  }
  if (!parsed.error.empty() || o.help || o.version) return 0;
  // --history reads the ledger and runs nothing: it alone stands without a command, and only with --ledger.
  Check(o.history ? o.command == batch::Options::Command::None && o.ledger && !o.check
                  : o.command != batch::Options::Command::None);
  Check(!(o.continueFrom || o.newScript) || (o.ledger && !o.history));
  Check(!o.databases.empty() || !o.lists.empty());
  Check(o.jobs >= 1 && o.maxFailures >= 0 && o.lockTimeout >= 0 && o.connectTimeout >= 0);
  Check(!o.retry || o.state.has_value());
  return 0;
}
