#pragma once
// The bookkeeping of a retrieval run on one connection, without any I/O:
// the plan, the commands whose replies are still owed, the window that bounds
// what is asked ahead, the bytes captured ahead of their turns, and the ledger
// of DELEs. The client tells it what happened on the connection (a command
// sent, a reply line read, a message captured, a copy made durable) and asks
// it what to send next and whose reply comes next.
//
// The invariant it keeps for the client: the unread bytes of the connection
// are, in order, the replies to the queued commands and nothing else. A reply
// line that is neither "+OK" nor "-ERR", text waiting when no reply is owed,
// or a message whose size is far from what the server announced, means the
// replies no longer line up with the commands: the session must end without
// QUIT, so that the server deletes nothing.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a reply line says: "+OK", "-ERR" (any case, as RFC 1939 allows), or
// neither, which is no reply at all.
enum class TReplyStatus { Ok, Err, OutOfStep };
TReplyStatus ReplyStatus(std::string_view Line);

// Whether a reply to "LIST n" answers it: "+OK n size", the size the
// listing gave when it gave one (ListedBytes 0: any).
bool ListReplyFits(std::string_view Line, int Number, std::uint64_t ListedBytes);

// A number from the server's text: digits only, within the type, else
// nothing (never an overflow).
std::optional<std::uint64_t> ParseServerCount(std::string_view Field);

struct TPipelinedCommand {
    enum class Verb { Retr, Dele } verb = Verb::Retr;
    int number = 0;
    std::string Text() const;
    bool operator==(const TPipelinedCommand&) const = default;
};

// Whether a message captured with CapturedBytes (CR LF line ends, the
// server's byte-stuffing undone) can be the one the server announced as
// AnnouncedBytes. Servers count inexactly: some count stored LF line ends
// (down to half of what arrives, for a message of empty lines), some the
// stuffing dots or the terminating line. So a message may come with up to
// twice its announced size plus 1 KiB, and with as little as 15/16 of it
// minus 1 KiB; anything farther off is another message's text or a cut one.
bool SizeMatches(std::uint64_t AnnouncedBytes, std::uint64_t CapturedBytes);

class TPipelineCore {
public:
    // How far ahead the run asks: a window of commands and of bytes on their
    // way, at least one message whatever its size.
    static constexpr std::size_t kWindowCommands = 1000;
    static constexpr std::uint64_t kWindowBytes = 8U * 1024U * 1024U;
    // What is held, captured ahead of its turn or on its way, bounds the
    // memory a deleting run uses. A message captured ahead waits for its
    // DELE's reply, which comes behind what was on its way when the DELE
    // left: a round trip and up to a window later. So about two windows and
    // a round trip's worth are held while the connection stays busy; counted
    // against the window itself, the connection went idle for a round trip
    // whenever a window's worth was held.
    static constexpr std::uint64_t kHeldBytes = 3 * kWindowBytes;
    // LIST sizes kept at most (8 MB of sizes); messages numbered above it
    // are not asked for.
    static constexpr int kMaxListed = 1'000'000;

    // --- the session -------------------------------------------------------
    bool CapabilitiesAsked() const { return capabilitiesAsked_; }
    void NoteCapabilitiesAsked() { capabilitiesAsked_ = true; }
    bool Pipelining() const { return pipelining_; }
    void SetPipelining(bool On) { pipelining_ = On; }

    // --- the plan: First to Last in turn -------------------------------------
    void Plan(int First, int Last);
    // The last message of the plan the server listed (Last when no listing
    // came); later ones are never asked for.
    std::int64_t PlanEnd() const;
    // A retrieval of Number that is not the plan's next: the plan is left,
    // and Number is asked for alone.
    bool FollowsPlan(int Number) const;
    void LeavePlan();

    // --- the listing ---------------------------------------------------------
    // A LIST body line ("n size"). Lines that say nothing usable, or number a
    // message beyond the count, are passed over.
    void NoteListLine(std::string_view Line, std::int64_t MessageCount);
    // The listing ended: from now on only listed messages are asked for.
    void ListingDone() { listed_ = true; }
    bool HasListing() const { return listed_; }
    // The highest number the listing named.
    int ListedEnd() const { return static_cast<int>(sizes_.size()); }
    bool Listed(int Number) const;
    // Bytes the server gave for message n in LIST; 0 when not known.
    std::uint64_t ListedSize(int Number) const;

    // --- the queue -----------------------------------------------------------
    // The RETRs that fill the window now (none when it is full); call Sent
    // once they are written.
    std::vector<TPipelinedCommand> WindowCommands() const;
    // The first RETRs of the plan, sent with LIST before the sizes are known:
    // a whole window when keeping (kept messages are read one at a time), or
    // when deleting if the mailbox fits the window, else one. None when the
    // count is larger than a window: only what LIST names is asked for, and
    // a count the server made up must not make it ask for more.
    std::vector<TPipelinedCommand> FirstCommands(bool Deleting, std::int64_t MessageCount,
                                                 std::uint64_t MailboxBytes) const;
    void Sent(const std::vector<TPipelinedCommand>& Commands);
    bool Waiting() const { return !queue_.empty(); }
    // Whose reply the next bytes of the connection are; nothing when none is owed.
    std::optional<TPipelinedCommand> Front() const;
    // The front's reply line was read. OutOfStep: the session must end
    // without QUIT. A DELE reply goes to the ledger.
    TReplyStatus OnReply(std::string_view Line);

