#pragma once
// The Subject of a retrieved message as the subject list shows it.

#include "accounts/host_data.h"
#include "jconv/zt_conv.h"
#include "pop3/mail_message.h"

#include <QString>

// TDecodeMode::All: the first Subject field unfolded and decoded, shown as
// Unicode, so that emoji and characters beyond Shift-JIS appear as
// themselves; control characters but tab are '?', bidirectional controls
// isolated (mime::SubjectText). TDecodeMode::Jis: the ISO-2022-JP words of
// the first line of the last Subject field through Conv, as tovik always
// showed them.
QString SubjectForList(const TMailMessage& Message, TDecodeMode Mode, const TZtConv& Conv);

// A Subject where a person reads one message (a notification, the mailbox
// window, the reader): "（件名なし）" when it is empty or blank. The subject
// list keeps its empty line.
QString SubjectOrPlaceholder(const QString& Subject);
