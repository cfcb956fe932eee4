/*
 * Turns a NUL-terminated byte string into printable text, either with C-style escapes or as a
 * quoted JSON string. Both walk unsigned bytes, so values from 0x80 up never compare as below
 * 0x20, and share one table of short escapes; only the JSON form checks UTF-8.
 */
#include "quoting.h"

#include <cstdio>

namespace qv {

namespace {

// The short escape of a control character shared by both forms, or 0.
char short_escape(unsigned char c) {
  switch (c) {
    case '\b': return 'b';
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    default: return 0;
  }
}

// The length of the well-formed UTF-8 sequence at s (1 to 4), or 0 when it is not one:
// overlong forms, surrogates and values above U+10FFFF are not.
int utf8_length(const unsigned char* s) {
  unsigned char c = s[0];
  if (c < 0x80) return 1;
  int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (length == 0) return 0;
  unsigned char low = 0x80, high = 0xBF;
  // The second byte's range settles the rest: E0 9F would be overlong, ED A0 starts the surrogates
  // at U+D800, F4 90 is U+110000.
  if (c == 0xE0) low = 0xA0;
  if (c == 0xED) high = 0x9F;
  if (c == 0xF0) low = 0x90;
  if (c == 0xF4) high = 0x8F;
  // A terminating NUL fails these range checks, so a sequence cut short by the end of the string
  // is never read past it.
  if (s[1] < low || s[1] > high) return 0;
  for (int k = 2; k < length; k++)
    if (s[k] < 0x80 || s[k] > 0xBF) return 0;
  return length;
}

}  // namespace

std::string escaped_name(const char* name) {
  std::string out;
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(name); *s; s++) {
    unsigned char c = *s;
    // \a and \v are handled here because JSON has no such escapes.
    char e = c == '\a' ? 'a' : c == '\v' ? 'v' : c == '\\' ? '\\' : short_escape(c);
    if (e) {
      out += '\\';
      out += e;
    } else if (c < 0x20 || c == 0x7F) {
      char octal[5];
      // The fixed width keeps a following digit apart: byte 1 then '7' gives \0017.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string json_string(const char* text) {
  std::string out = "\"";
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s;) {
    unsigned char c = *s;
    char e = c == '"' ? '"' : c == '\\' ? '\\' : short_escape(c);
    int length = utf8_length(s);
    if (e) {
      out += '\\';
      out += e;
    } else if (c < 0x20 || c == 0x7F) {
      char code[7];
      std::snprintf(code, sizeof code, "\\u%04x", c);
      out += code;
    } else if (length == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is passed over, so E2 82 before 'A' gives two U+FFFD and keeps the 'A'.
      length = 1;
    } else {
      out.append(reinterpret_cast<const char*>(s), static_cast<std::size_t>(length));
    }
    s += length == 0 ? 1 : length;
  }
  return out + "\"";
}

}  // namespace qv
