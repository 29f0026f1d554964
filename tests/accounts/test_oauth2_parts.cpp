// The pieces of an OAuth2 sign-in that need no provider: the settings and
// presets, the URLs, PKCE, the loopback listener and the error texts.

#include "accounts/account_setup.h"
#include "accounts/oauth2_http.h"
#include "accounts/oauth2_pkce.h"
#include "accounts/oauth2_redirect.h"
#include "accounts/oauth2_sign_in.h"
#include "accounts/oauth2_tokens.h"
#include "accounts/settings.h"
#include "platform/poll_pump.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

TEST(OAuth2Settings, KeysAreReadAndPresetsFillWhatIsNotGiven)
{
    const TempDir dir;
    const std::string path = dir.Path() + "tovik.ini";
    std::ofstream(path) << "[SetInfo]\ncount=3\nhost1=g\nhost2=m\nhost3=o\n"
                           "[g]\noauth2_provider=Google\noauth2_client_id=id-g\noauth2_client_secret=s-g\n"
                           "[m]\noauth2_provider=microsoft\noauth2_scope=https://outlook.office.com/POP.AccessAsUser.All\n"
                           "[o]\noauth2_provider=keycloak\noauth2_auth_url=https://id.example/auth\n"
                           "oauth2_cafile=/etc/ca.pem\n";
    Thostdata table;
    Tinidata names;
    // LoadSettings fills the tables through the globals HostData and IniData. They are pointed at
    // locals for the call and set back to null right after, so nothing points at the locals once
    // they go out of scope.
    HostData = &table;
    IniData = &names;
    ASSERT_TRUE(LoadSettings(path));
    HostData = nullptr;
    IniData = nullptr;

    // hosts[1] to hosts[3] are the sections named by host1 to host3 in [SetInfo].
    const TOAuth2Settings& google = table.hosts[1].oauth2;
    // The provider name is matched without regard to case: "Google" and "microsoft" are both
    // recognised.
    EXPECT_EQ(google.provider, TOAuth2Provider::Google);
    EXPECT_EQ(google.clientId, "id-g");
    EXPECT_EQ(google.clientSecret, "s-g");
    const TOAuth2Endpoints g = OAuth2EndpointsOf(google);
    EXPECT_EQ(g.authUrl, "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(g.tokenUrl, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(g.scope, "https://mail.google.com/");

    // A key given replaces its preset only.
    const TOAuth2Endpoints m = OAuth2EndpointsOf(table.hosts[2].oauth2);
    EXPECT_EQ(m.authUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    EXPECT_EQ(m.tokenUrl, "https://login.microsoftonline.com/common/oauth2/v2.0/token");
    EXPECT_EQ(m.scope, "https://outlook.office.com/POP.AccessAsUser.All");
    // A given scope replaces the preset whole, so account m loses the preset's offline_access.
    EXPECT_EQ(OAuth2Preset(TOAuth2Provider::Microsoft).scope,
              "https://outlook.office.com/POP.AccessAsUser.All offline_access");

    const TOAuth2Settings& other = table.hosts[3].oauth2;
    // An unrecognised provider keeps its text for messages but gets no preset, so unset endpoints
    // stay empty.
    EXPECT_EQ(other.provider, TOAuth2Provider::Unknown);
    EXPECT_EQ(other.providerText, "keycloak");
    EXPECT_EQ(other.caFile, "/etc/ca.pem");
    EXPECT_EQ(OAuth2EndpointsOf(other).tokenUrl, "");
}

TEST(OAuth2Settings, TheDialogsRecordWritesWhatItShowsAndKeepsTheRest)
{
    const TempDir dir;
    const std::string path = dir.Path() + "tovik.ini";
    std::ofstream(path) << "[SetInfo]\ncount=2\nhost1=g\nhost2=odd\n"
                           "[g]\nhost_pop=pop.gmail.com\nid=taro\noauth2_provider=google\noauth2_client_id=old\n"
                           "oauth2_scope=x\noauth2_cafile=/etc/private-ca.pem\n"
                           "[odd]\nhost_pop=s\nid=u\noauth2_provider=keycloak\n";
    TSettingsEditor file = TSettingsEditor::Load(path);
    // ReadAccountSetup turns the sections into dialog records; WriteAccountSetup writes them back
    // into the same editor, which the checks below then read.
    TAccountSetupFile setup = ReadAccountSetup(file);
    ASSERT_EQ(setup.accounts.size(), 2u);
    TAccountSetup& g = setup.accounts[0];
    EXPECT_EQ(g.oauth2.provider, TOAuth2Provider::Google);
    EXPECT_EQ(g.oauth2.clientId, "old");
    EXPECT_EQ(g.oauth2.caFile, "/etc/private-ca.pem");  // a sign-in from the dialog trusts it too
    g.oauth2.provider = TOAuth2Provider::Microsoft;
    g.oauth2.clientId = "new-id";
    g.oauth2.clientSecret = "s3";
    // A cleared scope is written as no key at all, so the provider's preset applies again.
    g.oauth2.scope.clear();
    g.name = "renamed";
    WriteAccountSetup(file, setup);

    EXPECT_EQ(file.Value("renamed", "oauth2_provider"), "microsoft");
    EXPECT_EQ(file.Value("renamed", "oauth2_client_id"), "new-id");
    EXPECT_EQ(file.Value("renamed", "oauth2_client_secret"), "s3");
    EXPECT_EQ(file.Value("renamed", "oauth2_scope"), std::nullopt);  // empty: the preset, no key
    EXPECT_EQ(file.Value("renamed", "oauth2_auth_url"), std::nullopt);
    EXPECT_EQ(file.Value("renamed", "oauth2_cafile"), "/etc/private-ca.pem");  // taken along on renaming
    EXPECT_EQ(file.Value("odd", "oauth2_provider"), "keycloak");  // not understood: left as written
}

TEST(OAuth2Http, OnlyPlainHttpsUrlsAreTaken)
{
    // ok says whether parsing succeeds; host, port and target are checked only when it does.
    struct Case {
        std::string url;
        bool ok;
        std::string host;
        int port;
        std::string target;
    };
    // The scheme is matched without case, and the port defaults to 443. An empty path becomes "/"
    // and the query stays in the target. A bracketed IPv6 host comes back without brackets. Plain
    // http, user info, fragments, spaces, ports outside 1..65535 or written with a sign, an empty
    // host and an unclosed bracket are all refused.
    const std::vector<Case> cases = {
        {"https://oauth2.googleapis.com/token", true, "oauth2.googleapis.com", 443, "/token"},
        {"HTTPS://127.0.0.1:8443/o/token?tenant=a", true, "127.0.0.1", 8443, "/o/token?tenant=a"},
        {"https://id.example", true, "id.example", 443, "/"},
        {"https://id.example?x=1", true, "id.example", 443, "/?x=1"},
        {"https://[::1]:9000/t", true, "::1", 9000, "/t"},
        {"http://id.example/token", false, "", 0, ""},
        {"https://user:pw@id.example/token", false, "", 0, ""},
        {"https://id.example/token#frag", false, "", 0, ""},
        {"https://id.example/to ken", false, "", 0, ""},
        {"https://id.example:0/", false, "", 0, ""},
        {"https://id.example:65536/", false, "", 0, ""},
        {"https://id.example:+80/", false, "", 0, ""},
        {"https://:443/", false, "", 0, ""},
        {"https://[::1/", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto url = ParseHttpsUrl(c.url);
        // ASSERT, so a wrong has_value stops before url is dereferenced.
        ASSERT_EQ(url.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->target, c.target);
    }
}

TEST(OAuth2Http, FormsRoundTripWithEveryByteEscaped)
{
    const std::string odd = "a b&c=d+e%f/\xE3\x81\x82~-._";
    // Spaces are encoded as %20, never as '+'. Letters, digits and ~-._ stay as they are; every
    // other byte, including each byte of a multibyte character, becomes %XX.
    EXPECT_EQ(FormEncode({{"grant_type", "refresh_token"}, {"x y", odd}}),
              "grant_type=refresh_token&x%20y=a%20b%26c%3Dd%2Be%25f%2F%E3%81%82~-._");
    // Decoding reads '+' as a space and gives a name without '=' an empty value. A repeated name
    // keeps only its first value (code=second is dropped). A malformed escape such as %zz or a
    // trailing %4 is kept literally.
    const auto fields = FormDecode("code=4%2F0Ab&state=s+t&empty=&bare&code=second&bad=%zz%4");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"code", "4/0Ab"}, {"state", "s t"}, {"empty", ""}, {"bare", ""}, {"bad", "%zz%4"}};
    EXPECT_EQ(fields, expected);
    EXPECT_EQ(FormDecode(FormEncode({{"v", odd}})).front().second, odd);
}

TEST(OAuth2Pkce, S256ChallengeAndRandomVerifiers)
{
    // RFC 7636 appendix B.
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::set<std::string> seen;
    // Twenty verifiers that are all different, all 43 characters long and all from the URL-safe
    // alphabet give a coarse check of length and randomness.
    for (int i = 0; i < 20; ++i) {
        const TPkce pkce = MakePkce();
        EXPECT_EQ(pkce.verifier.size(), 43u);  // RFC 7636: 43 to 128
        EXPECT_EQ(pkce.verifier.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // The challenge must come from the verifier by the same function that matched the fixed
        // pair above.
        EXPECT_EQ(pkce.challenge, PkceChallenge(pkce.verifier));
        seen.insert(pkce.verifier);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(OAuth2SignIn, AuthorizationUrlCarriesPkceStateAndTheProvidersExtras)
{
    TOAuth2Settings google;
    google.provider = TOAuth2Provider::Google;
    google.clientId = "123.apps.googleusercontent.com";
    const std::string url = AuthorizationUrl(google, "http://127.0.0.1:5000/", "st", "ch", "taro@example.com");
    ASSERT_TRUE(url.starts_with("https://accounts.google.com/o/oauth2/v2/auth?"));
    const auto query = FormDecode(url.substr(url.find('?') + 1));
    // The vector comparison also checks the order. The standard parameters come first, then scope
    // from the preset, login_hint from the given user, and access_type=offline for Google only.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"response_type", "code"}, {"client_id", "123.apps.googleusercontent.com"},
        {"redirect_uri", "http://127.0.0.1:5000/"}, {"state", "st"}, {"code_challenge", "ch"},
        {"code_challenge_method", "S256"}, {"scope", "https://mail.google.com/"},
        {"login_hint", "taro@example.com"}, {"access_type", "offline"}};
    EXPECT_EQ(query, expected);

    TOAuth2Settings other;
    other.provider = TOAuth2Provider::Other;
    other.clientId = "c";
    other.authUrl = "https://id.example/auth?tenant=t";
    const std::string second = AuthorizationUrl(other, "http://127.0.0.1:1/", "s", "c", "");
    // The auth URL's own query is kept, and the parameters are appended after it with '&'.
    EXPECT_TRUE(second.starts_with("https://id.example/auth?tenant=t&response_type=code&")) << second;
    // An Other provider without a scope sends no scope parameter, and access_type is never added
    // for it.
    EXPECT_EQ(second.find("scope="), std::string::npos);
    EXPECT_EQ(second.find("access_type"), std::string::npos);
}

TEST(OAuth2SignIn, SettingsThatCannotSignInAreRefusedBeforeAnythingHappens)
{
    Thostrec base;
    base.popServer = "pop.example";
    base.userId = "taro";
    base.oauth2.provider = TOAuth2Provider::Other;
    base.oauth2.clientId = "c";
    base.oauth2.authUrl = "https://id.example/auth";
    base.oauth2.tokenUrl = "https://id.example/token";
    struct Case {
        std::function<void(Thostrec&)> change;
        std::string text;
    };
    // Each case breaks one thing in otherwise valid settings and names a fragment the error
    // message must contain.
    const std::vector<Case> cases = {
        {[](Thostrec& h) { h.oauth2.provider = TOAuth2Provider::None; }, "no OAuth2 provider"},
        {[](Thostrec& h) { h.oauth2.provider = TOAuth2Provider::Unknown; h.oauth2.providerText = "yahoo"; },
         "unknown OAuth2 provider 'yahoo'"},
        {[](Thostrec& h) { h.userId.clear(); }, "needs host_pop and id"},
        {[](Thostrec& h) { h.oauth2.clientId.clear(); }, "no OAuth2 client id"},
        {[](Thostrec& h) { h.oauth2.authUrl = "http://id.example/auth"; }, "authorization URL must be an https://"},
        {[](Thostrec& h) { h.oauth2.tokenUrl.clear(); }, "token URL must be an https://"},
    };
    for (const Case& c : cases) {
        // A fresh copy of base for each case, so the changes do not pile up.
        Thostrec host = base;
        c.change(host);
        bool browserOpened = false;
        TSignInHooks hooks;
        hooks.openBrowser = [&](const std::string&) { return browserOpened = true; };
        try {
            SignIn(host, hooks);
            ADD_FAILURE() << "signed in with " << c.text;
        } catch (const EOAuth2Error& e) {
            // Every refusal here is of kind Settings, whichever field is wrong.
            EXPECT_EQ(e.WhatKind(), EOAuth2Error::Kind::Settings);
            EXPECT_NE(e.Message().find(c.text), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(browserOpened) << c.text;
    }
}

// A raw browser request to the listener; the reply, as far as it came.
std::string Request(int port, const std::string& request)
{
    // A blocking socket. If connect fails, the reply stays empty.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // MSG_NOSIGNAL stops a closed listener from raising SIGPIPE. The recv loop ends only when the
    // peer closes or on an error, so the listener must close after each reply or this call blocks.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return reply;
}

int PortOf(const TRedirectListener& listener)
{
    const std::string& uri = listener.RedirectUri();
    return std::stoi(uri.substr(std::string("http://127.0.0.1:").size()));
}

TEST(OAuth2Redirect, OnlyTheRedirectWithCodeOrErrorEndsTheWait)
{
    TRedirectListener listener;
    ASSERT_TRUE(listener.RedirectUri().starts_with("http://127.0.0.1:"));
    ASSERT_TRUE(listener.RedirectUri().ends_with("/"));
    const int port = PortOf(listener);
    std::vector<std::string> replies;
    // The requests run one after another on a single thread. The first four, in turn, have the
    // wrong path, no code or error, the wrong method, and no parseable request line; each gets a
    // 404 and leaves the wait running.
    std::thread browser([&] {
        replies.push_back(Request(port, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n"));
        replies.push_back(Request(port, "GET /?state=only HTTP/1.1\r\nHost: x\r\n\r\n"));
        replies.push_back(Request(port, "POST /?code=c HTTP/1.1\r\nContent-Length: 0\r\n\r\n"));
        replies.push_back(Request(port, "GARBAGE\r\n\r\n"));
        replies.push_back(Request(port, "GET /?code=4%2F0A&state=s%2Bt HTTP/1.1\r\nHost: x\r\n\r\n"));
    });
    PollPump pump;
    // Only the fifth request ends the wait. The 20 s limit is a guard, not an expected duration.
    const TRedirectListener::TResult result = listener.Wait(pump, 20000);
    browser.join();
    ASSERT_EQ(result.end, TRedirectListener::End::Redirected);
    // The query comes back decoded: %2F gives "/" and %2B gives a literal "+", not a space.
    const std::vector<std::pair<std::string, std::string>> expected = {{"code", "4/0A"}, {"state", "s+t"}};
    EXPECT_EQ(result.query, expected);
    ASSERT_EQ(replies.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(replies[i].starts_with("HTTP/1.1 404 ")) << i << replies[i];
    EXPECT_TRUE(replies[4].starts_with("HTTP/1.1 200 OK")) << replies[4];
    // The success page names the program, so the browser shows which sign-in finished.
    EXPECT_NE(replies[4].find("tovik"), std::string::npos);
}

TEST(OAuth2Redirect, TheWaitIsBoundedAndEndsWhenWoken)
{
    TRedirectListener listener;
    PollPump pump;
    // A browser that connects and says nothing holds the wait no longer than its limit.
    const int port = PortOf(listener);
    // This client connects and sends nothing for 1500 ms, longer than the 600 ms limit. The 1400
    // ms bound at 474 proves that an idle connection does not extend the wait.
    std::thread silent([port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ::close(fd);
    });
    auto start = Clock::now();
    EXPECT_EQ(listener.Wait(pump, 600).end, TRedirectListener::End::TimedOut);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1400));
    silent.join();

    std::thread waker([&pump] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pump.Wake();
    });
    start = Clock::now();
    // Wake ends the wait as Cancelled, not TimedOut, well before the 20 s limit.
    EXPECT_EQ(listener.Wait(pump, 20000).end, TRedirectListener::End::Cancelled);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    waker.join();
}

TEST(OAuth2Tokens, ProviderTextsLoseSecretsAndControlBytes)
{
    // Each listed secret in the text is replaced by "...". The empty string in the list changes
    // nothing.
    EXPECT_EQ(ProviderText("invalid_grant: token rt-SECRET is bad", {"rt-SECRET", ""}),
              "invalid_grant: token ... is bad");
    EXPECT_EQ(ProviderText("a\r\nb\x1b[31m\xE3\x81\x82", {}), "a??b?[31m???");
    const std::string cut = ProviderText(std::string(500, 'x'), {});
    // Text longer than the limit is cut to its first 200 bytes, followed by "...".
    EXPECT_EQ(cut, std::string(200, 'x') + "...");
}

}  // namespace
