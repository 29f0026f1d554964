#pragma once
// The POP3 client component: login and message count (USER, PASS, STAT,
// QUIT), message retrieval (RETR, DELE), the header scan and the multipart
// walk that writes attachment files.

#include "platform/socket_base.h"
#include "platform/uu_processor.h"
#include "pop3/auth_method.h"
#include "pop3/mail_message.h"
#include "pop3/message_delivery.h"
#include "pop3/message_capture.h"
#include "pop3/message_reader.h"
#include "pop3/pipeline_core.h"
#include "pop3/read_ahead.h"
#include "pop3/retrieval_state.h"
#include "pop3/sasl_mechanisms.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Where the part copy and the header scan put a line.
enum TPartMode : int { pmFile = 0, pmBody = 1, pmHeader = 2 };

// How the dialogue is protected: not at all, TLS from the first byte (POP3S),
// or TLS after the greeting through STLS.
enum class TPop3Security { None, Pop3s, StartTls };

// Shared by all client instances for the life of the process: the cursor into
// the captured body lines, and the counter that names temporary part files.
extern std::int64_t LineCursor;
extern int TempFileCount;

class TPop3Client : public TSocketBase {
public:
    explicit TPop3Client(TComponent* Owner = nullptr, WaitPump* pump = nullptr);
    ~TPop3Client() override;

    // --- published ----------------------------------------------------------
    std::string UserID;
    bool Parse = false;
    std::string Password;
    // How the login goes (USER/PASS when not set); see auth_method.h.
    TAuthMethod Auth = TAuthMethod::User;
    // The OAuth2 access token for XOAUTH2 and OAUTHBEARER, in place of the
    // password.
    std::string AccessToken;
    // Asked once when the server refused the access token: a fresh token to
    // try again with, or nothing to give up. May throw; the failure is then
    // the login's.
    std::function<std::optional<std::string>()> RefreshAccessToken;
    bool DeleteOnRead = false;
    TPop3Security Security = TPop3Security::None;
    // Largest message kept, in MB. A larger one is read to its end without
    // being stored, fails, and stays on the server.
    int MaxMessageMb = 256;
    // The longest wait for the server's greeting, in ms (TimeOut too, when
    // shorter): a server that says nothing is given up on, whatever TimeOut.
    int GreetingTimeOutMs = 30000;
    // How long the connection is read after QUIT's reply for what else the
    // server says before it closes, in ms (never longer than TimeOut).
    int QuitEndMs = 1000;
    const std::string& AttachFilePath() const { return attachFilePath_; }
    // Stores the directory with a trailing '/'; an empty value stays empty.
    void SetAttachFilePath(const std::string& Path);
    // The account's mailbox: every message retrieved is delivered into it,
    // and with DeleteOnRead that delivery is the copy made durable before
    // DELE. Without one nothing is delivered, and nothing deleted. Opening
    // removes the files a killed run left in its tmp/, and the scratch files
    // of killed runs in the attachment folder; EFileError when the folders
    // cannot be made.
    void SetMailbox(const std::string& Root);
    const std::string& MailboxRoot() const { return delivery_.Root(); }
    // Makes the messages delivered so far durable (the mailbox's new/
    // synced). EFileError when they cannot be.
    void SyncDeliveries() { delivery_.SyncDelivered(); }
    // The run's record of delivered messages (see TDeliveryRecord); nullptr
    // when there is none.
    void SetDeliveryRecord(TDeliveryRecord* Record) { delivery_.SetRecord(Record); }
    // The messages whose deletion the last QUIT's +OK committed (also when
    // more followed that reply, so that the deletions are not certain). Set
    // before OnDisconnect is raised.
    const std::set<int>& CommittedDeletions() const { return committedDeletions_; }

    TNotifyEvent OnConnect;
    THandlerEvent OnAuthenticationNeeded;
    THandlerEvent OnAuthenticationFailed;
    TNotifyEvent OnReset;       // never raised
    TListEvent OnList;          // never raised
    TNotifyEvent OnRetrieveStart;
    TNotifyEvent OnRetrieveEnd;
    TNotifyEvent OnSuccess;     // never raised
    TNotifyEvent OnFailure;     // never raised
    TVarFileNameEvent OnDecodeStart;
    TNotifyEvent OnDecodeEnd;   // never raised

