/*
 * Sends a form POST over HTTPS to an OAuth2 token endpoint and reads the answer, and encodes and
 * decodes URLs and forms. PostForm opens a TLS socket with peer verification and writes one
 * request with Connection: close. ReadReply then gathers bytes until ParseHead has found the head.
 * After that it waits until the body is whole, by Content-Length, by chunked framing, or by the
 * server closing. kMaxHead and kMaxBody bound how much is kept. ParseHttpsUrl checks an endpoint
 * before its host, port and target are used.
 */
#include "accounts/oauth2_http.h"

#include "platform/hex_digit.h"
#include "platform/poll_pump.h"
#include "platform/socket_base.h"

#include <charconv>

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 1024 * 1024;

bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// from_chars refuses a sign, leading spaces and an overflow, and each gives nullopt. It stops
// without error at the first non-digit, so "12x" parses as 12. That is why the port check below
// compares the text again.
std::optional<std::size_t> ParseSize(std::string_view text, int base)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// A '\r' is stripped only at the end, where a chunk-size line or a header value may still carry
// one.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The head of an answer: its status and how its body ends.
struct THead {
    int status = 0;
    std::optional<std::size_t> contentLength;
    bool chunked = false;
};

THead ParseHead(const std::string& head)
{
    // Every malformed head throws this same error.
    const auto bad = [] { return ESockError("The token endpoint's answer is not HTTP"); };
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = std::string_view(head).substr(0, lineEnd);
    // HTTP/1.x NNN reason
    if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12 || statusLine[8] != ' ')
        throw bad();
    const std::optional<std::size_t> status = ParseSize(statusLine.substr(9, 3), 10);
    if (!status || *status < 100 || *status > 599)
        throw bad();
    THead parsed;
    parsed.status = static_cast<int>(*status);
    // The head passed in ends with "\r\n", so each header line is found whole, and the loop stops
    // at the final line end. Lines without a colon are skipped. A repeated Content-Length replaces
    // the earlier one.
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = std::string_view(head).substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string name = Lower(std::string(line.substr(0, colon)));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "content-length") {
            parsed.contentLength = ParseSize(value, 10);
            if (!parsed.contentLength)
                throw bad();
        } else if (name == "transfer-encoding") {
            // The body counts as chunked when the value contains "chunked" anywhere, in any case.
            parsed.chunked = Lower(std::string(value)).find("chunked") != std::string::npos;
        }
    }
    return parsed;
}

// The body of a chunked answer once it is whole, else nothing (more to come).
std::optional<std::string> Unchunk(const std::string& data)
{
    std::string body;
    std::size_t pos = 0;
    for (;;) {
        // Parsing starts again from the first chunk on each call. It returns nullopt while a size
        // line, or a chunk with its trailing CRLF, is not all there. For "5\r\nhello\r\n0\r\n" it
        // needs 10 bytes for the first chunk, appends "hello", and then returns at the zero size.
        const std::size_t lineEnd = data.find("\r\n", pos);
        if (lineEnd == std::string::npos)
            return std::nullopt;
        std::string_view sizeText = std::string_view(data).substr(pos, lineEnd - pos);
        sizeText = sizeText.substr(0, sizeText.find(';'));
        const std::optional<std::size_t> size = ParseSize(Trim(sizeText), 16);
        // A size above kMaxBody is refused before it is added to other lengths.
        if (!size || *size > kMaxBody)
            throw ESockError("The token endpoint's answer is not HTTP");
        if (*size == 0)
            return body;  // trailers, if any, are not needed
        if (data.size() < lineEnd + 2 + *size + 2)
            return std::nullopt;
        body.append(data, lineEnd + 2, *size);
        pos = lineEnd + 2 + *size + 2;
    }
}

// Reads until the answer is whole; the connection is closed after it.
THttpReply ReadReply(TSocketBase& socket)
{
    std::string data;
    std::optional<THead> head;
    std::size_t bodyStart = 0;
    // Each pass first moves the socket's buffered bytes into data and checks whether the answer is
    // whole. Only then does it ask for more, so an answer that is already buffered needs no
    // further read.
    for (;;) {
        const std::string_view buffered = socket.BufferedData();
        data.append(buffered);
        socket.Consume(buffered.size());
        if (!head) {
            const std::size_t end = data.find("\r\n\r\n");
            if (end != std::string::npos) {
                // The head is passed with its last CRLF so that ParseHead sees every line end. The
                // body starts after the blank line.
                head = ParseHead(data.substr(0, end + 2));
                bodyStart = end + 4;
            } else if (data.size() > kMaxHead) {
                throw ESockError("The token endpoint's answer is not HTTP");
            }
        }
        // This bound covers the head and the body together, whatever the framing.
        if (data.size() > kMaxHead + kMaxBody)
            throw ESockError("The token endpoint's answer is too long");
        if (head) {
            const std::string body = data.substr(bodyStart);
            if (head->chunked) {
                if (std::optional<std::string> whole = Unchunk(body))
                    return {head->status, std::move(*whole)};
            } else if (head->contentLength && body.size() >= *head->contentLength) {
                return {head->status, body.substr(0, *head->contentLength)};
            }
        }
        if (!socket.ReceiveMore()) {
            // The server closed: a body without a length ends here.
            if (head && !head->chunked && !head->contentLength)
                return {head->status, data.substr(bodyStart)};
            throw ESockError("The token endpoint closed the connection before its answer was whole");
        }
    }
}

}  // namespace

