#pragma once
// The retrieval run: messages 1 to the count of the login, in turn; one
// Subject line per retrieve-end event on standard output, one line per
// failure on standard error, and the run goes on after a failure. Once the
// connection is lost it stops asking: the messages left count as failed and
// share one "Not Connected (N messages not retrieved)" line.

#include "accounts/host_data.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "pop3/pop3_client.h"

struct RunResult {
    int total = 0;
    int failed = 0;
    int Retrieved() const { return total - failed; }
};

// Runs over a logged-in client; decode says how Subjects are shown. Exceptions outside the Exception family end
// the run and reach the caller.
RunResult RetrieveAll(TPop3Client& client, TDecodeMode decode, TextEncoding encoding, ProgressBar& progress);
