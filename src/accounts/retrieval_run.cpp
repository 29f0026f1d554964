#include "accounts/retrieval_run.h"

#include "accounts/mailbox_place.h"
#include "mailbox/delivered_ids.h"
#include "platform/exception.h"
#include "pop3/not_retrieved.h"
#include "pop3/uidl_list.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// An attachment may be named anything: in the mailbox folder it could pose
// as a message or as the record of delivered ids.
void CheckAttachmentsApart(const std::string& attachDir, const std::string& mailboxRoot)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path attach = fs::weakly_canonical(fs::absolute(attachDir.empty() ? "." : attachDir), error);
    const fs::path root = fs::weakly_canonical(fs::absolute(mailboxRoot), error);
    if (error)
        return;  // the mailbox's own opening reports what is wrong with it
    const auto [rootEnd, attachAt] = std::mismatch(root.begin(), root.end(), attach.begin(), attach.end());
    if (rootEnd == root.end() || (std::next(rootEnd) == root.end() && rootEnd->empty()))
        throw Exception("The attachment folder " + attach.string() + " lies in the mailbox " + root.string() +
                        ", so nothing was retrieved: set attach_dir or maildir to another folder");
}

// The server's ids by message number, each id used by one message only: a
// server that gives two messages one id cannot say which was delivered.
std::map<int, std::string> UniqueIdsByNumber(const std::vector<TUniqueId>& listed)
{
    std::map<std::string, int> uses;
    for (const TUniqueId& entry : listed)
        ++uses[entry.id];
    std::map<int, std::string> ids;
    for (const TUniqueId& entry : listed)
        if (uses[entry.id] == 1)
            ids.emplace(entry.number, entry.id);
    return ids;
}

struct TServerMessage {
    std::string id;
    std::uint64_t size = 0;  // LIST's; 0 when not given
};

// The record of delivered messages as the client asks it during the run.
class TRunRecord final : public TDeliveryRecord {
public:
    TRunRecord(mailbox::TDeliveredIds& Delivered, const std::map<int, TServerMessage>& Server, bool Deleting)
        : delivered_(Delivered), server_(Server), deleting_(Deleting)
    {
    }

    std::optional<std::string> StoredAs(int MessageNumber) const override
    {
        const auto message = server_.find(MessageNumber);
        if (message == server_.end())
            return std::nullopt;
        const mailbox::TDeliveredEntry* entry = delivered_.Find(message->second.id);
        if (entry == nullptr)
            return std::nullopt;
        // A line without a size (as older versions wrote): the message may
        // be passed over, but not deleted on the word of an id alone.
        if (entry->size == 0)
            return deleting_ ? std::nullopt : std::optional(entry->name);
        if (entry->size != message->second.size)
            return std::nullopt;  // the id now names another message
        return entry->name;
    }

    // On the mailbox's thread, while the run waits for it.
    void BeforeMove(int MessageNumber, const std::string& Name) override
    {
        const auto message = server_.find(MessageNumber);
        if (message == server_.end())
            return;
        try {
            delivered_.BeginDelivery(message->second.id, message->second.size, Name);
        } catch (const Exception& e) {
            // The copy goes in all the same: a record that cannot be written
            // costs a second delivery later, never the message.
            if (!failed_)
                failure_ = e.Message();
            failed_ = true;
        }
    }

    // The first failure to write the record, once.
    std::string TakeFailure() { return std::exchange(failure_, {}); }

private:
    mailbox::TDeliveredIds& delivered_;
    const std::map<int, TServerMessage>& server_;
    bool deleting_;
    bool failed_ = false;
    std::string failure_;
};

// The client knows the run's record while the run lasts.
class TRecordSet {
public:
    TRecordSet(TPop3Client& client, TDeliveryRecord& record) : client_(&client) { client.SetDeliveryRecord(&record); }
    ~TRecordSet()
    {
        if (client_ != nullptr)
            client_->SetDeliveryRecord(nullptr);
    }
    TRecordSet(const TRecordSet&) = delete;
    TRecordSet& operator=(const TRecordSet&) = delete;
    // The client was deleted during a wait: it is not to be touched.
    void Abandon() { client_ = nullptr; }

private:
    TPop3Client* client_;
};

// The server's ids and sizes by number; nothing when it has no UIDL.
std::optional<std::map<int, TServerMessage>> AskServerIds(TPop3Client& client)
{
    const auto listed = ListUniqueIds(client);
    if (!listed)
        return std::nullopt;
    std::map<int, TServerMessage> server;
    const std::map<int, std::string> ids = UniqueIdsByNumber(*listed);
    if (ids.empty())
        return server;
    const std::vector<std::uint64_t> sizes = ListMessageSizes(client).value_or(std::vector<std::uint64_t>{});
    for (const auto& [number, id] : ids)
        server[number] = {id, static_cast<std::size_t>(number) <= sizes.size()
                                  ? sizes[static_cast<std::size_t>(number - 1)] : 0};
    return server;
}

}  // namespace

TRetrievalMailbox AccountMailbox(const Thostrec& account, const Tinidata& ini, const TSettingsFile& settings)
{
    return {MailboxDirectory(account.maildir, account.hostName, settings.origin, settings.path),
            account.retrieveNew.value_or(ini.retrieveNew)};
}