std::optional<THttpsUrl> ParseHttpsUrl(const std::string& url)
{
    constexpr std::string_view scheme = "https://";
    if (!Lower(url.substr(0, scheme.size())).starts_with(scheme))
        return std::nullopt;
    // This refuses spaces, control characters, DEL and every non-ASCII byte, whether char is
    // signed or not, and also a fragment.
    for (const char c : url)
        if (c <= ' ' || c >= 0x7F || c == '#')
            return std::nullopt;
    const std::string rest = url.substr(scheme.size());
    const std::size_t authorityEnd = rest.find_first_of("/?");
    const std::string authority = rest.substr(0, authorityEnd);
    // An authority holding '@' (user info) is refused.
    if (authority.empty() || authority.find('@') != std::string::npos)
        return std::nullopt;
    THttpsUrl parsed;
    std::string portText;
    // An IPv6 literal is kept without its brackets. PostForm puts them back for the Host header.
    if (authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        parsed.host = authority.substr(1, close - 1);
        const std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        const std::size_t colon = authority.find(':');
        parsed.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (parsed.host.empty())
        return std::nullopt;
    if (!portText.empty()) {
        const std::optional<std::size_t> port = ParseSize(portText, 10);
        // Writing the port back and comparing refuses leading zeros and trailing text: "0443" and
        // "443x" both fail. Without a port, parsed.port keeps its default.
        if (!port || *port < 1 || *port > 65535 || std::to_string(*port) != portText)
            return std::nullopt;
        parsed.port = static_cast<int>(*port);
    }
    if (authorityEnd != std::string::npos) {
        parsed.target = rest.substr(authorityEnd);
        if (parsed.target.front() == '?')
            parsed.target.insert(0, "/");
    }
    return parsed;
}

// Each byte outside the unreserved set becomes %XX in upper-case hex. A space gives "%20" and
// "a+b" gives "a%2Bb". No byte ever becomes '+'.
std::string PercentEncode(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        if (IsUnreserved(c)) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string FormEncode(const TFormFields& fields)
{
    std::string encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.empty())
            encoded += '&';
        encoded += PercentEncode(name) + "=" + PercentEncode(value);
    }
    return encoded;
}

std::vector<std::pair<std::string, std::string>> FormDecode(const std::string& text)
{
    // '+' decodes to a space. '%' decodes only when two hex digits follow, so "%zz" is kept as
    // written.
    const auto decode = [](std::string_view part) {
        std::string out;
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] == '+') {
                out += ' ';
            } else if (part[i] == '%' && i + 2 < part.size() && HexDigitValue(part[i + 1]) >= 0 &&
                       HexDigitValue(part[i + 2]) >= 0) {
                out += static_cast<char>(HexDigitValue(part[i + 1]) * 16 + HexDigitValue(part[i + 2]));
                i += 2;
            } else {
                out += part[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t start = 0;
    // Empty pairs, as in "a=1&&b=2", are skipped. A name without '=' gets an empty value. Of
    // repeated names only the first is kept: "a=1&a=2" gives a=1.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view pair = std::string_view(text).substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            std::string name = decode(pair.substr(0, equals));
            std::string value = equals == std::string_view::npos ? std::string() : decode(pair.substr(equals + 1));
            bool seen = false;
            for (const auto& field : fields)
                seen = seen || field.first == name;
            if (!seen)
                fields.emplace_back(std::move(name), std::move(value));
        }
        start = end + 1;
    }
    return fields;
}

THttpReply PostForm(const THttpsUrl& url, const std::string& body, const std::string& caFile, int timeoutMs,
                    WaitPump* pump)
{
    // Without a pump of the caller's, one of its own: the default pump may be
    // the window's, which a check thread must not run.
    PollPump ownPump;
    // Without the caller's pump, ownPump serves the socket for this call only.
    TSocketBase socket(nullptr, pump != nullptr ? pump : &ownPump);
    socket.Host = url.host;
    socket.Port = url.port;
    socket.TimeOut = timeoutMs;
    socket.UseTls = true;
    socket.VerifyPeer = true;
    socket.CaFile = caFile;
    socket.Connect();
    // A host holding ':' can only be an IPv6 literal. The port is left out of Host when it is 443.
    const bool ipv6 = url.host.find(':') != std::string::npos;
    const std::string hostHeader =
        (ipv6 ? "[" + url.host + "]" : url.host) + (url.port == 443 ? "" : ":" + std::to_string(url.port));
    // Content-Length is the body's size in bytes. Connection: close lets ReadReply also accept a
    // body that ends when the server closes.
    socket.Write("POST " + url.target + " HTTP/1.1\r\nHost: " + hostHeader +
                 "\r\nUser-Agent: tovik\r\nAccept: application/json\r\nConnection: close\r\n"
                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\n\r\n" + body);
    THttpReply reply = ReadReply(socket);
    socket.Disconnect();
    return reply;
}
