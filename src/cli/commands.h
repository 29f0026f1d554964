#pragma once
// The commands of tovik-cli. Each returns the exit status; failures that end
// a command early are thrown as CliError.

#include "cli/options.h"

int RunAccounts(const CliOptions& options);
int RunCheck(const CliOptions& options);
int RunFetch(const CliOptions& options);
int RunDecodeHeader(const CliOptions& options);
int RunNew(const CliOptions& options);
int RunPassword(const CliOptions& options);
int RunList(const CliOptions& options);
int RunShow(const CliOptions& options);
int RunAuth(const CliOptions& options);
