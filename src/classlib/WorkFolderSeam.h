// For tests only: a call between the steps of work_folder::Open, so that a test can swap what a name is
// (a file, a link of its own, another user's link) at each step in turn. The hook exists only in builds
// with the tests (POPRAVKI_TESTS); the program's own code never sets it.
#pragma once

#include <string_view>

namespace work_folder::seam {

// Called before each step that looks a component up or reads a link, with the component's path as the
// walk has reached it. Not thread-safe: set it while no other thread opens files.
using StepHook = void (*)(std::string_view path);

// Sets the hook (nullptr: none) and returns the one set before.
StepHook SetStepHook(StepHook hook);

}  // namespace work_folder::seam
