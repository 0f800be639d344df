/*
 * Reaches the application object as the host, and turns a failure into the text shown for it.
 */
#include "classlib/gui/HandlerHost.h"

#include <QCoreApplication>
#include <new>

#include "classlib/ClassLibraryTexts.h"
#include "classlib/Exception.h"
#include "classlib/StandardError.h"

HandlerHost& HandlerHost::Current() {
  // Qt's one application object is the host: there is never another to choose.
  auto* host = dynamic_cast<HandlerHost*>(QCoreApplication::instance());
  Q_ASSERT(host);
  return *host;
}

AnsiString HandlerHost::ErrorDisplayText(const AnsiString& message) {
  // Unsigned, since Cyrillic letters in Windows-1251 (0xC0 up) could be negative as plain char and
  // miss their full stop; "!" (33) gets none.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

AnsiString HandlerHost::CurrentExceptionMessage() {
  try {
    // Rethrows to sort by type; with no exception in flight this ends the program.
    throw;
  } catch (const Exception& e) {
    if (!e.Reason().empty()) standard_error::Report(e.Reason());
    return e.Message();
  } catch (const std::bad_alloc&) {
    return AnsiString(classlib_texts::kOutOfMemory);
  } catch (...) {
    return {};
  }
}