    // --- state ----------------------------------------------------------------
    int MessageCount() const { return messageCount_; }
    TMailMessage& MailMessage() { return *mailMessage_; }
    const TMailMessage& MailMessage() const { return *mailMessage_; }
    TSummary& Summary() { return *summary_; }
    TUUProcessor& UUProcessor() { return *uuProcessor_; }
    bool Busy() const { return busy_; }
    // The connection ended without QUIT while the server had messages
    // marked for deletion: none of them was deleted. For OnDisconnect.
    bool MarksLost() const { return !Connected() && core_.AnyMarked(); }

    // --- operations -------------------------------------------------------------
    void Connect() override;
    // Sends QUIT and closes. QUIT's reply is waited for, and anything but
    // +OK raised, only when the server may hold a mark or has said something
    // unasked: otherwise no reply could change what it keeps. When it is
    // waited for, the connection is read to its end with a short bound; a
    // line after the reply raises EDeletionUncertain.
    void Disconnect() override;
    void Abort() override;
    void RetrieveMessage(int MessageNumber);
    // Marks message n for deletion without retrieving it: one delivered in
    // an earlier run. Raises the server's refusal.
    void DeleteDelivered(int MessageNumber);
    // The run's plan: it will call RetrieveMessage for First to Last in turn.
    // The first plan on a connection asks for CAPA; when the server lists
    // PIPELINING, one LIST gives the sizes and the RETRs of the next messages
    // are sent ahead, a window at a time. Without it nothing else changes.
    // Never raises: a failure shows in the retrievals that follow.
    void PlanRetrieval(int First, int Last);
    bool Pipelining() const { return core_.Pipelining(); }
    // Reads the replies still owed to commands sent ahead before it sends.
    void Transaction(const std::string& Command, std::string& Reply) override;

    // --- retrieval internals, public for the tests that drive them directly ---
    int PartMode = pmHeader;
    std::string TransferEncoding;
    std::string PartFileName;
    void ReadHeaderLines(bool FromCapturedLines, TMailMessage& BoundaryTarget);
    // The message header from the connection, through the message's reader;
    // says how the header ended.
    THeaderScanEnd ReadHeaderLines(TMessageReader& Reader, TMailMessage& BoundaryTarget);
    void ParseMultipart();
    bool ExtractPart(TMailMessage& Message);

    // The highest message number the server's LIST named on this connection
    // (INT_MAX when it sent none): later ones are never asked for, and a run
    // reports the rest of its count in one line.
    int ListingEnd() const;
    // Bytes the server gave for message n in LIST; 0 when not known.
    std::uint64_t ListedSize(int MessageNumber) const;
    // The size of message MessageNumber as the server named it, in LIST or
    // else in its RETR reply ("+OK 1234 octets"); 0 when it named none.
    std::uint64_t ExpectedSize(int MessageNumber, const std::string& Reply) const;

protected:
    // Sends the commands in one write, each with its CR LF.
    virtual void SendCommands(const std::vector<std::string>& Commands);
    // The client nonce of a SCRAM exchange: fresh random text each time.
    virtual std::string ScramNonce() const;

private:
    friend class TRetrieval;  // retrieve.cpp: one message's turn

    // --- the reply queue (command_queue.cpp) --------------------------------
    // The RETR reply's first line for message n, sent ahead or now.
    std::string StartRetrieval(int MessageNumber);
    // Sends the commands and queues them; text waiting when no reply is owed
    // ends the session (see TPipelineCore).
    void Send(const std::vector<TPipelinedCommand>& Commands);
    // Reads the front command's reply line; out of step: no QUIT, raises.
    // A RETR refused while deleting stops deleting for the session.
    TReplyStatus ReadReply(std::string& Reply);
    // After a RETR or DELE refused: drains the queue and asks LIST of the
    // refused message alone; a reply that does not answer it is out of step.
    void ProveInStepIfOwed();
    // Before DELE n of a message whose size equals a neighbour's: with
    // nothing else owed, TOP n 0 must show the header of the copy; anything
    // else is out of step. TOP refused: the message stays (raises).
    void CheckSameMessage(int MessageNumber);
    // After QUIT's reply: whether the server said anything more before it
    // closed (read with a short bound). A line means it was out of step.
    bool MoreAfterQuit();
    [[noreturn]] void OutOfStep();
    // A captured response that is the reply to another command (its first
    // line a status line, or its announced size another message's): out of
    // step.
    void CheckCaptureInStep(int MessageNumber, const std::string& Reply, const TCaptureResult& Result);
    // A capture that may not be kept: over the limit, or far from the size
    // the server announced. Nothing when it may.
    std::exception_ptr CaptureFailure(int MessageNumber, const std::string& Reply, const TCaptureResult& Result) const;
    void ForgetSession();
    void ForgetQueueIfClosed();
    void AskCapabilities();
    void AskListing(const std::vector<TPipelinedCommand>& Riding);
    void FillWindow();
    void DiscardFront();
    void DrainQueue();

