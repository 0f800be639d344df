// Whole-file reading with the sharing rule the program relies on.
//
// This platform has no share modes, so the rule is emulated with advisory flock(2) locks: a reader holds
// a shared lock while it reads and fails when another program holds an exclusive one. Programs that take no
// locks are not kept out.
#pragma once

#include <string_view>

#include "classlib/Win1251.h"

// The whole file in one buffer. EFOpenError "Cannot open file %s" when it is missing, is not a regular file
// (a FIFO, a folder, a device, a socket, or a link to one of them: none is ever waited on), is reached
// through another user's symbolic link (work_folder::Open; the error's Reason() says which), cannot be
// opened or read, or another program holds it locked for writing.
AnsiString ReadWholeFile(const AnsiString& fileName);

// Whether the file can be read, without reading it and without a lock: EFOpenError "Cannot open file %s"
// when it is missing, is not a regular file (nor a link to one), is reached through another user's
// symbolic link (with the Reason()), or cannot be opened for reading.
void RequireReadableFile(const AnsiString& fileName);
