#pragma once
// One new-mail check of one account: log in, UIDL, the headers (TOP n 0) of
// the messages not seen before, QUIT. It never retrieves or deletes a
// message. Shared by the window's background check and tovik-cli new.
//
// Thread use: everything here (client, store, pump) belongs to the calling
// thread; the retrieval's process-wide state is not touched, so a check may
// run on a worker thread while the window retrieves on its own.

#include "accounts/check_stop.h"
#include "accounts/host_data.h"
#include "accounts/seen_ids.h"
#include "accounts/session_failure.h"
#include "pop3/mail_message.h"

#include <string>
#include <vector>

struct TMailCheckOptions {
    bool peek = false;        // leave the seen ids as they were
    int maxHeaders = 50;      // headers read per check, newest first
    int timeoutMs = 60000;    // limit of each wait for the server
};

struct TMailCheckResult {
    std::string accountName;  // Shift-JIS, as in tovik.ini
    bool ok = false;
    bool stopped = false;     // ended by CheckStop: nothing to report
    std::string error;        // when !ok: one line, partly server text
    TSessionFailure failure = TSessionFailure::Connection;  // when !ok: its kind
    bool signInRevoked = false;  // when !ok: the OAuth2 provider refused the refresh token
    int total = 0;            // messages on the server
    int newCount = 0;         // messages not seen by an earlier check
    bool firstCheck = false;  // nothing was known: all counted, no headers read
    bool countOnly = false;   // the server has no UIDL: counts were compared
    // Headers of the newest new messages, newest first: the header lines and
    // the Subject as the header scan keeps them (encoded words not decoded),
    // so that they are shown as the subject list shows a retrieved message.
    // Untrusted server text.
    std::vector<TMailMessage> headers;
};

// stop: when given, the check runs in its pump and ends at once when stopped.
// Errors never escape: they are in the result.
TMailCheckResult CheckForNewMail(const Thostrec& account, const TSeenIdStore& store,
                                 const TMailCheckOptions& options, CheckStop* stop = nullptr);
