// The program's connection to the X server, for the few questions Qt does not answer itself.
#pragma once

#include <xcb/xcb.h>

#include <QGuiApplication>

namespace x_connection {

// The xcb connection of the xcb platform; null on any other (the offscreen one answers for X11 too,
// without a connection to use).
inline xcb_connection_t* Get() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

}  // namespace x_connection
