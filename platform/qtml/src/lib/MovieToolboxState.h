#pragma once
// How many callers have entered the Movie Toolbox; movie files need at least one.

namespace qtml {

void EnterMovieToolbox();
void ExitMovieToolbox();
bool MovieToolboxEntered();

}  // namespace qtml
