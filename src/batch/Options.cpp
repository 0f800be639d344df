/*
 * Turns the arguments into an Options value or the text of one usage error, in two stages. The
 * getopt_long scan stores each option as it comes and stops at the first bad one. Combinations are
 * checked only afterwards, since an option may depend on one that stands later on the line. Files
 * named by options are not opened here, so their errors surface elsewhere.
 */
#include "batch/Options.h"

#include <getopt.h>

#include <cctype>
#include <charconv>
#include <cstring>

namespace batch {

// Plain text that nothing ties to the code: a default changed in Options, such as `jobs = 1`, has
// to be changed here as well.
const char* const kUsage =
    "Usage: popravki-batch [OPTION]... (-1 | -2 | --script FILE) [DATABASE]...\n"
    "Applies a correction script to each DATABASE, a line a statement, each line committed on its own;\n"
    "the first failing line stops that database and the next one goes on. Results on standard output,\n"
    "reasons on standard error.\n"
    "\n"
    "  -1                     the check query first; where it finds global corrections, nothing runs\n"
    "                         (already); otherwise script1.txt\n"
    "  -2                     script.txt, unchecked\n"
    "  --script FILE          FILE, unchecked\n"
    "  --databases FILE       more database names, one a line (# comments, - for standard input)\n"
    "  -j, --jobs N           up to N databases at once (default 1)\n"
    "  --check                connect (and with -1 run the check query) only; write nothing\n"
    "  --json                 results as JSON objects, one a line (plain lines otherwise)\n"
    "  --log FILE             the activity log (default logscripts.txt)\n"
    "  --state FILE           each database's result, appended; a database recorded applied or already\n"
    "                         is skipped, one recorded failed or interrupted needs attention\n"
    "  --retry                with --state, run those that need attention again\n"
    "  --max-failures K       after K databases failed or unreachable, start no more\n"
    "  --lock-timeout S       a statement waits at most S seconds for a row lock\n"
    "  --connect-timeout S    a connect waits at most S seconds for the server\n"
    "  --credentials FILE     \"NAME USER PASSWORD\" lines, NAME a database or a server (in double\n"
    "                         quotes where it holds a blank); a file of mode 0600, or a pipe\n"
    "  --ledger               a ledger in each database: a row a line, in the line's transaction; a\n"
    "                         database half applied resumes at its line (resumed); one run at a time (busy)\n"
    "  --continue-from HASH   with --ledger: after the lines of the earlier script HASH that match\n"
    "  --new-script           with --ledger: from line 1, though an earlier script of the name begins alike\n"
    "  --history              with --ledger and no script: what each database's ledger holds\n"
    "  -h, --help, --version\n"
    "\n"
    "Exit status: 0 all applied, resumed, already or skipped; 1 some failed, unreachable, busy, need\n"
    "attention or were not started; 2 a usage error, a file that cannot be used, or results that could not "
    "be written.\n"
    "SIGINT, SIGTERM, SIGHUP, or a closed standard output (SIGPIPE): the run ends by that signal (the\n"
    "shell shows 128+N) once the log and the state are written.\n";

namespace {

// from_chars skips no blanks and takes no plus sign, and the test against `end` refuses trailing
// characters: "4x" stops at the x and fails. An empty text and a number too large for int come
// back as errors. `value` may be overwritten even when the answer is false, as by "0" where
// `least` is 1, so callers must give up then.
bool Number(const char* text, int& value, int least) {
  const char* end = text + std::strlen(text);
  const auto [at, error] = std::from_chars(text, end, value);
  return error == std::errc() && at == end && value >= least;
}

// Long options without a short form take values above any character.
enum LongOnly : int {
  // The codes must stay at 256 or above, because ParseArguments tells them from letters by that
  // bound when it words an error. Their order is free.
  kScript = 256,
  kDatabases,
  kMaxFailures,
  kLockTimeout,
  kConnectTimeout,
  kLog,
  kState,
  kCredentials,
  kCheck,
  kJson,
  kRetry,
  kVersion,
  kLedger,
  kHistory,
  kContinueFrom,
  kNewScript,
};

// The null flag makes getopt_long return the last member, so --jobs and --help arrive as the
// letters of their short forms and share their cases. The entry of nulls ends the table for
// getopt_long and must stay last.
constexpr option kLong[] = {
    {"script", required_argument, nullptr, kScript},
    {"databases", required_argument, nullptr, kDatabases},
    {"jobs", required_argument, nullptr, 'j'},
    {"max-failures", required_argument, nullptr, kMaxFailures},
    {"lock-timeout", required_argument, nullptr, kLockTimeout},
    {"connect-timeout", required_argument, nullptr, kConnectTimeout},
    {"log", required_argument, nullptr, kLog},
    {"state", required_argument, nullptr, kState},
    {"credentials", required_argument, nullptr, kCredentials},
    {"check", no_argument, nullptr, kCheck},
    {"json", no_argument, nullptr, kJson},
    {"retry", no_argument, nullptr, kRetry},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {"ledger", no_argument, nullptr, kLedger},
    {"history", no_argument, nullptr, kHistory},
    {"continue-from", required_argument, nullptr, kContinueFrom},
    {"new-script", no_argument, nullptr, kNewScript},
    {nullptr, 0, nullptr, 0},
};

// The option's name as the operator wrote it, for a message: "-j" or "--jobs".
std::string Spelling(int code) {
  // A code with a long name is given by that name, so 'j' yields "--jobs"; only codes outside the
  // table, such as '1', fall through to the short form. The name is tested because the closing
  // entry has none.
  for (const option& o : kLong)
    if (o.name && o.val == code) return std::string("--") + o.name;
  return std::string("-") + char(code);
}

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& arguments) {
  Parsed parsed;
  Options& o = parsed.options;
  // getopt_long wants writable C strings and the program's name first; the bytes stay as given.
  std::vector<std::string> copies;
  copies.reserve(arguments.size() + 1);
  copies.push_back("popravki-batch");
  copies.insert(copies.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once `copies` is complete, since a string added later could move the
  // others and leave argv dangling. getopt_long reorders these pointers, not the strings.
  for (std::string& copy : copies) argv.push_back(copy.data());
  // Closes the array as in main's argv; argc does not count it.
  argv.push_back(nullptr);
  const int argc = int(copies.size());

  // Counts occurrences, not kinds: `command` keeps just the last one, so "-1 -2" is recognised as
  // two commands by this count alone. A repeated "-1" is refused too.
  int commands = 0;
  opterr = 0;  // its messages are ours to word
  // glibc takes 0 as the request to reset its internal scan position as well, which 1 would not
  // do.
  optind = 0;  // a fresh scan, also on a second call
  // "+" would stop at the first name; names and options mix as they always have, and "--" ends the
  // options.
  for (int code; (code = getopt_long(argc, argv.data(), ":12hj:", kLong, nullptr)) != -1;) {
    // On failure it words the error and returns false, which ends the scan after the switch.
    const auto number = [&](int& out, int least) {
      if (Number(optarg, out, least)) return true;
      parsed.error =
          "option " + Spelling(code) + " takes a whole number of at least " + std::to_string(least);
      return false;
    };
    bool ok = true;
    switch (code) {
      case '1':
        o.command = Options::Command::Guarded, ++commands;
        break;
      case '2':
        o.command = Options::Command::Plain, ++commands;
        break;
      case kScript:
        o.script = optarg, o.command = Options::Command::Script, ++commands;
        break;
      case kDatabases:
        // Repeated --databases options add up, whereas a repeated --log, --state or --credentials
        // keeps its last value.
        o.lists.emplace_back(optarg);
        break;
      case 'j':
        ok = number(o.jobs, 1);
        break;
      case kMaxFailures:
        ok = number(o.maxFailures, 1);
        break;
      case kLockTimeout:
        ok = number(o.lockTimeout, 1);
        break;
      case kConnectTimeout:
        ok = number(o.connectTimeout, 1);
        break;
      case kLog:
        o.log = optarg;
        break;
      case kState:
        o.state = optarg;
        break;
      case kCredentials:
        o.credentials = optarg;
        break;
      case kCheck:
        o.check = true;
        break;
      case kJson:
        o.json = true;
        break;
      case kRetry:
        o.retry = true;
        break;
      case 'h':
        o.help = true;
        break;
      case kVersion:
        o.version = true;
        break;
      case kLedger:
        o.ledger = true;
        break;
      case kHistory:
        o.history = true;
        break;
      case kContinueFrom:
        o.continueFrom = optarg;
        break;
      case kNewScript:
        o.newScript = true;
        break;
      // Comes for a missing value only because the short option string begins with ':'; otherwise
      // that case would arrive as '?' too.
      case ':':
        parsed.error = "option " + Spelling(optopt) + " needs a value";
        ok = false;
        break;
      default: {  // '?'
        // optopt names a known option given a value it does not take (a long one: its word begins
        // with "--"), or an unknown short one; an unknown or ambiguous long option leaves it 0, and its
        // word is the one just read.
        const std::string word = argv[optind - 1];
        // Examples: "--colour=red" leaves optopt 0 and is reported as --colour, the word cut at
        // '='; "--json=1" gives kJson and "--help=1" gives 'h', both told that they take no value;
        // "-x" gives 'x', an unknown short option. Without a '=' find returns npos and substr
        // keeps the whole word.
        if (optopt == 0)
          parsed.error = "unknown option " + word.substr(0, word.find('='));
        else if (optopt >= 256 || (optopt == 'h' && word.starts_with("--")))
          parsed.error = "option " + Spelling(optopt) + " takes no value";
        else
          parsed.error = "unknown option -" + std::string(1, char(optopt));
        ok = false;
      }
    }
    if (!ok) return parsed;
  }
  // By now getopt_long has moved the names behind the options, so everything from optind on is a
  // database, including words after "--" that begin with a dash.
  for (int i = optind; i < argc; ++i) o.databases.emplace_back(argv[i]);
  // Help and version stand alone: no command or database is asked for.
  if (o.help || o.version) return parsed;
  // Must precede the count of commands: that test lets --history pass with any number of them, and
  // it is LedgerOptionsError that refuses --history together with a script.
  if (parsed.error = LedgerOptionsError(o, commands); !parsed.error.empty()) return parsed;
  if (commands != 1 && !o.history) {
    parsed.error = "give exactly one of -1, -2 and --script FILE";
  } else if (o.databases.empty() && o.lists.empty()) {
    // A list file is enough here, even one that turns out to hold no names.
    parsed.error = "no database given";
  } else if (o.retry && !o.state) {
    parsed.error = "--retry needs --state FILE";
  }
  return parsed;
}

std::string LedgerOptionsError(Options& o, int commands) {
  // Only one option is named even if several lack --ledger: --history first, then --new-script,
  // then --continue-from.
  if ((o.history || o.continueFrom || o.newScript) && !o.ledger) {
    return std::string(o.history     ? "--history"
                       : o.newScript ? "--new-script"
                                     : "--continue-from") +
           " needs --ledger";
  }
  if (o.continueFrom && o.newScript) return "give --continue-from HASH or --new-script, not both";
  if (o.continueFrom) {
    std::string& hash = *o.continueFrom;
    // Lower-cased in place, so that the Options handed back hold the one spelling whatever the
    // operator typed. The cast matters because tolower is undefined for negative char values other
    // than EOF.
    for (char& c : hash) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
      return "--continue-from takes a script's SHA-256: 64 hexadecimal digits";
  }
  if (o.history && (commands > 0 || o.check || o.continueFrom || o.newScript))
    return "--history reads the ledger only: give no script, --check, --continue-from or --new-script";
  return {};
}

}  // namespace batch
