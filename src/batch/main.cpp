#include <signal.h>

#include <clocale>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "app/Utf8CharacterType.h"
#include "batch/Batch.h"
#include "classlib/Exception.h"
#include "classlib/StandardError.h"
#include "db/ClientLibrary.h"
#include "work/LeftBehind.h"

namespace {

void OnSignal(int signal) { batch::NoteSignal(signal); }

// Every failure that no part of the run answered ends here, as one line: the program never aborts.
int Failed(const std::string& reason) {
  standard_error::Report(reason);
  return 1;
}

// Ends the process by `signal` with its default action, as a program killed by it would: a shell loop,
// make or xargs around us then stops instead of taking the end as handled.
void EndBy(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

}  // namespace

int main(int argc, char** argv) {
  standard_error::OpenMissingStandardStreams();
  MakeCharacterTypeUtf8();  // the client reads file names in LC_CTYPE's code set
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  // A closed pipe is an error of the write, answered by the run, never a death half way through it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  int status = 1;
  try {
    status = batch::Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    status = Failed("out of memory");
  } catch (const std::system_error& failure) {
    status = Failed(failure.what());
  } catch (const Exception& failure) {
    status = Failed(standard_error::Readable(failure.Message()));
  } catch (const std::exception& failure) {
    status = Failed(failure.what());
  } catch (...) {
    status = Failed("an unknown failure");
  }
  // With work left behind inside the client this ends the process, by the signal that asked if one did.
  work::EndProgram(status, batch::EndingSignal());
  db::EndClientLibraries();
  if (const int signal = batch::EndingSignal()) EndBy(signal);
  return status;
}
