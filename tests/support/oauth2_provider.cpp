/*
 * Steers the test OAuth2 server through files in its state directory. Each setting is a file under
 * control/ named after the user and the setting, holding a value or left empty as a marker. The
 * issued secrets and the request log are read back from the same directory. FollowInBrowser runs
 * the browser script through the shell and returns what it prints. OAuth2AccountKeys builds CR LF
 * key lines from the server's URL and CA file.
 */
#include "support/oauth2_provider.h"

#include "support/dovecot_mailbox.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

// For user "u" and name "revoked" this is the state directory's control/u.revoked; the user goes
// in unchanged.
std::string ControlFile(const std::string& user, const std::string& name)
{
    return OAuth2ServerStateDir() + "/control/" + user + "." + name;
}

// Truncates any earlier content, so an empty text leaves an empty file; a failed open or write
// throws.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Wraps word in single quotes for the shell, each ' becoming '\'' (close, escaped quote, reopen):
// it's becomes 'it'\''s'.
std::string Quote(const std::string& word)
{
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

void SetAccessTokenLifetime(const std::string& user, int seconds)
{
    WriteFile(ControlFile(user, "lifetime"), std::to_string(seconds) + "\n");
}

void RevokeRefreshTokens(const std::string& user)
{
    WriteFile(ControlFile(user, "revoked"), "");
}

void ExpireAccessTokens(const std::string& user)
{
    WriteFile(ControlFile(user, "expired"), "");
}

void EchoSecretsInErrors(const std::string& user)
{
    WriteFile(ControlFile(user, "echo"), "");
}

// A missing log reads as no secrets, and blank lines are skipped.
std::vector<std::string> IssuedSecrets()
{
    std::ifstream in(OAuth2ServerStateDir() + "/secrets.log", std::ios::binary);
    std::vector<std::string> secrets;
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            secrets.push_back(line);
    return secrets;
}

std::string OAuth2RequestLog()
{
    std::ifstream in(OAuth2ServerStateDir() + "/requests.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The space after prefix keeps "refresh user=u" from counting the lines of user "uv".
int OAuth2Requests(const std::string& prefix)
{
    std::istringstream log(OAuth2RequestLog());
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line == prefix || line.starts_with(prefix + " ") ? 1 : 0;
    return count;
}

std::string TestBrowserDirectory()
{
    return std::string(TOVIK_TEST_SUPPORT_DIR) + "/browser";
}

// popen runs the command through /bin/sh, hence the quoting, and 2>&1 puts the script's errors
// into the output too. pclose, as the deleter, waits for the script to exit once its output has
// been read to the end.
std::string FollowInBrowser(const std::string& url, const std::string& forgedState)
{
    std::string command = "python3 " + Quote(std::string(TOVIK_TEST_SUPPORT_DIR) + "/oauth2_browser.py") + " " +
                          Quote(url) + " --ca " + Quote(OAuth2ServerCaFile());
    if (!forgedState.empty())
        command += " --state " + Quote(forgedState);
    command += " 2>&1";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run the test browser");
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        output.append(buffer, got);
    return output;
}

std::string OAuth2AccountKeys(const std::string& user)
{
    const std::string url = OAuth2ServerUrl();
    return "host_pop=127.0.0.1\r\nid=" + user + "\r\nport=" + std::to_string(DovecotPort()) +
           "\r\nauth=oauth2\r\noauth2_provider=other\r\noauth2_client_id=tovik-test\r\noauth2_auth_url=" + url +
           "/authorize\r\noauth2_token_url=" + url + "/token\r\noauth2_cafile=" + OAuth2ServerCaFile() + "\r\n";
}
