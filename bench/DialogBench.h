// Dialog speed figures: setups with the builder's default wizard pages, run
// as separate processes and watched through the window driver.
#pragma once

#include <string>

namespace qv::bench {

// Prints three lines: start to the first page painted with the seven default
// pages against an empty setup's whole run, Next (and Back) to the next page
// painted, and what preloading the six pages after the first costs at
// start-up. `runs` start-ups are timed per setup (medians), `clicks` page
// turns. Returns the process exit code.
int DialogFigures(const std::wstring& outFolder, const std::wstring& work, int runs, int clicks);

}  // namespace qv::bench
