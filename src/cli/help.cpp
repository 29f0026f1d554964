// The --help texts. They are the command-line section of README.md in short.

#include "cli/help.h"

namespace {

// The text HelpText returns for Command::None. Its exit-status table mirrors the constants in
// exit_status.h, from 0 kExitOk to 6 kExitLocal, including the two meanings of 1 for fetch and for
// new --status. Scripts rely on these numbers, so a change to one list must be made to the other
// as well.
const char* const kProgramHelp =
    "Usage: tovik-cli COMMAND [OPTIONS]\n"
    "\n"
    "Checks and fetches POP3 mail of the accounts in tovik.ini, as the tovik\n"
    "window does, from the command line.\n"
    "\n"
    "Commands:\n"
    "  accounts        list the accounts of the settings file\n"
    "  check           log in and print the number of waiting messages\n"
    "  fetch           retrieve every waiting message, one Subject a line\n"
    "  decode-header   decode encoded words of header values, one line at a time\n"
    "  new             report messages that arrived since the last check\n"
    "  password        set or clear an account's password in the desktop keyring\n"
    "  list            list the messages stored in an account's mailbox\n"
    "  show            show a stored message as the reader window does\n"
    "  auth            sign an OAuth2 account in with the provider, in a browser\n"
    "\n"
    "'tovik-cli COMMAND --help' tells the options of a command.\n"
    "'tovik-cli --version' tells the version.\n"
    "\n"
    "Exit status:\n"
    "  0  success\n"
    "  1  fetch: some messages failed; new --status: no new mail\n"
    "  2  connection: the server was not reached, timed out, failed TLS or the\n"
    "     certificate check, refused to serve or broke off\n"
    "  3  authentication: the server refused the user ID or password, or the\n"
    "     account has none\n"
    "  4  settings: no settings file, no such account, a value that cannot be used\n"
    "  5  usage: a command line that makes no sense\n"
    "  6  local: standard input or output, a file or directory here\n";

// RunAccounts bears this text out. It writes one tab-separated line per account to standard
// output: number, hostName, popServer and userId in that order, each through TerminalLine.
// WritePlaces names the settings file and the attachment directory on standard error, adding "(the
// current directory)" when AttachDirectoryOf returns empty. No password field is read.
const char* const kAccountsHelp =
    "Usage: tovik-cli accounts [--ini FILE] [--sjis]\n"
    "\n"
    "Lists the accounts of the settings file, one line each: number, name,\n"
    "server and user ID, separated by tabs. Passwords are never shown.\n"
    "The settings file read and the attachment directory are named on\n"
    "standard error.\n"
    "\n"
    "  --ini FILE   the settings file (default: tovik.ini beside the program,\n"
    "               else ~/.config/tovik/tovik.ini)\n"
    "  --sjis       write names as Shift-JIS bytes instead of UTF-8\n";

// RunCheck prints client.MessageCount() and flushes it before LogOut, so the count this text
// promises reaches standard output even when the QUIT that follows fails. --ini, --account and
// --port reach it through LoadAccountTable, ChooseAccount and ConfigureClient.
const char* const kCheckHelp =
    "Usage: tovik-cli check [--ini FILE] [--account N|NAME] [--port N]\n"
    "                       [--timeout MS]\n"
    "\n"
    "Logs in to the account's POP3 server, prints the number of waiting\n"
    "messages (STAT) and logs out (QUIT). Nothing is retrieved or deleted.\n"
    "\n"
    "  --ini FILE         the settings file (default: tovik.ini beside the program,\n"
    "                     else ~/.config/tovik/tovik.ini)\n"
    "  --account N|NAME   the account, by number or by name (default: 1)\n"
    "  --port N           the server's port, instead of the account's\n"
    "  --timeout MS       limit of each wait for the server in milliseconds;\n"
    "                     0 waits without limit (default: 60000)\n"
    "  --sjis             write messages as Shift-JIS bytes instead of UTF-8\n";

// RunFetch builds the summary line described here on standard error: "N retrieved, ", then "S
// skipped as already retrieved, " only when result.skipped is above 0, then "M failed of T". The
// --delete/--keep order matches its value_or chain: the flag, else the account's delete key, else
// false. A missing --dir ends with status 5 through CheckDirectory, while a missing settings
// directory is created.
const char* const kFetchHelp =
    "Usage: tovik-cli fetch [--ini FILE] [--account N|NAME] [--delete|--keep]\n"
    "                       [--new|--all] [--parse] [--dir DIR] [--ids]\n"
    "                       [--port N] [--timeout MS]\n"
    "\n"
    "Retrieves messages 1 to the count the server reports at login, in turn.\n"
    "For each retrieval the Subject, decoded as the 'decode' key of tovik.ini\n"
    "says (see decode-header), is written as one line to standard output in\n"
    "UTF-8; control characters are shown as '?'. Each failure is written as one\n"
    "line to standard error, and the run goes on with the next message. Once the\n"
    "connection is lost the run stops: the messages left fail together, in one\n"
    "line 'Not Connected (N messages not retrieved)'. At the end a\n"
    "line 'N retrieved, M failed of T' goes to standard error (with 'S skipped\n"
    "as already retrieved' when some were), then QUIT.\n"
    "Every message retrieved is delivered whole into the account's mailbox, a\n"
    "Maildir (the 'maildir' key; see 'tovik-cli list --help'), which mutt -f,\n"
    "NeoMutt, Evolution, notmuch or Dovecot can read too. Later parts of\n"
    "multipart messages are also saved as files in DIR.\n"
    "\n"
    "  --ini FILE         the settings file (default: tovik.ini beside the program,\n"
    "                     else ~/.config/tovik/tovik.ini)\n"
    "  --account N|NAME   the account, by number or by name (default: 1)\n"
    "  --delete           delete each retrieved message on the server, once it\n"
    "                     is safely in the mailbox\n"
    "  --keep             leave the messages on the server; without either flag\n"
    "                     the account's delete=yes|no decides, else --keep\n"
    "  --new              retrieve only messages not delivered into the mailbox\n"
    "                     before (by the server's UIDL; a server without UIDL\n"
    "                     gets every message, and a line says so); with\n"
    "                     --delete, those delivered before are deleted unfetched\n"
    "  --all              retrieve every message; without either flag the\n"
    "                     'retrieve=new|all' key decides, else --all\n"
    "  --parse            also run single-part bodies through the part decoder\n"
    "  --dir DIR          where files are written; it must exist (default: the\n"
    "                     settings' attach_dir, else ~/Downloads/tovik, or the\n"
    "                     current directory for tovik.ini beside the program)\n"
    "  --ids              write each message's mailbox id before its Subject,\n"
    "                     'ID<TAB>Subject' (the id that list and show take;\n"
    "                     '-' when the message was not delivered)\n"
    "  --port N           the server's port, instead of the account's\n"
    "  --timeout MS       limit of each wait for the server in milliseconds;\n"
    "                     0 waits without limit (default: 60000)\n"
    "  --sjis             write Subjects as Shift-JIS bytes instead of UTF-8;\n"
    "                     with decode=all, a character Shift-JIS cannot hold\n"
    "                     (an emoji, an accented letter) is written as the\n"
    "                     geta mark U+3013 (bytes 81 AC)\n"
    "\n"
    "When standard error is a terminal, a progress line shows the message\n"
    "being fetched, the bytes so far and the rate.\n"
    "Exit status: 0 all retrieved, 1 some failed, 2 no connection, 3 login\n"
    "refused; the others as 'tovik-cli --help' lists them.\n";

// The two modes map to the two paths of RunDecodeHeader. Without --all, each line goes through
// TZtConv::DecodeHeader and is written as is, or through SjisToUtf8 for --utf8. With --all,
// DecodeAllLines decodes with mime::DecodedEncodedWordsView and writes UTF-8 unless --sjis sends
// it through Utf8ToSjisWithGeta. The defaults stated here follow the toUtf8 expression there, so a
// change to one needs the same change in the other.
const char* const kDecodeHeaderHelp =
    "Usage: tovik-cli decode-header [--all] [--utf8|--sjis]\n"
    "\n"
    "Reads header values from standard input, one a line, and writes each one\n"
    "decoded, one line of output for each line of input.\n"
    "\n"
    "Without --all, as decode=jis shows Subjects: only ISO-2022-JP encoded words\n"
    "(=?ISO-2022-JP?B?...?=) are decoded, to Shift-JIS, and the rest of the\n"
    "line is copied byte for byte.\n"
    "\n"
    "With --all, as decode=all (the default) shows Subjects: RFC 2047 encoded\n"
    "words in B or Q of any charset (ISO-2022-JP with half-width kana and the\n"
    "NEC and IBM extensions, UTF-8, Shift_JIS, EUC-JP, ISO-8859-*, Windows-125*,\n"
    "any charset iconv knows), the blank between two encoded words dropped;\n"
    "raw 8-bit text read as UTF-8 when it is valid UTF-8, else as Shift-JIS or\n"
    "EUC-JP, whichever reads cleanly. A word of an unknown charset or a\n"
    "malformed one stays as sent; control characters are shown as '?'.\n"
    "\n"
    "  --all    decode as decode=all does\n"
    "  --utf8   write UTF-8 (the default with --all)\n"
    "  --sjis   write Shift-JIS (the default without --all); with --all, a\n"
    "           character Shift-JIS cannot hold is the geta mark U+3013 (81 AC)\n";

// By this text, --account here narrows a run over every account instead of picking account 1 by
// default. When accounts fail, the exit status is the highest among them, so a settings failure,
// 4, outranks a refused login, 3, and no connection, 2.
const char* const kNewHelp =
    "Usage: tovik-cli new [--ini FILE] [--account N|NAME] [--peek] [--status]\n"
    "                     [--timeout MS]\n"
    "\n"
    "Checks each account (or the one named) for new mail as the window's\n"
    "background check does: UIDL, then the headers of messages not seen\n"
    "before (TOP n 0, at most 50, newest first), then QUIT. Nothing is\n"
    "retrieved or deleted. Prints one line per account, 'name<TAB>new<TAB>total',\n"
    "and below it each new Subject, indented. The first check of an account\n"
    "counts everything as new but lists no Subjects. Seen ids are kept in\n"
    "$XDG_STATE_HOME/tovik (~/.local/state/tovik).\n"
    "\n"
    "  --ini FILE         the settings file (default: tovik.ini beside the program,\n"
    "                     else ~/.config/tovik/tovik.ini)\n"
    "  --account N|NAME   only this account, by number or by name (default: all)\n"
    "  --peek             report, but leave the seen ids as they were\n"
    "  --status           exit with 1 when no account has new mail\n"
    "  --timeout MS       limit of each wait for the server in milliseconds;\n"
    "                     0 waits without limit (default: 60000)\n"
    "  --sjis             write names and Subjects as Shift-JIS bytes instead of UTF-8\n"
    "\n"
    "Exit status: 0 every account was checked, new mail or not (with --status:\n"
    "0 new mail, 1 none); when an account could not be checked, the highest\n"
    "status of those that failed: 2 no connection, 3 login refused, 4 settings.\n";

// By this text, the keyring entry is found by three attributes: application, server (host_pop) and
// user (id). Changing an account's server or user ID in tovik.ini therefore points it at a
// different entry. A clear that finds nothing still exits 0.
const char* const kPasswordHelp =
    "Usage: tovik-cli password set|clear [--ini FILE] [--account N|NAME]\n"
    "\n"
    "Stores (set) or removes (clear) the account's password in the desktop\n"
    "keyring (Secret Service), under the attributes application=tovik,\n"
    "server=<host_pop>, user=<id>. 'set' reads the password from standard\n"
    "input when it is not a terminal (its first line), else asks for it\n"
    "without echo. An account whose section has no passwd key, and no\n"
    "password_command, logs in with the keyring's password.\n"
    "\n"
    "  --ini FILE         the settings file (default: tovik.ini beside the program,\n"
    "                     else ~/.config/tovik/tovik.ini)\n"
    "  --account N|NAME   the account, by number or by name (default: 1)\n"
    "\n"
    "Exit status: 0 done (also when clear found nothing), 2 no keyring, a\n"
    "locked one, or no such account.\n";

// The mailbox place has three cases in this text: the maildir key; else a directory under
// XDG_DATA_HOME named for the account; else, for settings beside the program, mail/ACCOUNT beside
// them. The id in the first column is the one show takes and fetch --ids prints.
const char* const kListHelp =
    "Usage: tovik-cli list [--ini FILE] [--account N|NAME]\n"
    "\n"
    "Lists the messages stored in the account's mailbox, newest first, one\n"
    "line each: id, date (local time), sender ('Name <address>', or the address\n"
    "alone) and Subject, separated by tabs, in UTF-8. The mailbox is a\n"
    "Maildir: the account's key maildir, else $XDG_DATA_HOME/tovik/mail/ACCOUNT\n"
    "(~/.local/share/tovik/mail/ACCOUNT); settings beside the program keep it\n"
    "beside them, in mail/ACCOUNT.\n"
    "\n"
    "  --ini FILE         the settings file (default: tovik.ini beside the program,\n"
    "                     else ~/.config/tovik/tovik.ini)\n"
    "  --account N|NAME   the account, by number or by name (default: 1)\n";

// Both failures this text names, an id not in the mailbox and a FILE that cannot be read, share
// status 6, kExitLocal. A missing account still takes the settings status 4.
const char* const kShowHelp =
    "Usage: tovik-cli show [--ini FILE] [--account N|NAME] ID|FILE\n"
    "\n"
    "Shows a stored message (an id that list printed) or any message file:\n"
    "From, To, Cc, Date and Subject decoded, the body as the reader window\n"
    "shows it (text/plain preferred, else the text of text/html, followed by\n"
    "the targets of its links, 'link: URL'), and the name and size of every\n"
    "attachment, in UTF-8. Nothing is marked read.\n"
    "\n"
    "  --ini FILE         the settings file (default: tovik.ini beside the program,\n"
    "                     else ~/.config/tovik/tovik.ini)\n"
    "  --account N|NAME   the account whose mailbox holds ID (default: 1)\n"
    "\n"
    "Exit status: 0 shown, 6 no message ID in the mailbox, or FILE cannot be\n"
    "read; the others as 'tovik-cli --help' lists them.\n";

// The exit statuses here follow ExitStatusOf in auth_command.cpp: Unreachable 2, Settings 4,
// Keyring 6, and every other EOAuth2Error kind 3. With --no-browser, RunAuth sets only showUrl.
// The wait without --timeout is whatever kSignInLimitMs holds, and RunAuth also uses that value
// for a --timeout of 0 or less.
const char* const kAuthHelp =
    "Usage: tovik-cli auth [--ini FILE] [--account N|NAME] [--no-browser]\n"
    "                      [--timeout MS]\n"
    "\n"
    "Signs an OAuth2 account (auth=oauth2 and the oauth2_* keys) in with its\n"
    "provider: the provider's sign-in page opens in the desktop browser\n"
    "(xdg-open), and the browser comes back to tovik-cli on 127.0.0.1. The\n"
    "refresh token goes to the desktop keyring; later logins of tovik-cli and\n"
    "the window get their access tokens from it without asking.\n"
    "\n"
    "  --ini FILE         the settings file (default: tovik.ini beside the program,\n"
    "                     else ~/.config/tovik/tovik.ini)\n"
    "  --account N|NAME   the account, by number or by name (default: 1)\n"
    "  --no-browser       print the sign-in address instead; open it in a browser\n"
    "                     that can reach this machine's 127.0.0.1 (e.g. over\n"
    "                     ssh -L PORT:127.0.0.1:PORT, PORT as in redirect_uri)\n"
    "  --timeout MS       how long to wait for the browser to come back\n"
    "                     (default: 300000, five minutes)\n"
    "\n"
    "Exit status: 0 signed in, 2 the token endpoint was not reached, 3 the\n"
    "sign-in was refused, turned down, timed out or came back with another\n"
    "state, 4 settings, 6 the keyring could not keep the token.\n";

}  // namespace

// Maps a command to its help text. Every Command value but None has its own case; None, and any
// value the switch does not name, falls out to the program help. Each call builds a new
// std::string from the static literal.
std::string HelpText(Command command)
{
    switch (command) {
    case Command::Accounts:
        return kAccountsHelp;
    case Command::Check:
        return kCheckHelp;
    case Command::Fetch:
        return kFetchHelp;
    case Command::DecodeHeader:
        return kDecodeHeaderHelp;
    case Command::New:
        return kNewHelp;
    case Command::Password:
        return kPasswordHelp;
    case Command::List:
        return kListHelp;
    case Command::Show:
        return kShowHelp;
    case Command::Auth:
        return kAuthHelp;
    // The switch has no default label, so a compiler warning for unhandled enum values can flag a
    // new Command that lacks its own help case.
    case Command::None:
        break;
    }
    return kProgramHelp;
}
