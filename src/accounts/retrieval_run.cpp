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
    std::map<int, std::string> ids;
    std::set<int> skip;
    if (!mailbox.root.empty()) {
        try {
            CheckAttachmentsApart(client.AttachFilePath(), mailbox.root);
            client.SetMailbox(mailbox.root);
            delivered.emplace(client.MailboxRoot() + "/" + mailbox::kDeliveredIdsName);
        } catch (const Exception& e) {
            result.localFailure = dynamic_cast<const EFileError*>(&e) != nullptr;
            fail(e.Message(), result.total);
            return result;
        }
    }
    if (delivered && mailbox.onlyNew && client.Connected()) {
        try {
            if (const auto listed = ListUniqueIds(client))
                ids = UniqueIdsByNumber(*listed);
            else if (events.OnNotice)
                events.OnNotice(kNoUniqueIdsText);
        } catch (const Exception&) {
            // A connection lost here shows below, as for every message.
        }
        for (const auto& [number, id] : ids)
            if (delivered->Contains(id))
                skip.insert(number);
    }

    bool recordFailed = false;
    // The id of a message just delivered, recorded once the delivery is
    // durable: a run killed after a message was reported does not fetch it
    // again. A failure to record costs a second fetch later, nothing more.
    const auto record = [&](const std::string& id) {
        try {
            client.SyncDeliveries();
            delivered->Append({id});
        } catch (const Exception& e) {
            if (!std::exchange(recordFailed, true))
                fail(e.Message(), 0);
        }
    };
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
            fail(e.Message(), 1);
            continue;
        }
        const auto id = ids.find(number);
        if (id != ids.end() && !client.MailMessage().DeliveredId.empty())
            record(id->second);
        if (events.OnRetrieved)
            events.OnRetrieved(number);
    }

    if (ids.empty())
        return result;
    // The record keeps only what the server still has, so that it does not
    // grow for ever once mail is deleted there.
    try {
        std::vector<std::string> onServer;
        for (const auto& [number, id] : ids)
            onServer.push_back(id);
        delivered->KeepOnly(onServer);
    } catch (const Exception&) {
        // The longer record stays: no harm done.
    }
    return result;
}
