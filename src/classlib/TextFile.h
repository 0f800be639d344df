// Whole-file reading and replacing with the sharing rules the program relies on.
//
// This platform has no share modes, so they are emulated with advisory flock(2) locks: a reader holds a
// shared lock while it reads and fails when another program holds an exclusive one; a writer holds an
// exclusive lock on the file it replaces. Programs that take no locks are not kept out.
#pragma once

#include <string_view>

#include "classlib/Win1251.h"

// The whole file in one buffer. EFOpenError "Cannot open file %s" when it is missing, cannot be opened
// or read, or another program holds it locked for writing.
AnsiString ReadWholeFile(const AnsiString& fileName);

// Replaces the file's contents with `bytes`, never leaving it damaged: the text goes to a temporary file
// beside it, is flushed to disk and renamed over the old one, whose mode it keeps, and its owner and
// group where the process may set them; a new file gets 0666 less the umask. A symbolic link is saved
// through: the file it leads to is replaced in its own folder, and the link stays.
// EFCreateError "Cannot create file %s" when the file is read-only, locked by another program, a link
// that leads to no file, or its folder cannot be written (a folder without write permission bits counts
// as such even for root); EWriteError "Stream write error" when the text cannot be written whole (disk
// full). On any failure the old file is left as it was.
void ReplaceFile(const AnsiString& fileName, std::string_view bytes);
