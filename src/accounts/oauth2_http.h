#pragma once
// The little HTTP that OAuth2 needs: POST a form to a token endpoint over
// TLS and take its JSON answer. The server's certificate is always verified;
// a private CA may be named for a provider of one's own, never "no check".

#include "platform/wait_pump.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct THttpsUrl {
    std::string host;
    int port = 443;
    std::string target = "/";  // path and query, as sent in the request line
};

// https://HOST[:PORT][/PATH][?QUERY]; nothing for any other scheme, user
// info, a fragment, bytes outside printable ASCII, or a port out of range.
// [v6] literals are taken without brackets.
std::optional<THttpsUrl> ParseHttpsUrl(const std::string& url);

// RFC 3986 percent-encoding: only unreserved characters stay as they are.
std::string PercentEncode(const std::string& text);
using TFormFields = std::vector<std::pair<std::string, std::string>>;
// name=value&... with both percent-encoded.
std::string FormEncode(const TFormFields& fields);
// The fields of a query or form (+ as blank, %XX decoded); the first of a
// repeated name wins.
std::vector<std::pair<std::string, std::string>> FormDecode(const std::string& text);

struct THttpReply {
    int status = 0;
    std::string body;
};

// POSTs body as application/x-www-form-urlencoded and reads the whole answer
// (Content-Length, chunked or up to the close; at most 1 MiB). ESockError
// for a connection, TLS or certificate failure, or an answer that is no
// HTTP; timeoutMs bounds each wait. pump: the caller's (the window's keeps
// it live); nullptr: a poll() pump of its own, safe on any thread.
THttpReply PostForm(const THttpsUrl& url, const std::string& body, const std::string& caFile, int timeoutMs,
                    WaitPump* pump = nullptr);