    // --- read-ahead ----------------------------------------------------------
    // A RETR response captured ahead of its turn, having read Bytes.
    void CapturedAhead(int Number, std::uint64_t Bytes);
    // Message n captured ahead is taken at its turn.
    void TakenAtTurn(int Number);
    // What was captured ahead is dropped (the run left its plan).
    void DropAhead();
    // The server sends more than the sizes it listed: the read-ahead would
    // not be bounded by them. From then on the run goes one message at a time.
    bool SendsMoreThanListed() const;
    std::size_t AheadCount() const { return ahead_.size(); }

    // --- the DELE ledger -----------------------------------------------------
    // Message n's copy is being written ahead of its turn: its DELE is due,
    // to leave once the write has ended well and tmp/ is synced (none where
    // deleting stopped).
    void CopyWrittenAhead(int Number)
    {
        if (MayDelete(Number))
            deletesDue_.push_back(Number);
    }
    std::size_t DeletesDue() const { return deletesDue_.size(); }
    std::vector<int> TakeDeletesDue();
    // The copy of a message whose DELE did not go (its directory sync failed).
    bool DeleteAsked(int Number) const { return asked_.contains(Number); }
    // DELE n's reply, read at its turn or earlier; nothing while still owed.
    std::optional<std::string> TakeDeleteReply(int Number);
    // Message n was retrieved at its turn and the server marked it.
    void Confirm(int Number) { confirmed_.insert(Number); }
    // Some message the server marked was not retrieved at its turn: before
    // QUIT, RSET, then DELE again only Confirmed().
    bool NeedsRset() const;
    // The server marked some message: only QUIT's +OK deletes it.
    bool AnyMarked() const { return !marked_.empty(); }
    // Whether QUIT may delete anything: some message is marked, or a DELE
    // went whose reply has not been taken at its message's turn (so what the
    // server made of it is not settled). Otherwise QUIT's reply can neither
    // delete nor keep a message.
    bool QuitMayDelete() const { return !marked_.empty() || !asked_.empty(); }
    const std::set<int>& Confirmed() const { return confirmed_; }
    const std::set<int>& Marked() const { return marked_; }
    // After RSET each re-sent DELE that was accepted.
    void Remarked(int Number) { marked_.insert(Number); }
    void ClearMarks()
    {
        marked_.clear();
        marksAfterStop_ = false;
    }

    // --- replies that may belong to another command --------------------------
    // A RETR or DELE refused: the "-ERR" may be a reply meant for another
    // command, with every reply after it shifted. Before the next command
    // sent alone, the stream must be proven in step: drained, then LIST of
    // the first message refused answered for that message.
    std::optional<int> TakeProofOwed() { return std::exchange(proofOwed_, std::nullopt); }
    // RETR n was refused while deleting: no message from n on is deleted in
    // this session, since what was read after the refusal may be shifted
    // (the messages before n were read before it). The marks whose replies
    // are read after this are not trusted: before QUIT, RSET, and DELE again
    // only Confirmed().
    void StopDeleting(int Number);
    bool MayDelete(int Number) const { return !stoppedAt_ || Number < *stoppedAt_; }
    // Message n's listed size equals a neighbour's, so that a reply read for
    // the neighbour would pass every size check: before its DELE, its header
    // is asked for again and compared with the copy.
    bool SizeCollides(int Number) const;
    // After a drain that passed over the RETRs sent ahead: the plan goes on
    // from Number, asking again for what was passed over.
    void AskAgainFrom(int Number);

private:
    struct TAhead {
        int number = 0;
        std::uint64_t bytesRead = 0;
        std::uint64_t listed = 0;
    };
    bool capabilitiesAsked_ = false;
    bool pipelining_ = false;
    bool oneAtATime_ = false;  // the server sent more than it listed
    // 64 bits: the plan may end at the largest message number.
    std::int64_t planNext_ = 0;  // next message of the plan not yet asked for
    std::int64_t planLast_ = -1;
    bool listed_ = false;
    std::vector<std::uint64_t> sizes_;  // by number - 1: size + 1, 0 when not listed
    std::deque<TPipelinedCommand> queue_;
    std::deque<TAhead> ahead_;
    std::uint64_t aheadRead_ = 0;    // what the captures ahead read
    std::uint64_t aheadListed_ = 0;  // what LIST said they hold
    std::vector<std::pair<int, std::string>> deleteReplies_;
    std::set<int> asked_;         // DELE sent, its reply not yet taken at its turn
    std::vector<int> deletesDue_;  // copies made ahead whose DELE is not yet sent
    std::set<int> marked_;         // the server accepted their DELE
    std::set<int> confirmed_;      // ... and they were retrieved at their turn
    std::optional<int> proofOwed_;  // the first RETR or DELE refused since the last proof
    std::optional<int> stoppedAt_;  // the first RETR refused while deleting
    bool marksAfterStop_ = false;   // a DELE reply read after deleting stopped marked a message
};
