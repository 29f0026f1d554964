#pragma once
// The retrieval run on a terminal: one Subject line per retrieve-end event
// on standard output, one line per failure on standard error, and the
// progress bar meanwhile.

#include "accounts/host_data.h"
#include "accounts/retrieval_run.h"
#include "cli/options.h"
#include "cli/progress_bar.h"
#include "pop3/pop3_client.h"

// Runs over a logged-in client; decode says how Subjects are shown, and
// printIds puts each message's delivered id ("-" when none) and a tab before
// its Subject. Exceptions outside the Exception family end the run and reach
// the caller.
TRetrievalRunResult RetrieveAll(TPop3Client& client, const TRetrievalMailbox& mailbox, TDecodeMode decode,
                                TextEncoding encoding, ProgressBar& progress, bool printIds = false);
