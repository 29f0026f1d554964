#pragma once
// The command line of tovik-cli, parsed into one record.

#include <optional>
#include <string>
#include <vector>

enum class Command { None, Accounts, Check, Fetch, DecodeHeader, New, Password, List, Show, Auth };

// How text for the terminal is written: converted to UTF-8, or as the
// Shift-JIS bytes the program works with.
enum class TextEncoding { Utf8, Sjis };

struct CliOptions {
    Command command = Command::None;
    bool help = false;
    bool version = false;  // --version: the program's version, nothing else
    std::optional<std::string> iniPath;
    std::optional<std::string> account;  // a number or an account name
    std::optional<int> port;
    std::optional<int> timeoutMs;
    std::optional<bool> deleteOnRead;  // --delete or --keep; unset: the account's "delete", else keep
    // fetch --new or --all; unset: the "retrieve" key, else all.
    std::optional<bool> onlyNew;
    bool parse = false;
    bool peek = false;  // new: leave the seen ids as they were
    bool statusForNone = false;  // new --status: exit 1 when there is no new mail
    bool printIds = false;       // fetch --ids: the delivered id before each Subject
    std::optional<std::string> dir;
    // Unset: the command's default (UTF-8, raw bytes for decode-header).
    std::optional<TextEncoding> encoding;
    bool decodeAll = false;  // decode-header --all: the decoder of today's mail
    std::string action;      // password: "set" or "clear"
    std::optional<std::string> message;  // show: a stored message's id, or a file
    bool noBrowser = false;  // auth: print the sign-in address instead of opening a browser
};

// The name a command is typed as ("decode-header").
const char* CommandName(Command command);

// UsageError for unknown commands or options, options the command does not
// take, missing or malformed values.
CliOptions ParseArguments(const std::vector<std::string>& args);
