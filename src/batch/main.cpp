#include <signal.h>

#include <clocale>
#include <string>
#include <vector>

#include "app/Utf8CharacterType.h"
#include "batch/Batch.h"
#include "db/ClientLibrary.h"

namespace {

void OnSignal(int signal) { batch::NoteSignal(signal); }

}  // namespace

int main(int argc, char** argv) {
  MakeCharacterTypeUtf8();  // the client reads file names in LC_CTYPE's code set
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  const int status = batch::Run(std::vector<std::string>(argv + 1, argv + argc));
  db::EndClientLibraries();
  return status;
}
