#pragma once
// The Subject of a retrieved message as one terminal line: the same text the
// window lists, under the same "decode" setting.

#include "accounts/host_data.h"
#include "cli/options.h"
#include "pop3/mail_message.h"

#include <string>

// TDecodeMode::All: the first Subject field unfolded and decoded
// (mime::SubjectText), as UTF-8, or as Shift-JIS with 〓 for each character
// Shift-JIS cannot hold (bidirectional controls among them).
// TDecodeMode::Jis: ISO-2022-JP words of the first line of the last Subject
// field, as tovik always showed them. Control characters but tab are '?' in
// both.
std::string SubjectLine(const TMailMessage& message, TDecodeMode mode, TextEncoding encoding);
