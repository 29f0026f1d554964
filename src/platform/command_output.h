#pragma once
// Runs a small helper program and takes what it prints.

#include <optional>
#include <string>
#include <vector>

// Runs argv[0] (looked up in PATH) with the given arguments, standard input
// and standard error on /dev/null, and waits for it. Its standard output,
// or nothing when it cannot be started or does not exit with status 0.
std::optional<std::string> CommandOutput(const std::vector<std::string>& argv);
