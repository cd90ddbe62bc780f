// The command line's terminal, the one place that knows POSIX terminals and
// the Windows console: arguments and output in UTF-8, whether a stream is a
// terminal, and Ctrl-C.
#pragma once

#include <string>
#include <vector>

namespace cli::console {

// First thing in main. On Windows: the arguments as UTF-8 from the wide
// command line (the ANSI ones lose what the code page lacks), output to the
// console as UTF-8, standard input read as bytes. Elsewhere nothing.
void Start(int* argc, char*** argv);

// A Windows command line (UTF-8) cut into its arguments as the C runtime
// cuts it: blanks between arguments, quotes around blanks, 2n backslashes
// before a quote are n and the quote counts, 2n+1 are n and a quote, ""
// within quotes is a quote; the program's name ends at its closing quote.
std::vector<std::string> SplitCommandLine(const std::string& line);

bool InputIsTerminal();
bool OutputIsTerminal();
// Standard output is a pipe: a write to it fails only once its reader has
// gone, which Windows' runtime does not always name as EPIPE.
bool OutputIsPipe();

// `handler` gets SIGINT on Ctrl-C; with `all`, SIGTERM (and SIGHUP) when the
// process is asked to end or its terminal goes, and a closed pipe is a
// failed write rather than the end of the process. A read or a wait that
// is under way ends at once.
void CatchSignals(void (*handler)(int), bool all);

}  // namespace cli::console
