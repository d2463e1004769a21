#pragma once
// Process creation: starting a program from a command line without waiting
// for it. No shell is involved: the command line is split into arguments as
// a program's start-up code splits its own command line, and the program
// named by the first argument is started with them.

#include <string>
#include <string_view>
#include <vector>

// [any] Splits a command line into arguments: blanks and tabs separate
// arguments; double quotes group text containing blanks; 2n backslashes
// before a quote give n backslashes and the quote groups, 2n + 1 give n
// backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts the program named by arguments[0] with the arguments, in `folder`
// as its current folder (the caller's current folder is left alone), with the
// process's environment, inheriting no descriptors beyond the standard ones.
// A name with '/' (or '\', read as '/') is a path, relative names taken from
// `folder`; a bare name is looked up in `folder` first, then along PATH.
// Returns the new process's id, or -1 when it could not be started.
// [not audio]
int StartProcess(const std::vector<std::string>& arguments, const std::string& folder);

// [not audio] True once the started process has ended; its exit status is
// collected so that it does not linger.
bool ProcessHasEnded(int processId);
