/*
 * A recursive-descent reader walks the text with one position, skipping blanks before each token.
 * JsonObjectFields accepts only a single object followed by nothing but blanks. It returns the
 * top-level members whose value is a string, number, true, false or null; nested objects and
 * arrays are checked and skipped. Any syntax error, or nesting more than 32 levels below the top
 * object, yields nothing.
 */
#include "platform/json_fields.h"

#include "platform/hex_digit.h"

#include <cstdint>

namespace {

constexpr int kMaxDepth = 32;

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool AtEnd()
    {
        SkipBlanks();
        return pos_ == text_.size();
    }

    // The object at the top, its plain members into fields.
    bool Object(std::map<std::string, std::string>* fields, int depth)
    {
        // Fields is null for nested objects, whose members are checked but not kept.
        if (depth > kMaxDepth || !Take('{'))
            return false;
        if (Take('}'))
            return true;
        do {
            std::string name;
            if (!String(name) || !Take(':'))
                return false;
            std::string value;
            bool plain = false;
            if (!Value(value, plain, depth))
                return false;
            // A repeated name keeps its last value.
            if (fields != nullptr && plain)
                (*fields)[name] = std::move(value);
        } while (Take(','));
        return Take('}');
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;

    void SkipBlanks()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    bool Peek(char c)
    {
        SkipBlanks();
        return pos_ < text_.size() && text_[pos_] == c;
    }

    bool Take(char c)
    {
        if (!Peek(c))
            return false;
        ++pos_;
        return true;
    }

    bool Value(std::string& value, bool& plain, int depth)
    {
        SkipBlanks();
        // A nested value is one level deeper; the depth is checked in Object and Array.
        if (Peek('{'))
            return Object(nullptr, depth + 1);
        if (Peek('['))
            return Array(depth + 1);
        // Strings are stored decoded; numbers and the three words are stored as they were written.
        plain = true;
        if (Peek('"'))
            return String(value);
        // Only the leading bytes are matched: what follows is left for the caller's next Take to
        // accept or reject.
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                value = word;
                return true;
            }
        }
        return Number(value);
    }

    bool Array(int depth)
    {
        // Array elements are checked with Value and discarded.
        if (depth > kMaxDepth || !Take('['))
            return false;
        if (Take(']'))
            return true;
        do {
            std::string ignored;
            bool plain = false;
            if (!Value(ignored, plain, depth))
                return false;
        } while (Take(','));
        return Take(']');
    }

    bool Digits()
    {
        const std::size_t start = pos_;
        // True only when at least one digit was consumed.
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
            ++pos_;
        return pos_ > start;
    }

    // Accepts an optional minus, digits, an optional fraction and an optional exponent, e.g.
    // -12.5e+3; "1." or "2e" fails because Digits then finds none.
    bool Number(std::string& value)
    {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-')
            ++pos_;
        if (!Digits())
            return false;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!Digits())
                return false;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            if (!Digits())
                return false;
        }
        value = text_.substr(start, pos_ - start);
        return true;
    }

    bool Hex4(std::uint32_t& unit)
    {
        // Fewer than four characters left fails before any is read.
        if (pos_ + 4 > text_.size())
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(text_[pos_++]);
            if (digit < 0)
                return false;
            // Example: 00e9 gives 0*4096 + 0*256 + 14*16 + 9 = 233 (0xE9).
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    static void AppendUtf8(std::string& out, std::uint32_t code)
    {
        // Example: 0xE9 takes two bytes, 0xC0|3 and 0x80|0x29, that is C3 A9.
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool Escape(std::string& out)
    {
        if (pos_ >= text_.size())
            return false;
        // The byte after the backslash; anything not listed below fails.
        const char c = text_[pos_++];
        switch (c) {
        case '"': case '\\': case '/': out += c; return true;
        case 'b': out += '\b'; return true;
        case 'f': out += '\f'; return true;
        case 'n': out += '\n'; return true;
        case 'r': out += '\r'; return true;
        case 't': out += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        std::uint32_t code = 0;
        if (!Hex4(code))
            return false;
        if (code >= 0xD800 && code < 0xDC00) {
            std::uint32_t low = 0;
            if (text_.substr(pos_, 2) != "\\u")
                return false;
            pos_ += 2;
            if (!Hex4(low) || low < 0xDC00 || low >= 0xE000)
                return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        } else if (code >= 0xDC00 && code < 0xE000) {
            return false;
        }
        AppendUtf8(out, code);
        return true;
    }

    // Decoded bytes are appended to out, which the callers pass in empty.
    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            // Raw control bytes must be escaped inside a string.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c == '\\') {
                if (!Escape(out))
                    return false;
            } else {
                out += c;
            }
        }
        // The text ended before the closing quote.
        return false;
    }
};

}  // namespace

std::optional<std::map<std::string, std::string>> JsonObjectFields(std::string_view text)
{
    Reader reader(text);
    std::map<std::string, std::string> fields;
    // AtEnd rejects anything but blanks after the object.
    if (!reader.Object(&fields, 0) || !reader.AtEnd())
        return std::nullopt;
    return fields;
}
