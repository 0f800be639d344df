// The one way the program writes to standard error, which a desktop session keeps in its journal for
// whoever supports the operator. Every report is one line, "<program>: <text>", in UTF-8, made with one
// write so that lines of other threads or processes never land inside it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace standard_error {

// Writes "<program>: <text>" and a line end. <program> is the name the executable was started by. Text
// that is not UTF-8 is read as the program's Windows-1251 text and converted. Each run of line breaks
// (and the "-" that starts the engine's continuation lines) becomes "; ", any other control character a
// blank, and no break is left at either end, so the report stays one line. Nothing passes the password
// here: no caller is given it.
void Report(std::string_view text);
// "<program>: <part>: <part>...": each part as `text` above, so a break at the end of one (a statement's
// CR LF) leaves nothing before the ": " that follows it.
void Report(std::initializer_list<std::string_view> parts);

// Writes `text` as it is, UTF-8 with its own line ends (a block of lines that goes on from a report), by
// the same way as Report.
void WriteText(std::string_view text);

// A program with one writer of its terminal takes the finished lines ("<program>: <text>" and the line
// end) itself; nullptr gives them back to the plain write. Safe to change while other threads report.
using Sink = void (*)(std::string_view line);
void SetSink(Sink sink) noexcept;

// Opens /dev/null on each of standard input, output and error that the process was started without, so
// that no file opened later (the database, the log, the connection to the display) takes its number and
// is sent the reports. Called first thing, before anything is opened.
void OpenMissingStandardStreams();

// Qt's own warnings and errors become reports too, instead of going to standard error their own way.
void TakeQtMessages();

// `text` as UTF-8: kept when it is UTF-8 already, otherwise read as Windows-1251.
std::string Readable(std::string_view text);

}  // namespace standard_error
