// The plain members of a JSON object, as a token endpoint answers them; an
// answer cut short or malformed is never half read.

#include "platform/json_fields.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::map<std::string, std::string>;

// Members whose value is a string, number, true, false or null are kept. Numbers and literals keep
// their text; strings are decoded.
TEST(JsonFields, PlainMembersAreTakenNestedOnesLeftOut)
{
    struct Case {
        std::string json;
        Fields fields;
    };
    // Escapes decode, \/ and surrogate pairs included, and surrogate pairs become UTF-8. A
    // repeated name keeps its last value. An object or array value drops its member and every
    // member inside it, while "z" after it is still read.
    const std::vector<Case> cases = {
        {R"({"access_token":"ya29.a0","expires_in":3599,"token_type":"Bearer"})",
         {{"access_token", "ya29.a0"}, {"expires_in", "3599"}, {"token_type", "Bearer"}}},
        {" {\n \"active\" : true , \"exp\": -1.5e3, \"x\": null }\r\n",
         {{"active", "true"}, {"exp", "-1.5e3"}, {"x", "null"}}},
        {R"({"error":"invalid_grant","details":{"error":"nested","a":[1,{"b":2}]},"z":"after"})",
         {{"error", "invalid_grant"}, {"z", "after"}}},
        {R"({"s":"a\"b\\c\/d\n\u00e9\u3042\ud83d\ude00"})", {{"s", "a\"b\\c/d\n\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"}}},
        {R"({"dup":"first","dup":"second"})", {{"dup", "second"}}},
        {"{}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // has_value tells refused text from an empty object: "{}" gives an empty map, not nullopt.
        const auto fields = JsonObjectFields(c.json);
        ASSERT_TRUE(fields.has_value());
        EXPECT_EQ(*fields, c.fields);
    }
}

TEST(JsonFields, MalformedOrCutShortTextIsRefusedWhole)
{
    // Forty nested arrays as a member's value are refused whole, although every bracket is
    // matched.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    for (const std::string& text : std::vector<std::string>{
             "", "[]", "\"text\"", R"({"a":"b")", R"({"a":"b",})", R"({"a":})", R"({"a" "b"})", R"({a:"b"})",
             R"({"a":"b"} x)", R"({"a":tru})", R"({"a":01x})", R"({"a":-})", R"({"a":1.})",
             "{\"a\":\"line\nbreak\"}", R"({"a":"\x"})", R"({"a":"\u12"})", R"({"a":"\ud83d"})",
             R"({"a":"\ude00"})", "{\"a\":" + deep + "}", R"({"a":"unterminated)"}) {
        SCOPED_TRACE(text);
        // Refused means nullopt, never a map holding the members read before the fault.
        EXPECT_FALSE(JsonObjectFields(text).has_value());
    }
}

}  // namespace
