#pragma once
// Retrieved messages go into the account's mailbox (a Maildir), whole, as
// the server sent them: dot-stuffing undone, lines ended by LF. When mail is
// deleted on the server, this delivery is the copy that must be durable
// before DELE. Deliveries are synced in groups: written and synced in tmp/,
// moved into new/ at the message's turn, and new/ synced before anything
// relies on them (QUIT, the record of delivered ids).

#include "mailbox/maildir.h"
#include "pop3/mail_message.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The message's file text: its header and body lines, each ended by LF,
// given a block at a time; and the same as one string. The producer reads
// the message when it runs.
mailbox::TMessageProducer DeliveryProducer(const TMailMessage& Message);
std::string DeliveryText(const TMailMessage& Message);

// What a run knows of the messages it retrieves from its record of
// delivered messages. Set on the client for the run (SetDeliveryRecord).
class TDeliveryRecord {
public:
    virtual ~TDeliveryRecord() = default;
    // Message n's copy is in the mailbox already, under this Maildir id
    // ("" when not known): nothing is written for it, neither a copy nor its
    // part files, and with DeleteOnRead its DELE goes without a new copy.
    // Nothing when it is not.
    virtual std::optional<std::string> StoredAs(int MessageNumber) const = 0;
    // Runs on the mailbox's thread once message n's copy is written and
    // synced in tmp/ under Name, before it moves into new/. A throw fails
    // the delivery.
    virtual void BeforeMove(int MessageNumber, const std::string& Name) = 0;
};

class TMailDelivery {
public:
    // Opens the mailbox at Root (made when missing; files a killed run left
    // in its tmp/ are removed). EFileError when it cannot be made.
    void Open(const std::string& Root);
    void Close();
    // How waits for the mailbox's writes are made (see TMaildir::SetWait).
    void SetWait(mailbox::TFdWait Wait);
    bool IsOpen() const { return maildir_ != nullptr; }
    const std::string& Root() const;

    // Message n written and synced in tmp/, begun now and ended meanwhile:
    // the message must stay as it is, and alive, until the write has been
    // awaited (AwaitWritten, Deliver, or the result's end). EFileError saying
    // which message failed (and, when Deleting, that it was not deleted),
    // from here when there is no mailbox, else from the wait.
    mailbox::TTmpMessage Write(int MessageNumber, const TMailMessage& Message, bool Deleting);
    void AwaitWritten(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting);
    // The entries of the written ones made durable; false when they cannot be.
    bool SyncWritten();
    // Moves a written message into new/ once it is written; returns its id.
    // Durable once SyncDelivered has returned.
    std::string Deliver(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting);
    // Deliver, then SyncDelivered: the message is durable in new/ on return.
    std::string DeliverDurably(int MessageNumber, mailbox::TTmpMessage& Written, bool Deleting);
    // Written, moved and synced in one step.
    std::string DeliverNow(int MessageNumber, const TMailMessage& Message, bool Deleting);
    // Makes every message delivered so far durable. EFileError when it cannot.
    void SyncDelivered();
    // A sync that must be durable with the deliveries (an attachment's),
    // run on the mailbox's thread after the writes before it and waited
    // for; here when no mailbox is open. Sync returns false, errno set, when
    // it fails; so does this, with that errno.
    bool SyncBeside(const std::function<bool()>& Sync);
    // The attachment folder's entries made durable beside the deliveries;
    // false, errno set, when they cannot be.
    bool SyncFolderBeside(const std::string& Dir);
    bool Unsynced() const { return unsynced_; }
    void SetRecord(TDeliveryRecord* Record) { record_ = Record; }
    // Message n's copy is in the mailbox already (see TDeliveryRecord).
    std::optional<std::string> StoredAs(int MessageNumber) const;

private:
    TDeliveryRecord* record_ = nullptr;
    std::unique_ptr<mailbox::TMaildir> maildir_;
    mailbox::TFdWait wait_;
    bool unsynced_ = false;  // moved into new/ since new/ was last synced
};

// The failure of a delivery as the message's failure says it.
std::string DeliveryFailureText(int MessageNumber, const std::string& Reason, bool Deleting);