    // --- reading ahead of the turns (read_ahead.cpp) ------------------------
    // Returns the reply line to DELE n ("" when the server hung up), sending
    // DELE n unless it went ahead with its copy. The responses queued before
    // the reply are captured on the way, and the next messages' DELEs sent as
    // soon as their copies are synced, so that no reply is waited for alone.
    std::string DeleteMessage(int MessageNumber);
    // Message n's response when it was captured ahead of its turn.
    std::optional<TCapturedMessage> TakeCaptured(int MessageNumber);
    // At the turn of a message dispatched ahead: the events its dispatch
    // raised, in order (a file the handler names otherwise is renamed), then
    // its failure if it had one.
    void RaiseDeferred(TCapturedMessage& Captured);
    // A message record done with: its buffers keep their room for the next
    // capture ahead, so that reading ahead does not take fresh memory each time.
    void RecycleMessage(TMailMessage Message);
    void CaptureAhead();
    void DispatchAhead(TCapturedMessage& Captured);
    void WriteAhead(TCapturedMessage& Captured);
    // Waits for the copy begun ahead; false when there is none or it failed.
    bool AwaitWrittenAhead(TCapturedMessage& Captured);
    void SendDeletesDue();
    void ReconcileDeletions();

    TPipelineCore core_;
    // Messages captured ahead of their turn, in order (their files and
    // copies go with them when dropped). A copy begun ahead reads its message
    // where it is: none is moved before its write was awaited, and a wait for
    // it holds it, since the event loop may drop ahead_ meanwhile (Abort).
    std::deque<std::shared_ptr<TCapturedMessage>> ahead_;
    TFilesAhead* filesAhead_ = nullptr;  // while a body is dispatched ahead: the files it makes
    std::vector<TMailMessage> spareMessages_;

    std::unique_ptr<TMailMessage> mailMessage_;
    std::unique_ptr<TSummary> summary_;
    std::unique_ptr<TUUProcessor> uuProcessor_;
    std::string attachFilePath_;
    // After the messages: its writes read them, so it ends, waiting for
    // them, before they go.
    TMailDelivery delivery_;
    int messageCount_ = 0;
    std::set<int> committedDeletions_;
    std::uint64_t mailboxBytes_ = 0;  // STAT's size of the whole mailbox, 0 when not given
    bool busy_ = false;

    // The greeting, under GreetingTimeOutMs; a TLS record instead, or
    // silence, is named with the setting that likely fits.
    void ReadGreeting(std::string& Greeting);

    // --- signing in (sign_in.cpp) ---------------------------------------------
    // Whether what the chosen method needs (user ID, password or token) is there.
    bool CredentialsMissing() const;
    // Signs in as Auth says; EAuthError when it cannot, or the server refuses.
    void SignIn(const std::string& Greeting);
    void UserPassSignIn();
    // The SASL mechanisms CAPA lists before the login.
    std::vector<std::string> AskSaslMechanisms();
    // One AUTH exchange; false with the server's words in Refusal when it
    // said no. A SCRAM server that cannot prove it knows the password is left
    // at once, without another word (EAuthError ServerNotProven).
    bool SaslExchange(TMechanism Mechanism, std::string& Refusal);
    // Sends a line of the sign-in and returns the reply line; neither is
    // reported through OnStatus, as they may carry secrets.
    std::string SignInLine(const std::string& Line);
    [[noreturn]] void LeaveUnproven();
    // Judges a USER or PASS reply; see Connect.
    bool CheckAuthReply(const std::string& Reply, int& FailureCount);
};

// Position (from 1) of the last occurrence of SubStr in S, 0 when none.
int LastPos(const std::string& SubStr, const std::string& S);
