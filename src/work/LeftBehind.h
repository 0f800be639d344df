// Work left behind: pieces whose ticket was dropped before they finished. They own what they use, so
// the program goes on and frees everything else; only its end must mind them.
#pragma once

namespace work {

// Pieces left behind that have not finished yet. Any thread.
int WorkLeftBehind();

// Kept by the tickets and the pieces.
void NoteLeftBehind();
void NoteLeftBehindEnded();

// The end of a program once its own objects are gone: returns at once when no work is left behind, or
// when what is left finishes within the bound (the cancel and drop periods; none once the program was
// asked to end, whose periods are spent). Otherwise a database thread is still inside the client, and a
// normal exit is not safe: the client's own exit handlers and fb_shutdown would run under it, and so
// would static destructors. The process then ends here, its streams flushed, by `signal` when one asked
// for the end (its default action restored, so that it ends as any program that signal kills), or else
// with `status`.
void EndProgram(int status, int signal = 0);

}  // namespace work
