#pragma once
// The members of one JSON object (RFC 8259) whose values are plain: what an
// OAuth2 endpoint answers ({"access_token": "...", "expires_in": 3599}).

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Each member with a string value (unescaped, \u escapes as UTF-8), a number
// (its text), true, false or null (the word). Members holding an object or an
// array are left out. Nothing when text is not one well-formed JSON object
// (nested at most 32 deep), so an answer that is cut short is never half read.
std::optional<std::map<std::string, std::string>> JsonObjectFields(std::string_view text);
