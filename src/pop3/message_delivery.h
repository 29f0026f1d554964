#pragma once
// Retrieved messages go into the account's mailbox (a Maildir), whole, as
// the server sent them: dot-stuffing undone, lines ended by LF. When mail is
// deleted on the server, this delivery is the copy that must be durable
// before DELE. Deliveries are synced in groups: written and synced in tmp/,
// moved into new/ at the message's turn, and new/ synced before anything
// relies on them (QUIT, the record of delivered ids).

#include "mailbox/maildir.h"
#include "pop3/mail_message.h"

#include <memory>
#include <string>

// The message's file text: its header and body lines, each ended by LF,
// given piece by piece; and the same as one string.
void ProduceDeliveryText(const TMailMessage& Message, const mailbox::TPieceSink& Sink);
std::string DeliveryText(const TMailMessage& Message);

class TMailDelivery {
public:
    // Opens the mailbox at Root (made when missing; files a killed run left
    // in its tmp/ are removed). EFileError when it cannot be made.
    void Open(const std::string& Root);
    void Close();
    bool IsOpen() const { return maildir_ != nullptr; }
    const std::string& Root() const;

    // Message n written and synced in tmp/. EFileError saying which message
    // failed (and, when Deleting, that it was not deleted).
    mailbox::TTmpMessage Write(int MessageNumber, const TMailMessage& Message, bool Deleting) const;
    // The entries of the written ones made durable; false when they cannot be.
    bool SyncWritten() const;
    // Moves a written message into new/; returns its id. Durable once
    // SyncDelivered has returned.
    std::string Deliver(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting);
    // Written, moved and synced in one step.
    std::string DeliverNow(int MessageNumber, const TMailMessage& Message, bool Deleting);
    // Makes every message delivered so far durable. EFileError when it cannot.
    void SyncDelivered();
    bool Unsynced() const { return unsynced_; }

private:
    std::unique_ptr<mailbox::TMaildir> maildir_;
    bool unsynced_ = false;  // moved into new/ since new/ was last synced
};

// The failure of a delivery as the message's failure says it.
std::string DeliveryFailureText(int MessageNumber, const std::string& Reason, bool Deleting);
