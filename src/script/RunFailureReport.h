// The standard-error line for a failure the script runner caught: which line, its statement, and why.
#pragma once

#include <exception>
#include <string_view>

// `completed`: the statements that ran before the failure; `statement`: the query's statement text as
// it reports it. A file that could not be read is named without a line.
void ReportRunFailure(const std::exception_ptr& failure, std::string_view fileName, int completed,
                      std::string_view statement);
