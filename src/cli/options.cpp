// Parsing the command line: a command, then its options in any order.

#include "cli/options.h"

#include "cli/exit_status.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <string_view>

namespace {

// One command's typed name and the options it accepts. ParseArguments rejects any option absent
// from this list, so a new option needs an entry here and a branch in ApplyOption.
struct CommandInfo {
    Command command;
    const char* name;
    std::vector<std::string_view> options;  // besides --help
};

// Built once on first call. ParseArguments compares begin() and end() of this same static array,
// so find_if and its end check agree.
const std::array<CommandInfo, 9>& Commands()
{
    static const std::array<CommandInfo, 9> commands{{
        {Command::Accounts, "accounts", {"--ini", "--sjis", "--utf8"}},
        {Command::Check, "check", {"--ini", "--account", "--port", "--timeout", "--sjis", "--utf8"}},
        {Command::Fetch, "fetch",
         {"--ini", "--account", "--port", "--timeout", "--delete", "--keep", "--new", "--all", "--parse", "--dir",
          "--ids", "--sjis", "--utf8"}},
        {Command::DecodeHeader, "decode-header", {"--sjis", "--utf8", "--all"}},
        {Command::New, "new", {"--ini", "--account", "--peek", "--status", "--timeout", "--sjis", "--utf8"}},
        {Command::Password, "password", {"--ini", "--account", "--sjis", "--utf8"}},
        {Command::List, "list", {"--ini", "--account"}},
        {Command::Show, "show", {"--ini", "--account"}},
        {Command::Auth, "auth", {"--ini", "--account", "--timeout", "--no-browser", "--sjis", "--utf8"}},
    }};
    return commands;
}

// These options take a value, either after '=' or as the next argument; every other option is a
// flag, and "--peek=x" is rejected.
bool TakesValue(std::string_view option)
{
    return option == "--ini" || option == "--account" || option == "--port" || option == "--timeout" ||
           option == "--dir";
}

// A decimal whole number within [low, high]; nothing else, no sign.
std::optional<int> ParseNumber(std::string_view text, int low, int high)
{
    // from_chars accepts a leading '-' for int, hence the explicit check; it rejects '+'. "080"
    // gives 80, "80x" fails on end != last, and a number too large for int fails on the error
    // code. The empty check runs before front() is read.
    int value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (text.empty() || text.front() == '-' || error != std::errc() || end != last || value < low || value > high)
        return std::nullopt;
    return value;
}

int NumberOption(std::string_view option, const std::string& value, int low, int high)
{
    // For example, "--port 0" gives "--port needs a number from 1 to 65535, not '0'".
    const auto number = ParseNumber(value, low, high);
    if (!number)
        throw UsageError(std::string(option) + " needs a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + value + "'");
    return *number;
}

// The last of repeated value options wins. sawBoth is set only when --delete and --keep disagree:
// "--keep --delete" stores false, then sees true != false; "--keep --keep" does not.
void ApplyOption(CliOptions& options, std::string_view option, const std::string& value, bool& sawBoth)
{
    if (option == "--ini")
        options.iniPath = value;
    else if (option == "--account")
        options.account = value;
    else if (option == "--port")
        options.port = NumberOption(option, value, 1, 65535);
    else if (option == "--timeout")
        options.timeoutMs = NumberOption(option, value, 0, std::numeric_limits<int>::max());
    else if (option == "--dir")
        options.dir = value;
    else if (option == "--delete" || option == "--keep") {
        // The meaning of --all depends on the command: for fetch it clears onlyNew, elsewhere it
        // sets decodeAll.
        const bool deleting = option == "--delete";
        sawBoth = sawBoth || (options.deleteOnRead && *options.deleteOnRead != deleting);
        options.deleteOnRead = deleting;
    }
    else if (option == "--parse")
        options.parse = true;
    else if (option == "--peek")
        options.peek = true;
    else if (option == "--status")
        options.statusForNone = true;
    else if (option == "--ids")
        options.printIds = true;
    else if (option == "--sjis")
        options.encoding = TextEncoding::Sjis;
    else if (option == "--utf8")
        options.encoding = TextEncoding::Utf8;
    else if (option == "--new")
        options.onlyNew = true;
    else if (option == "--all" && options.command == Command::Fetch)
        options.onlyNew = false;
    else if (option == "--all")
        options.decodeAll = true;
    else if (option == "--no-browser")
        options.noBrowser = true;
}

}  // namespace

// Gives "" for Command::None, which has no entry in the table.
const char* CommandName(Command command)
{
    for (const CommandInfo& info : Commands())
        if (info.command == command)
            return info.name;
    return "";
}

CliOptions ParseArguments(const std::vector<std::string>& args)
{
    CliOptions options;
    if (args.empty())
        throw UsageError("no command given");

    const std::string& first = args.front();
    // --help, -h and --version count here only as the first argument; "--help fetch" gives the
    // general help, and nothing after it is read.
    if (first == "--help" || first == "-h") {
        options.help = true;
        return options;
    }
    if (first == "--version") {
        options.version = true;
        return options;
    }
    if (first == "help") {
        options.help = true;
        // "help fetch" reparses as "fetch --help" to learn the command; an unknown name throws
        // UsageError from that inner call.
        if (args.size() > 1)
            options.command = ParseArguments({args[1], "--help"}).command;
        return options;
    }

    const auto info = std::find_if(Commands().begin(), Commands().end(),
                                     [&first](const CommandInfo& c) { return first == c.name; });
    if (info == Commands().end())
        throw UsageError(first.starts_with("-") ? "no command before option '" + first + "'"
                                                : "unknown command '" + first + "'");
    options.command = info->command;

    bool sawBoth = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        // Only show's first bare word becomes the message; a second one falls through to the
        // "takes no argument" error.
        if (!arg.starts_with("-") && options.command == Command::Show && !options.message) {
            options.message = arg;
            continue;
        }
        if (!arg.starts_with("-")) {
            // password takes one word: what to do with the keyring entry.
            if (options.command == Command::Password && options.action.empty() && (arg == "set" || arg == "clear")) {
                options.action = arg;
                continue;
            }
            if (options.command == Command::Password && options.action.empty())
                throw UsageError("password needs 'set' or 'clear', not '" + arg + "'");
            throw UsageError(std::string(info->name) + " takes no argument '" + arg + "'");
        }

        // --name=value or --name value
        const std::size_t equals = arg.find('=');
        // With no '=', equals is npos and the whole argument is the option name. It is checked
        // against the command's list before any value is taken.
        const std::string_view option = std::string_view(arg).substr(0, equals);
        if (std::find(info->options.begin(), info->options.end(), option) == info->options.end())
            throw UsageError(std::string(info->name) + " has no option '" + std::string(option) + "'");

        std::string value;
        if (TakesValue(option)) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken as the value even when it starts with '-': "--ini
                // --utf8" sets iniPath to "--utf8".
                value = args[++i];
            } else {
                throw UsageError(std::string(option) + " needs a value");
            }
            // "--ini=" and an empty next argument both fail here.
            if (value.empty())
                throw UsageError(std::string(option) + " needs a value");
        } else if (equals != std::string::npos) {
            throw UsageError(std::string(option) + " takes no value");
        }
        ApplyOption(options, option, value, sawBoth);
    }
    // With help requested, a missing password action or show message is not an error, so "password
    // --help" still reaches the help text.
    if (options.command == Command::Password && options.action.empty() && !options.help)
        throw UsageError("password needs 'set' or 'clear'");
    if (options.command == Command::Show && !options.message && !options.help)
        throw UsageError("show needs a message id or a file");
    // Deleting mail is never a guess between two contradicting flags.
    if (sawBoth)
        throw UsageError("--delete and --keep exclude each other");
    // ApplyOption lets the later of --new and --all win, so this conflict is found by searching
    // the raw argument list.
    const auto given = [&args](std::string_view option) { return std::find(args.begin(), args.end(), option) != args.end(); };
    if (options.command == Command::Fetch && given("--new") && given("--all"))
        throw UsageError("--new and --all exclude each other");
    return options;
}
