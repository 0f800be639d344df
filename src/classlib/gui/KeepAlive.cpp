#include "classlib/gui/KeepAlive.h"

#include <fcntl.h>
#include <unistd.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace keep_alive {

namespace {

// The wake-up pipe: written by whichever thread finishes, read by the window's thread. A pipe rather
// than a queued Qt call, so that the hand-over is a plain system call ordering the two threads.
struct WakePipe {
  int fds[2] = {-1, -1};
  WakePipe() {
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) fds[0] = fds[1] = -1;
  }
  void Drain() const {
    char buffer[64];
    while (::read(fds[0], buffer, sizeof buffer) > 0) {
    }
  }
};

WakePipe& Pipe() {
  static WakePipe pipe;
  return pipe;
}

int depth = 0;  // window's thread only

// One frame of the primary screen; 60 Hz where the platform does not say.
int FrameMs() {
  qreal rate = 60;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    if (screen->refreshRate() >= 1) rate = screen->refreshRate();
  return std::clamp(int(std::lround(1000.0 / rate)), 4, 50);
}

}  // namespace

void WaitUntil(const std::function<bool()>& finished, const std::function<void()>& frame) {
  const WakePipe& pipe = Pipe();
  QEventLoop loop;
  const auto look = [&] {
    if (finished()) loop.quit();
  };
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    frame();
    look();
  });
  timer.start(FrameMs());
  // Without a pipe (out of descriptors) the next frame notices the end instead.
  std::unique_ptr<QSocketNotifier> notifier;
  if (pipe.fds[0] >= 0) {
    notifier = std::make_unique<QSocketNotifier>(pipe.fds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&] {
      pipe.Drain();
      look();
    });
  }
  ++depth;
  // Everything is delivered as it comes: painting, exposure and the window manager's messages are served,
  // a close is noted by its window, and the operator's input is thrown away by the application while the
  // command runs. Input held back here instead would act once the wait is over.
  while (!finished()) loop.exec(QEventLoop::AllEvents);
  frame();  // the last steps, still painted with the frame rather than one by one
  --depth;
  pipe.Drain();
}

bool Waiting() { return depth > 0; }

void Wake() {
  const WakePipe& pipe = Pipe();
  if (pipe.fds[1] < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(pipe.fds[1], &byte, 1);
}

}  // namespace keep_alive
