/*
 * Finds the secret an account signs in with. AccountPassword tries the passwd key, then
 * password_command through SecretFromCommand, then the keyring, and turns each failure into an
 * EPasswordError whose kind KindOf takes from the keyring status. SplitCommandWords turns a
 * command line into the argument list that RunCommand receives.
 */
#include "accounts/account_password.h"

#include "platform/command_output.h"

namespace {

// Returns the text up to the first LF, without a trailing CR; output with no LF is taken whole.
std::string FirstLine(const std::string& output)
{
    std::string line = output.substr(0, output.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

}  // namespace

std::string SecretFromCommand(const std::string& key, const std::string& commandLine, int limitMs)
{
    // Every failure message starts with the key, e.g. "password_command is empty".
    const auto fail = [&key](const std::string& why) {
        return EPasswordError(EPasswordError::Kind::CommandFailed, key + " " + why);
    };
    const std::vector<std::string> argv = SplitCommandWords(commandLine);
    if (argv.empty())
        throw fail("is empty");
    const TCommandRun run = RunCommand(argv, limitMs);
    if (!run.started)
        throw fail("could not be run: " + argv.front());
    if (run.timedOut)
        throw fail("did not finish within " + (limitMs % 1000 == 0 ? std::to_string(limitMs / 1000) + " s"
                                                                   : std::to_string(limitMs) + " ms"));
    if (!run.exited)
        throw fail("was killed by a signal");
    if (run.status != 0)
        throw fail("failed with exit status " + std::to_string(run.status));
    return FirstLine(run.output);
}

namespace {

// Ok and Unavailable both fall to KeyringUnavailable. AccountPassword calls this only for statuses
// other than Ok.
EPasswordError::Kind KindOf(TKeyringStatus status)
{
    switch (status) {
    case TKeyringStatus::NotFound:
        return EPasswordError::Kind::NotInKeyring;
    case TKeyringStatus::Locked:
        return EPasswordError::Kind::KeyringLocked;
    case TKeyringStatus::TimedOut:
        return EPasswordError::Kind::KeyringTimedOut;
    case TKeyringStatus::Ok:
    case TKeyringStatus::Unavailable:
        break;
    }
    return EPasswordError::Kind::KeyringUnavailable;
}

}  // namespace

std::vector<std::string> SplitCommandWords(const std::string& commandLine)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (const char c : commandLine) {
        // Inside quotes only the same quote character ends them, so 'a "b' keeps the double quote.
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            // An opening quote starts a word even when nothing follows, so "" gives an empty
            // argument. Text joins across quotes: ab'c d' gives abc d.
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

std::string AccountPassword(const Thostrec& host, int keyringLimitMs, int commandLimitMs)
{
    // Checked first, so an empty passwd= still wins over the command and the keyring.
    if (host.passwordInFile)
        return host.password;
    if (!host.passwordCommand.empty())
        return SecretFromCommand("password_command", host.passwordCommand, commandLimitMs);
    if (host.popServer.empty() || host.userId.empty())
        return {};
    const TKeyringResult found = KeyringLookup(host.popServer, host.userId, keyringLimitMs);
    if (found.status == TKeyringStatus::NotFound)
        throw EPasswordError(KindOf(found.status),
                             "no password: no passwd key, no password_command, and none in the keyring");
    if (found.status != TKeyringStatus::Ok)
        throw EPasswordError(KindOf(found.status), "no password: " + KeyringProblemText(found));
    return found.secret;
}
