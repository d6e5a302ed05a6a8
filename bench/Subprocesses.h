#pragma once

// Figures measured in processes of their own, started from the benchmark program: the resident
// memory of one instance (no other instance's pages or freed memory may blur it) and instruction
// counts under callgrind (deterministic, so they compare across runs on a busy machine).

#include <functional>
#include <map>
#include <string>

namespace qorv::bench
{

/** Handles the command lines the program starts itself with; returns -1 for any other line,
    else the process's exit code. */
int runAsSubprocess (int argc, char** argv);

/** The resident growth of a process that makes and prepares one INIT instance at a rate, in MB;
    -1 when the measurement failed. */
double residentMegabytesOfOneInstance (double rate);

/** Whether the program can count instructions: valgrind is on the path and its client requests
    were compiled in. */
bool canCountInstructions();

struct Row;

/** Instructions per frame under callgrind of the rows asked for, by row name (the preset row: the
    median over the programs). Several subprocesses run at a time; progress goes to stderr. */
std::map<std::string, double> countInstructions (const std::function<bool (const Row&)>& wanted);

/** Sets the worst case up, then runs it for `seconds` with callgrind's instrumentation on. */
int profileWorstCase (double rate, double seconds);

} // namespace qorv::bench
