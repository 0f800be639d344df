#include "batch/Options.h"

#include <cctype>
#include <charconv>

namespace batch {

const char* const kUsage =
    "Usage: popravki-batch [OPTION]... (-1 | -2 | --script FILE) [DATABASE]...\n"
    "Applies a correction script to each DATABASE, a line a statement, each line committed on its own;\n"
    "the first failing line stops that database and the next one goes on.\n"
    "\n"
    "  -1                     the check query first; where it finds global corrections, nothing runs\n"
    "                         (already); otherwise script1.txt\n"
    "  -2                     script.txt, unchecked\n"
    "  --script FILE          FILE, unchecked\n"
    "  --databases FILE       more database names, one a line (# comments, - for standard input)\n"
    "  --jobs N               up to N databases at once (default 1)\n"
    "  --check                connect (and with -1 run the check query) only; write nothing\n"
    "  --json                 one JSON object a line on standard output per database\n"
    "  --log FILE             the activity log (default logscripts.txt)\n"
    "  --state FILE           each database's result, appended; a database recorded applied or already\n"
    "                         is skipped, one recorded failed or interrupted needs attention\n"
    "  --retry                with --state, run those that need attention again\n"
    "  --max-failures K       after K databases failed or unreachable, start no more\n"
    "  --lock-timeout S       a statement waits at most S seconds for a row lock\n"
    "  --connect-timeout S    a connect waits at most S seconds for the server\n"
    "  --credentials FILE     \"NAME USER PASSWORD\" lines, NAME a database or a server; mode 0600\n"
    "  --ledger               a ledger in each database: a row a line, in the line's transaction; a\n"
    "                         database half applied resumes at its line (resumed); one run at a time (busy)\n"
    "  --continue-from HASH   with --ledger: after the lines of the earlier script HASH that match\n"
    "  --new-script           with --ledger: from line 1, though an earlier script of the name begins alike\n"
    "  --history              with --ledger and no script: what each database's ledger holds\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 all applied, already or skipped; 1 some failed, unreachable, need attention or were\n"
    "not started; 2 a usage error or a file that cannot be used; 128+N after signal N.\n";

namespace {

bool Number(const std::string& text, int& value, int least) {
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && at == text.data() + text.size() && value >= least;
}

}  // namespace

Parsed ParseArguments(const std::vector<std::string>& arguments) {
  Parsed parsed;
  Options& o = parsed.options;
  int commands = 0;
  bool options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    if (!options || argument.empty() || argument[0] != '-' || argument == "-") {
      o.databases.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options = false;
      continue;
    }
    std::optional<std::string> inlineValue;
    if (argument.rfind("--", 0) == 0) {
      if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
        inlineValue = argument.substr(equals + 1);
        argument.resize(equals);
      }
    }
    const auto value = [&](std::string& out) {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= arguments.size()) {
        parsed.error = "option " + argument + " needs a value";
        return false;
      }
      out = arguments[++i];
      return true;
    };
    const auto number = [&](int& out, int least) {
      std::string text;
      if (!value(text)) return false;
      if (!Number(text, out, least)) {
        parsed.error = "option " + argument + " takes a whole number of at least " + std::to_string(least);
        return false;
      }
      return true;
    };
    const auto file = [&](std::optional<std::string>& out) {
      std::string text;
      if (!value(text)) return false;
      out = text;
      return true;
    };
    const auto flagOnly = [&] {
      if (!inlineValue) return true;
      parsed.error = "option " + argument + " takes no value";
      return false;
    };
    bool ok = true;
    if (argument == "-1") {
      o.command = Options::Command::Guarded, ++commands;
    } else if (argument == "-2") {
      o.command = Options::Command::Plain, ++commands;
    } else if (argument == "--script") {
      ok = value(o.script), o.command = Options::Command::Script, ++commands;
    } else if (argument == "--databases") {
      std::string list;
      ok = value(list);
      o.lists.push_back(list);
    } else if (argument == "--jobs") {
      ok = number(o.jobs, 1);
    } else if (argument == "--max-failures") {
      ok = number(o.maxFailures, 1);
    } else if (argument == "--lock-timeout") {
      ok = number(o.lockTimeout, 1);
    } else if (argument == "--connect-timeout") {
      ok = number(o.connectTimeout, 1);
    } else if (argument == "--log") {
      ok = file(o.log);
    } else if (argument == "--state") {
      ok = file(o.state);
    } else if (argument == "--credentials") {
      ok = file(o.credentials);
    } else if (argument == "--check") {
      ok = flagOnly(), o.check = true;
    } else if (argument == "--json") {
      ok = flagOnly(), o.json = true;
    } else if (argument == "--retry") {
      ok = flagOnly(), o.retry = true;
    } else if (argument == "--ledger") {
      ok = flagOnly(), o.ledger = true;
    } else if (argument == "--history") {
      ok = flagOnly(), o.history = true;
    } else if (argument == "--new-script") {
      ok = flagOnly(), o.newScript = true;
    } else if (argument == "--continue-from") {
      ok = file(o.continueFrom);
    } else if (argument == "--help") {
      o.help = true;
    } else if (argument == "--version") {
      o.version = true;
    } else {
      parsed.error = "unknown option " + argument;
      ok = false;
    }
    if (!ok) return parsed;
  }
  if (o.help || o.version) return parsed;
  if (parsed.error = LedgerOptionsError(o, commands); !parsed.error.empty()) return parsed;
  if (commands != 1 && !o.history) {
    parsed.error = "give exactly one of -1, -2 and --script FILE";
  } else if (o.databases.empty() && o.lists.empty()) {
    parsed.error = "no database given";
  } else if (o.retry && !o.state) {
    parsed.error = "--retry needs --state FILE";
  }
  return parsed;
}

std::string LedgerOptionsError(Options& o, int commands) {
  if ((o.history || o.continueFrom || o.newScript) && !o.ledger) {
    return std::string(o.history     ? "--history"
                       : o.newScript ? "--new-script"
                                     : "--continue-from") +
           " needs --ledger";
  }
  if (o.continueFrom && o.newScript) return "give --continue-from HASH or --new-script, not both";
  if (o.continueFrom) {
    std::string& hash = *o.continueFrom;
    for (char& c : hash) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
      return "--continue-from takes a script's SHA-256: 64 hexadecimal digits";
  }
  if (o.history && (commands > 0 || o.check || o.continueFrom || o.newScript))
    return "--history reads the ledger only: give no script, --check, --continue-from or --new-script";
  return {};
}

}  // namespace batch