TRetrievalRunResult RunRetrieval(TPop3Client& client, const TRetrievalMailbox& mailbox,
                                 const TRetrievalRunEvents& events)
{
    TRetrievalRunResult result;
    result.total = client.MessageCount();  // taken once, whatever happens later
    if (result.total <= 0)
        return result;

    const auto fail = [&](const std::string& text, int count) {
        result.failed += count;
        if (events.OnFailure)
            events.OnFailure(text, count);
    };

    std::optional<mailbox::TDeliveredIds> delivered;
    if (!mailbox.root.empty()) {
        try {
            CheckAttachmentsApart(client.AttachFilePath(), mailbox.root);
            client.SetMailbox(mailbox.root);
            delivered.emplace(client.MailboxRoot());
        } catch (const Exception& e) {
            result.localFailure = dynamic_cast<const EFileError*>(&e) != nullptr;
            fail(e.Message(), result.total);
            return result;
        }
        result.mailboxRoot = client.MailboxRoot();
    }
    std::map<int, TServerMessage> server;
    if (delivered && client.Connected()) {
        try {
            if (auto listed = AskServerIds(client))
                server = std::move(*listed);
            else if (mailbox.onlyNew && events.OnNotice)
                events.OnNotice(kNoUniqueIdsText);
        } catch (const Exception&) {
            // A connection lost here shows below, as for every message.
        }
    }
    for (const auto& [number, message] : server)
        result.serverIds.emplace(number, message.id);

    std::optional<TRunRecord> record;
    std::optional<TRecordSet> recordSet;
    std::set<int> skip;
    if (delivered) {
        record.emplace(*delivered, server, client.DeleteOnRead);
        recordSet.emplace(client, *record);
        if (mailbox.onlyNew)
            for (const auto& [number, message] : server)
                if (record->StoredAs(number))
                    skip.insert(number);
    }

    // A window deleted during a wait ends the run at once: its client is gone.
    try {
        std::int64_t plannedTo = 0;
        // 64 bits: the count is the server's word and may be the largest int.
        for (std::int64_t n = 1; n <= result.total; ++n) {
            const int number = static_cast<int>(n);
            if (events.OnMessageStart)
                events.OnMessageStart(number, result.failed + result.skipped);
            if (n > client.ListingEnd()) {
                // The server's list ends here: the rest of its count was never there.
                const std::int64_t left = result.total - n + 1;
                fail(NotListedText(left), static_cast<int>(left));
                break;
            }
            if (!client.Connected()) {
                // Lost (hang-up, Abort, time-out): the rest would all fail alike.
                const std::int64_t left = result.total - n + 1;
                fail(NotRetrievedText(left), static_cast<int>(left));
                break;
            }
            if (skip.contains(number)) {
                ++result.skipped;
                if (!client.DeleteOnRead)
                    continue;
                try {
                    client.DeleteDelivered(number);
                } catch (const Exception& e) {
                    --result.skipped;
                    fail(e.Message(), 1);
                }
                continue;
            }
            if (n > plannedTo) {
                // The plan runs to the next message passed over, so that what is
                // asked ahead is never one of them.
                const auto next = skip.upper_bound(number);
                plannedTo = next == skip.end() ? result.total : *next - 1;
                client.PlanRetrieval(number, static_cast<int>(plannedTo));
            }
            std::optional<std::string> failure;
            try {
                client.RetrieveMessage(number);
            } catch (const EFileError& e) {
                // Nothing more can be saved here, and what was marked on the
                // server must stay there: no QUIT.
                fail(e.Message(), 1);
                if (const std::int64_t left = result.total - n; left > 0)
                    fail(NotSavedText(left), static_cast<int>(left));
                result.localFailure = true;
                client.Abort();
                break;
            } catch (const Exception& e) {
                failure = e.Message();
            }
            if (record)
                if (const std::string recordFailure = record->TakeFailure(); !recordFailure.empty())
                    fail(recordFailure, 0);
            if (failure) {
                fail(*failure, 1);
                continue;
            }
            if (events.OnRetrieved)
                events.OnRetrieved(number);
        }

        if (server.empty())
            return result;
        // The deliveries made durable, the record settles them, and keeps only
        // what the server still has, so that it does not grow for ever once mail
        // is deleted there. Otherwise it is settled when next read.
        try {
            client.SyncDeliveries();
            std::vector<std::pair<std::string, std::uint64_t>> listed;
            for (const auto& [number, message] : server)
                listed.emplace_back(message.id, message.size);
            delivered->KeepOnly(listed);
        } catch (const Exception&) {
            // The longer record stays: no harm done.
        }
        return result;
    } catch (const EDeletedDuringWait&) {
        if (recordSet)
            recordSet->Abandon();
        throw;
    }
}

void ForgetDeleted(const TRetrievalRunResult& Run, const std::set<int>& Committed)
{
    if (Run.mailboxRoot.empty() || Committed.empty())
        return;
    std::vector<std::string> deleted;
    for (const int number : Committed)
        if (const auto id = Run.serverIds.find(number); id != Run.serverIds.end())
            deleted.push_back(id->second);
    if (deleted.empty())
        return;
    try {
        mailbox::TDeliveredIds(Run.mailboxRoot).Forget(deleted);
    } catch (const Exception&) {
        // Kept: the sizes still tell a new message under one of them apart.
    }
}
