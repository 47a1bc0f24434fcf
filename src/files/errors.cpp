#include "files/errors.hpp"

#include <charconv>
#include <cstring>

namespace o3avk::files {

namespace {

bool continues(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at text[i], or 0 where none starts there (a stray byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF, a sequence cut short).
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c == 0xE0)
    n = 3, low = 0xA0;
  else if (c == 0xED)
    n = 3, high = 0x9F;
  else if (c >= 0xE1 && c <= 0xEF)
    n = 3;
  else if (c == 0xF0)
    n = 4, low = 0x90;
  else if (c == 0xF4)
    n = 4, high = 0x8F;
  else if (c >= 0xF1 && c <= 0xF3)
    n = 4;
  else
    return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (!continues(at(k))) return 0;
  return n;
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t limit) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  auto escape = [&](unsigned char c) {
    shown += "\\x";
    shown += hex[c >> 4];
    shown += hex[c & 0xF];
  };
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    if (characters == limit) return shown + "...";
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = utf8_length(text, i);
    // U+0080 ... U+009F, the C1 controls, are C2 80 ... C2 9F.
    const bool control = n == 0 || (n == 1 && (c < 0x20 || c == 0x7F)) ||
                         (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0);
    if (!control) {
      shown.append(text.substr(i, n));
      i += n;
    } else if (n == 2) {
      escape(c);
      escape(static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else {
      escape(c);
      ++i;
    }
  }
  return shown;
}

std::string shown_token(std::string_view token) { return shown_text(token, 40); }

std::string shown_name(const std::filesystem::path& dir, const std::string& name) {
  return shown_text(dir == "." ? name : (dir / name).string());
}

std::string number_text(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

void fail(const std::string& name, const char* what, int error) {
  throw IoError(name + ": " + what + ": " + std::strerror(error), error, name);
}

void fail_output(const std::string& name, const char* what, int error) {
  throw OutputError(name + ": " + what + ": " + std::strerror(error), error, name);
}

}  // namespace o3avk::files
