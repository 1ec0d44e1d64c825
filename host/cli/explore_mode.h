#pragma once
// kvt-backtest --explore: the indicator explorer without its window. Every expert-system formula
// of the library (or those named) is evaluated on one instrument with every combination of its
// parameters under the default scheme of the user directory, and the explorer's table is printed:
// per formula its best parameter set by the chosen objective, with its figures.

namespace kvt::hostapp {

// True when the arguments ask for the explorer (--explore anywhere among them).
bool wantsExplore(int argc, char** argv);

// Parses the explorer's options, runs it and prints the table; the exit status: 0 done, 2 a bad
// option, name or value, 3 the start was refused, 4 the output could not be written, 130
// interrupted (the table of what was computed is still printed).
int exploreMain(int argc, char** argv);

}  // namespace kvt::hostapp
