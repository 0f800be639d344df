// Whole-file reading and saving with the sharing rules the program relies on.
//
// This platform has no share modes, so they are emulated with advisory flock(2) locks: a reader holds a
// shared lock while it reads and fails when another program holds an exclusive one; a writer holds an
// exclusive lock on the file it saves over. Programs that take no locks are not kept out.
#pragma once

#include <string_view>

#include "classlib/Win1251.h"

// The whole file in one buffer. EFOpenError "Cannot open file %s" when it is missing, is not a regular file
// (a FIFO, a folder, a device, a socket, or a link to one of them: none is ever waited on), cannot be
// opened or read, or another program holds it locked for writing.
AnsiString ReadWholeFile(const AnsiString& fileName);

// Makes the file hold exactly `bytes`, never losing what it held before:
// - when it holds exactly the first bytes of `bytes` (a log saved again after lines were added), the rest
//   is appended and flushed: no old byte is touched, and the file keeps its owner, mode and hard links;
// - otherwise, where its folder takes new files, the text goes to a temporary file beside it, is flushed
//   to disk and renamed over the old one, whose mode it keeps, and its owner and group where the process
//   may set them; a new file gets 0666 less the umask;
// - otherwise the file is rewritten in place, its new length reserved on the disk first.
// A folder or file without write permission bits counts as not writable, even for root. A symbolic link
// is saved through: the file it leads to is written, in its own folder, and the link stays.
// EFCreateError "Cannot create file %s" when the file is read-only, not a regular file, locked by another
// program, a link that leads to no file, or missing in a folder that cannot be written; EWriteError
// "Stream write error" when the text cannot be written whole; a full disk is met before any old byte
// changes, so the file then holds what it held.
void ReplaceFile(const AnsiString& fileName, std::string_view bytes);
