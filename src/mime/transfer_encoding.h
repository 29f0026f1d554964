#pragma once
// The transfer decodings of a part's body (RFC 2045): base64 and
// quoted-printable, and the old uuencode. Lenient, as readers of real mail
// must be: nothing here fails on malformed text.

#include <string>
#include <string_view>

namespace mime {

// Base64 as the attachment files are decoded: characters outside the
// alphabet (line ends among them) are skipped, a '=' ends its group.
std::string DecodeBase64(std::string_view Text);

// Quoted-printable: "=XX" (hex digits of either case) is a byte, a '=' at the
// end of a line joins it to the next (blanks after it allowed), and the
// blanks at the end of a line are dropped. A '=' followed by anything else
// stays as sent; line ends are kept as sent.
std::string DecodeQuotedPrintable(std::string_view Text);

// Body decoded by the Content-Transfer-Encoding Encoding (any letter case):
// base64, quoted-printable, x-uuencode; any other encoding (7bit, 8bit,
// binary, unknown) leaves it as it is.
std::string DecodeTransferEncoding(std::string_view Body, std::string_view Encoding);

}  // namespace mime
