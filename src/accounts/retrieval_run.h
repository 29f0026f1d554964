#pragma once
// The retrieval run, shared by the main window and tovik-cli: messages 1 to
// the count of the login, in turn, each by RetrieveMessage. A failure is
// counted and the run goes on with the next number. Once the connection is
// lost it stops asking: the messages left would all fail alike, so they count
// as failed and share one "Not Connected (N messages not retrieved)" line;
// past the end of the server's list, likewise one "Not Listed (...)" line.
// What is shown of the run is the caller's, through the events below; the
// client's own events (OnRetrieveEnd for the Subject) stay the caller's too.
//
// Every message retrieved is delivered into the account's mailbox, once:
// every run asks the server's unique ids (UIDL) and sizes (LIST) and keeps a
// record of what it delivered (mailbox/delivered_ids.h). A message whose id
// and size the record knows is not delivered again, nor its attachments
// saved again; a run of every message still retrieves it (its Subject is
// listed), one with onlyNew passes over it, and with DeleteOnRead its DELE
// goes without a new copy. A record line older versions wrote (no size) lets
// a message be passed over, never deleted unfetched: a deleting run fetches
// and delivers it again first.

#include "accounts/host_data.h"
#include "accounts/settings_location.h"
#include "pop3/pop3_client.h"

#include <functional>
#include <map>
#include <set>
#include <string>

struct TRetrievalRunEvents {
    // Before message Number is asked for, and before the connection is
    // checked; Failed: the messages of this run so far that were not
    // retrieved (failed, or skipped as retrieved before).
    std::function<void(int Number, int Failed)> OnMessageStart;
    // Message Number was retrieved (RetrieveMessage returned).
    std::function<void(int Number)> OnRetrieved;
    // A failure that stands for Count messages: an exception's message for
    // one, or the not-retrieved line for the rest of a lost connection.
    std::function<void(const std::string& Text, int Count)> OnFailure;
    // Something the user should know that is no failure (a server without
    // UIDL, so every message is retrieved).
    std::function<void(const std::string& Text)> OnNotice;
};

struct TRetrievalRunResult {
    int total = 0;    // MessageCount, taken once as the run starts
    int failed = 0;
    int skipped = 0;  // delivered in an earlier run, so not fetched again
    // A file could not be written here (the mailbox, an attachment): the run
    // stopped at the first such failure and the session ended without QUIT,
    // so nothing of it was deleted on the server.
    bool localFailure = false;
    int Retrieved() const { return total - failed - skipped; }
    // The mailbox delivered into ("" when none) and the server's ids by
    // message number in this session, for ForgetDeleted after QUIT.
    std::string mailboxRoot;
    std::map<int, std::string> serverIds;
};

// Where a run delivers, and what it fetches.
struct TRetrievalMailbox {
    std::string root;      // the account's Maildir (UTF-8); empty: nothing delivered or deleted
    bool onlyNew = false;  // only messages whose UIDL was not delivered before
};

// The account's mailbox as its settings say (the "maildir" and "retrieve"
// keys), settings the file they were read from.
TRetrievalMailbox AccountMailbox(const Thostrec& account, const Tinidata& ini, const TSettingsFile& settings);

// Said when onlyNew meets a server without UIDL.
inline constexpr char kNoUniqueIdsText[] =
    "The server does not support UIDL, so every message was retrieved, not only new ones";

// Runs over a logged-in client; a count of 0 or below does nothing at all.
// A mailbox that cannot be opened, or one the attachment folder lies in,
// fails every message. The first message that cannot be written (EFileError:
// a full disk, a folder not writable) stops the run: the rest share one
// "Not Saved (...)" line, and the session ends without QUIT (Abort), so the
// server deletes nothing of it. Exceptions outside the Exception family end the run
// and reach the caller.
TRetrievalRunResult RunRetrieval(TPop3Client& client, const TRetrievalMailbox& mailbox,
                                 const TRetrievalRunEvents& events);

// After QUIT's +OK deleted the messages Committed (TPop3Client::
// CommittedDeletions) of the session Run retrieved in: their ids leave the
// record, since the server may give a new message one of them. Quiet when
// the record cannot be written: it keeps them, and their sizes still tell a
// new message apart.
void ForgetDeleted(const TRetrievalRunResult& Run, const std::set<int>& Committed);
