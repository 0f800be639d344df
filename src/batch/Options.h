// The command line of popravki-batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace batch {

struct Options {
  enum class Command { None, Guarded, Plain, Script };
  Command command = Command::None;
  std::string script;                  // --script FILE, as given
  std::vector<std::string> databases;  // the DATABASE arguments, as given
  std::vector<std::string> lists;      // --databases FILE, "-" for standard input
  int jobs = 1;
  bool check = false;
  bool json = false;
  bool retry = false;
  std::optional<std::string> log;
  std::optional<std::string> state;
  std::optional<std::string> credentials;
  int maxFailures = 0;  // 0: no bound
  int lockTimeout = 0;
  int connectTimeout = 0;
  bool help = false;
  bool version = false;
  // The ledger in each database (--ledger), what it holds (--history), and the operator's answer to an
  // earlier script of the same name: continue after its matching lines, or start from line 1.
  bool ledger = false;
  bool history = false;
  std::optional<std::string> continueFrom;  // a SHA-256, lower-case hexadecimal
  bool newScript = false;

  // Whether a database the state says needs attention runs again: asked for (--retry), or decided by the
  // ledger, since the database itself then knows which lines committed.
  bool RunsWhatNeedsAttention() const { return retry || ledger; }
};

// The error in the ledger's options (they need --ledger; --history needs no script), or empty.
std::string LedgerOptionsError(Options& options, int commands);

// Reads `arguments` (without the program's name) with getopt_long, which leaves their bytes as they are
// (a name need not be UTF-8). Gives the options, or the usage error's text. Not reentrant.
struct Parsed {
  Options options;
  std::string error;  // empty when the line is usable
};
Parsed ParseArguments(const std::vector<std::string>& arguments);

extern const char* const kUsage;
// The line after a usage error's reason.
inline constexpr const char* kTryHelp = "Try 'popravki-batch --help'.\n";

}  // namespace batch
