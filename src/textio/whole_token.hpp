#pragma once
// A number that is the whole of a token, in std::from_chars's forms: what an option's value, a
// field of a table, a count in a commit record must be. The free-format reader takes more forms
// (free_format.hpp); these tokens are written by programs or typed as one value, and take none of
// them.

#include <charconv>
#include <string_view>
#include <system_error>

namespace o3avk::textio {

// Whether `token`, all of it, is one number of T as std::from_chars reads it (`format`: the base
// of an integer, the chars_format of a real); `value` then holds it. An empty token, a blank or a
// plus before it, anything after it and a number beyond T's range are none, and leave `value`
// as it was.
template <class T, class... Format>
bool whole_token(std::string_view token, T& value, Format... format) {
  const char* const end = token.data() + token.size();
  T read{};
  const auto [stop, error] = std::from_chars(token.data(), end, read, format...);
  if (token.empty() || error != std::errc() || stop != end) return false;
  value = read;
  return true;
}

}  // namespace o3avk::textio
