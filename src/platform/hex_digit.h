#pragma once
// The value of one hexadecimal digit: quoted-printable, Q words, RFC 2231
// percent escapes and '$' numbers of the settings file all read them.

// 0 to 15 for a digit of either letter case, -1 for any other byte.
constexpr int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
