#pragma once
// The token endpoint: a code from the browser exchanged for tokens, and a
// refresh token exchanged for a new access token (RFC 6749 sections 4.1.3
// and 6). Failures are EOAuth2Error; no token ever goes into a message.

#include "accounts/oauth2_error.h"
#include "accounts/oauth2_settings.h"
#include "platform/wait_pump.h"

#include <chrono>
#include <string>
#include <vector>

inline constexpr int kTokenEndpointLimitMs = 30000;

struct TTokenGrant {
    std::string accessToken;
    std::string refreshToken;  // empty when the provider kept the old one
    std::chrono::seconds expiresIn{0};  // 0: not said
};

// grant_type=authorization_code with the PKCE verifier.
TTokenGrant ExchangeCode(const TOAuth2Settings& settings, const std::string& code, const std::string& verifier,
                         const std::string& redirectUri, WaitPump* pump = nullptr,
                         int limitMs = kTokenEndpointLimitMs);

// grant_type=refresh_token. EOAuth2Error Revoked when the provider answers
// invalid_grant: the refresh token is no good any more, sign in again.
TTokenGrant RefreshAccessToken(const TOAuth2Settings& settings, const std::string& refreshToken,
                               WaitPump* pump = nullptr, int limitMs = kTokenEndpointLimitMs);

// The provider's error text made fit for a message: printable ASCII only,
// at most 200 characters, every secret named cut out.
std::string ProviderText(const std::string& text, const std::vector<std::string>& secrets);
