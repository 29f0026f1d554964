#pragma once
// The retrieval run, shared by the main window and tovik-cli: messages 1 to
// the count of the login, in turn, each by RetrieveMessage. A failure is
// counted and the run goes on with the next number. Once the connection is
// lost it stops asking: the messages left would all fail alike, so they count
// as failed and share one "Not Connected (N messages not retrieved)" line;
// past the end of the server's list, likewise one "Not Listed (...)" line.
// What is shown of the run is the caller's, through the events below; the
// client's own events (OnRetrieveEnd for the Subject) stay the caller's too.

#include "pop3/pop3_client.h"

#include <functional>
#include <string>

struct TRetrievalRunEvents {
    // Before message Number is asked for, and before the connection is
    // checked; Failed: the failures of this run so far.
    std::function<void(int Number, int Failed)> OnMessageStart;
    // Message Number was retrieved (RetrieveMessage returned).
    std::function<void(int Number)> OnRetrieved;
    // A failure that stands for Count messages: an exception's message for
    // one, or the not-retrieved line for the rest of a lost connection.
    std::function<void(const std::string& Text, int Count)> OnFailure;
};

struct TRetrievalRunResult {
    int total = 0;   // MessageCount, taken once as the run starts
    int failed = 0;
    int Retrieved() const { return total - failed; }
};

// Runs over a logged-in client; a count of 0 or below does nothing at all.
// Exceptions outside the Exception family end the run and reach the caller.
TRetrievalRunResult RunRetrieval(TPop3Client& client, const TRetrievalRunEvents& events);
