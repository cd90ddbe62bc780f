// The command line's terminal, the one place that knows POSIX terminals and
// the Windows console: arguments and output in UTF-8, whether a stream is a
// terminal, and Ctrl-C.
#pragma once

namespace cli::console {

// First thing in main. On Windows: the arguments as UTF-8 from the wide
// command line (the ANSI ones lose what the code page lacks), output to the
// console as UTF-8, standard input read as bytes. Elsewhere nothing.
void Start(int* argc, char*** argv);

bool InputIsTerminal();
bool OutputIsTerminal();

// `handler` gets SIGINT on Ctrl-C; with `all`, SIGTERM (and SIGHUP) when the
// process is asked to end or its terminal goes, and a closed pipe is a
// failed write rather than the end of the process. A read or a wait that
// is under way ends at once.
void CatchSignals(void (*handler)(int), bool all);

}  // namespace cli::console
