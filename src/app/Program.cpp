#include "app/Program.h"

#include <QGuiApplication>
#include <QIcon>
#include <cstdlib>
#include <memory>

#include "classlib/StandardError.h"
#include "classlib/gui/Application.h"
#include "ui/mdMain.h"
#include "work/LeftBehind.h"

bool DisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) return true;
  standard_error::Report(
      "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set); start it from a desktop "
      "session, or under a virtual display: xvfb-run -a popravki");
  return false;
}

int RunProgram(TApplication& application) {
  std::unique_ptr<TForm1> form;
  try {
    form = std::make_unique<TForm1>();
  } catch (...) {
    application.ShowException(TApplication::CurrentExceptionMessage());
    return 1;
  }
  application.SetMainForm(form.get());
  // Boxes and the task bar show the window's icon too.
  application.setWindowIcon(form->windowIcon());
  // The session is about to end: write the log's pending entries now, as a close would, since the end
  // may come as a kill.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, form.get(),
                   [&form] { form->SessionEnding(); });
  form->show();
  const int status = application.Run();
  application.SetMainForm(nullptr);
  // The window's connection ends with it, its disconnect bounded; then, however the loop ended, the
  // program ends here if work was left behind on a database thread.
  form.reset();
  work::EndProgram(status);
  return status;
}
