// The file that stands for the configured client library "gds32.dll" on this platform. Only tests change
// it, to see how a connection fails when the client cannot be loaded, since the real one is installed.
#pragma once

#include "classlib/Win1251.h"

namespace db {

AnsiString PlatformClientLibrary();                  // "libfbclient.so.2" unless set
void SetPlatformClientLibrary(AnsiString fileName);  // for tests

}  // namespace db
