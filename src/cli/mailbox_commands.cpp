// tovik-cli list and show: the messages stored in an account's mailbox.

#include "accounts/retrieval_run.h"
#include "accounts/settings.h"
#include "cli/account_choice.h"
#include "cli/commands.h"
#include "cli/exit_status.h"
#include "cli/terminal_text.h"
#include "jconv/utf8_text.h"
#include "mailbox/maildir.h"
#include "mailbox/readable_message.h"
#include "platform/exception.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

std::string MailboxOf(const CliOptions& options)
{
    const Thostdata& table = LoadAccountTable(options);
    const Thostrec host = ChooseAccount(table, options);
    return AccountMailbox(host, *IniData, SettingsFile(options)).root;
}

std::string LocalTime(std::int64_t seconds, const char* format)
{
    if (seconds == 0)
        return "-";
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    char text[64] = {};
    if (::localtime_r(&time, &local) == nullptr || std::strftime(text, sizeof text, format, &local) == 0)
        return "-";
    return text;
}

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CliError("cannot read " + path, kExitLocal);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A message file named by the user, else the stored message with that id.
std::string MessagePath(const CliOptions& options)
{
    const std::string& wanted = *options.message;
    struct stat info {};
    if (wanted.find('/') != std::string::npos || (::stat(wanted.c_str(), &info) == 0 && S_ISREG(info.st_mode)))
        return wanted;
    const mailbox::TMaildir maildir(MailboxOf(options));
    const auto stored = maildir.Find(wanted);
    // The store is files here: an id that names none is a local failure,
    // as a message file that cannot be read is.
    if (!stored)
        throw CliError("no message " + wanted + " in " + maildir.Root(), kExitLocal);
    return stored->path;
}

// The sender as a list line shows it: "Name <address>", or the one there is.
std::string SenderCell(const mailbox::TMessageSummary& Summary)
{
    if (Summary.address.empty() || Summary.sender.find(Summary.address) != std::string::npos)
        return Summary.sender;
    if (Summary.sender.empty())
        return Summary.address;
    return Summary.sender + " <" + Summary.address + ">";
}

}  // namespace

int RunList(const CliOptions& options)
{
    try {
        const mailbox::TMaildir maildir(MailboxOf(options));
        auto messages = maildir.List();
        std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
            return a.summary.date != b.summary.date ? a.summary.date > b.summary.date : a.id > b.id;
        });
        std::string out;
        for (const auto& m : messages)
            out.append(m.id).append("\t").append(LocalTime(m.summary.date, "%Y-%m-%d %H:%M")).append("\t")
                .append(SenderCell(m.summary)).append("\t").append(m.summary.subject).append("\n");
        std::fwrite(out.data(), 1, out.size(), stdout);
    } catch (const EFileError& error) {
        throw CliError(error.Message(), kExitLocal);
    }
    return kExitOk;
}

int RunShow(const CliOptions& options)
{
    const auto message = mailbox::ReadMessage(ReadWhole(MessagePath(options)));
    const auto field = [](const char* name, const std::string& value) {
        if (!value.empty())
            WriteLine(stdout, std::string(name) + ": " + jconv::PrintableLine(value));
    };
    field("From", message.from);
    field("To", message.to);
    field("Cc", message.cc);
    field("Date", message.date != 0 ? LocalTime(message.date, "%Y-%m-%d %H:%M:%S %z") : message.dateText);
    field("Subject", message.subject);
    WriteLine(stdout, "");
    // Line by line, so that the body cannot steer the terminal.
    std::string_view body = message.body;
    while (!body.empty()) {
        const auto end = body.find('\n');
        WriteLine(stdout, jconv::PrintableLine(body.substr(0, end)));
        body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    }
    // Where the links of an HTML body lead, which its text alone hides.
    if (message.bodyFromHtml)
        for (const std::string& link : mailbox::HtmlLinks(message.html))
            WriteLine(stdout, "link: " + jconv::PrintableLine(link));
    for (const auto& attachment : message.attachments)
        WriteLine(stdout, "attachment: " +
                              jconv::PrintableLine(attachment.name.empty() ? "(" + attachment.contentType + ")"
                                                                           : attachment.name) +
                              "\t" + std::to_string(attachment.part->body.size()) + " bytes");
    return kExitOk;
}
