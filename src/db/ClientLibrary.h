// The file that stands for the configured client library "gds32.dll" on this platform. Only tests change
// it, to see how a connection fails when the client cannot be loaded, since the real one is installed.
#pragma once

#include "classlib/Win1251.h"

namespace db {

AnsiString PlatformClientLibrary();                  // "libfbclient.so.2" unless set
void SetPlatformClientLibrary(AnsiString fileName);  // for tests

// Ends every client library loaded so far, as the last step of the process: their connections close
// and the embedded engine's threads are joined, instead of being torn down while the process exits.
// No connection can be made afterwards.
void EndClientLibraries();

}  // namespace db
