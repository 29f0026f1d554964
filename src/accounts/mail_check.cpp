#include "accounts/mail_check.h"

#include "accounts/account_connection.h"
#include "accounts/oauth2_error.h"
#include "platform/exception.h"
#include "pop3/top_header.h"
#include "pop3/uidl_list.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

std::string OneLine(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Numbers of the new messages, and what to remember for the next check.
struct Findings {
    std::vector<int> newNumbers;
    TSeenIds next;
    bool firstCheck = false;
    bool countOnly = false;
};

Findings CompareIds(const TSeenIds& seen, const std::vector<TUniqueId>& ids)
{
    Findings found;
    found.next.known = true;
    found.firstCheck = !seen.known || seen.lastCount.has_value();
    for (const TUniqueId& entry : ids) {
        // Ids that left the server are not copied: they are forgotten.
        found.next.ids.insert(entry.id);
        if (found.firstCheck || !seen.ids.contains(entry.id))
            found.newNumbers.push_back(entry.number);
    }
    return found;
}

Findings CompareCounts(const TSeenIds& seen, int total)
{
    Findings found;
    found.countOnly = true;
    found.next.known = true;
    found.next.lastCount = total;
    found.firstCheck = !seen.known || !seen.lastCount.has_value();
    // Without ids, new mail is what lies beyond the last count: POP3 numbers
    // new messages after the old ones.
    const int from = found.firstCheck ? 1 : std::max(*seen.lastCount + 1, 1);
    for (int n = from; n <= total; ++n)
        found.newNumbers.push_back(n);
    return found;
}

std::vector<TMailMessage> ReadHeaders(TPop3Client& client, std::vector<int> numbers, int limit)
{
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
    if (numbers.size() > static_cast<std::size_t>(std::max(limit, 0)))
        numbers.resize(static_cast<std::size_t>(std::max(limit, 0)));
    std::vector<TMailMessage> headers;
    for (const int number : numbers) {
        try {
            TTopHeader top = ReadTopHeader(client, number);
            TMailMessage& header = headers.emplace_back();
            for (std::string& line : top.lines)
                header.Header.Add(std::move(line));
            header.Subject = std::move(top.subject);
        } catch (const Exception&) {
            // A message deleted meanwhile by another session is no reason
            // to give up the others; a lost connection is.
            if (!client.Connected())
                throw;
        }
    }
    return headers;
}

}  // namespace

TMailCheckResult CheckForNewMail(const Thostrec& account, const TSeenIdStore& store,
                                 const TMailCheckOptions& options, CheckStop* stop)
{
    TMailCheckResult result;
    result.accountName = account.hostName;

    std::optional<StoppablePump> pump;
    if (stop != nullptr)
        pump.emplace(*stop);
    TPop3Client client(nullptr, pump ? &*pump : nullptr);
    if (pump)
        pump->Attach(&client);

    try {
        ApplyAccount(account, client);
        client.TimeOut = options.timeoutMs;
        client.Connect();
        result.total = client.MessageCount();

        const TSeenIds seen = store.Load(account);
        const auto ids = ListUniqueIds(client);
        Findings found = ids ? CompareIds(seen, *ids) : CompareCounts(seen, result.total);
        if (ids)
            result.total = static_cast<int>(ids->size());
        result.firstCheck = found.firstCheck;
        result.countOnly = found.countOnly;
        result.newCount = static_cast<int>(found.newNumbers.size());
        // A first check only counts: a mailbox full of old mail is no news.
        if (!found.firstCheck)
            result.headers = ReadHeaders(client, found.newNumbers, options.maxHeaders);

        client.Disconnect();
        if (!options.peek)
            store.Save(account, found.next);
        result.ok = true;
    } catch (const Exception& e) {
        result.error = OneLine(e.Message());
        result.failure = SessionFailureOf(e);
        const auto* oauth2 = dynamic_cast<const EOAuth2Error*>(&e);
        result.signInRevoked = oauth2 != nullptr && oauth2->WhatKind() == EOAuth2Error::Kind::Revoked;
    } catch (const std::exception& e) {
        result.error = OneLine(e.what());
    }
    if (!result.ok) {
        try {
            client.Abort();
        } catch (...) {
            // closing is all that is left to do
        }
    }
    result.stopped = stop != nullptr && stop->Stopped();
    if (result.stopped)
        result.ok = false;
    return result;
}
