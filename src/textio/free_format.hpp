#pragma once
// The free-format (list-directed) number reader under every input of the tool.
//
// A read starts at the beginning of a line, takes as many values as it needs from that line and
// the following ones, passes over lines that hold no value, and ignores the rest of the line on
// which it finished. Values are separated by blanks, tabs, commas and line ends. Besides plain
// integer, decimal and exponent forms, it takes the forms users' files hold: D and Q exponent
// letters, an exponent sign without a letter (0.1234-100), a leading plus, .5 and 5., NaN and
// Inf or Infinity in any case, repeat counts (3*0.5, and 3* for three null values), an empty
// value between two commas (a null value: the item keeps what it held), and a slash, which ends
// the read and leaves the remaining items as they are. A line ends with LF, CR LF or a CR alone.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace o3avk::textio {

// Converts one token of a real field; false when it is not a real in any accepted form. A
// magnitude beyond the range of a double gives an infinity of its sign, one too small a zero.
bool parse_real(std::string_view token, double& value);

// Converts one token of an integer field: an optional sign and digits only, within 32 bits.
enum class IntParse { ok, malformed, out_of_range };
IntParse parse_int(std::string_view token, std::int32_t& value);

// The bytes that tell a file's text from UTF-16 or UTF-32: its first four (all of a shorter file).
inline constexpr std::size_t file_start_bytes = 4;
// An IoError naming `file_name` where `text`, a file's first bytes (file_start_bytes of them, or
// the whole file), are those of UTF-16 or UTF-32 text (see FreeFormatReader).
void check_file_start(const std::string& file_name, std::string_view text);

// A line that a read took whole, as a model for lines like it (those of a map's rows): its bytes
// with each digit made '0', and what the read left after its items.
struct PlainLine {
  std::string shape;  // empty where the line is no model
  std::size_t rest_from = 0, rest_size = 0;
  bool rest_held_number = false;
  // Each item the read took, as a line of this shape holds it: the offsets of its token and of
  // its digits' runs, whose bytes stand at the same places in every such line.
  struct Token {
    std::uint16_t from = 0, size = 0;       // the token
    std::uint16_t whole = 0, fraction = 0;  // where its whole part and its fraction's digits start
    std::uint8_t whole_digits = 0, fraction_digits = 0, exponent_digits = 0;
    std::uint16_t exponent = 0;    // where the exponent's digits start
    bool exponent_signed = false;  // a sign before the exponent's digits (the mantissa's: whole != from)
    bool plain = false;            // at most 8 digits and an exponent of at most 3 after e or E
  };
  std::vector<Token> tokens;
};

class FreeFormatReader {
 public:
  // `text` must outlive the reader; `file_name` is what error messages call the file.
  //
  // A text from a file's first byte (the whole file, or as much of it as is held): its first
  // bytes are looked at once, here, and only here. A UTF-8 byte order mark is passed over, as
  // editors on Windows write one; UTF-16 and UTF-32 text, with or without a mark, is an IoError
  // that says so, since every byte of it would read as a malformed number or none.
  FreeFormatReader(std::string file_name, std::string_view text);
  // A part of a file, from the start of its line `first_line`; its first bytes are no file's.
  FreeFormatReader(std::string file_name, std::string_view text, std::uint64_t first_line);

  // One read of `out.size()` items. False when the file ends before every item has a value:
  // the items met so far hold their new values, the rest are untouched. A token that is not a
  // number of the item's kind is an IoError.
  bool try_read(std::span<double> out);
  bool try_read(std::span<std::int32_t> out);

  // As try_read, but the end of the file is an IoError as well.
  void read(std::span<double> out);
  void read(std::span<std::int32_t> out);
  void read(double& out) { read(std::span<double>(&out, 1)); }
  void read(std::int32_t& out) { read(std::span<std::int32_t>(&out, 1)); }

  // The line of the last read, which ended normally and started at position `read_start`, as a
  // model: where the read began and finished on that one line, and the line holds nothing but
  // numbers of the plain forms (digits, points, signs, e and E), blanks and its line end. Any
  // line that is the model's but for its digits holds as many numbers, at the same places, each
  // as valid as the model's, and a read of them finishes on it as the model's did.
  // With `items`, the model's tokens for read_like, which read that many; without, for pass_over.
  PlainLine plain_line(std::size_t read_start, std::size_t items) const;
  // Where the line the next read starts on is `model`'s but for its digits, passes over it as a
  // read of its numbers would (noting what it leaves as that read does) and returns true, the
  // numbers not converted; otherwise changes nothing and returns false.
  bool pass_over(const PlainLine& model);
  // As pass_over, the line's numbers read into `out`, which must have as many items as the
  // model's read: each has the value a read gives it.
  bool read_like(const PlainLine& model, std::span<double> out);

  // Passes over one whole line, whatever it holds; the end of the file is an IoError.
  void skip_line();
  // One whole line as text, without its line end; the end of the file is an IoError.
  std::string_view read_line();

  // 1-based number of the line the next read starts on.
  std::uint64_t line() const { return line_; }
  // Characters of the text passed so far: between reads, the start of the line the next one
  // starts on.
  std::size_t position() const { return static_cast<std::size_t>(pos_ - begin_); }

  // With `watch`, each read that ends normally notes whether the rest of its last line, which
  // it ignores, held a number, and how many values a repeat count gave beyond its items (1 for
  // 2*300 as the last of three items: the read takes one 300).
  void watch_rest_of_line(bool watch) { watch_rest_ = watch; }
  bool rest_of_line_held_number() const { return rest_held_number_; }
  std::size_t values_beyond() const { return values_beyond_; }
  // The token of those values, as written (2*300).
  std::string_view repeat_token() const { return repeat_token_; }
  // While watching: whether the last read, which ended normally, began on an earlier line than
  // it finished on and left values on that line (after it, or of its repeat count). A read that
  // runs on over lines ends with its last line in every layout the tool takes: such a line is
  // the start of the next read, and the read before it is short.
  bool ran_into_next_line() const {
    return first_line_read_ < line_finished_ && (rest_held_number_ || values_beyond_ > 0);
  }
  // That rest of the line, without the blanks around it (while watching).
  std::string_view rest_of_line() const { return rest_; }
  // The line on which the last read finished.
  std::uint64_t line_finished() const { return line_finished_; }
  // While watching: the first and the last line that held anything of the last read (a value,
  // a null, a slash), whether it ended normally or met the end of the file.
  std::uint64_t first_line_read() const { return first_line_read_; }
  std::uint64_t last_line_read() const { return last_line_read_; }
  // While watching: the first field (text between blanks and line ends) from which the last read
  // took a value and which is a number written with a decimal comma, a sign, digits, a comma and
  // digits (178,01), which the read takes as two values; empty where there is none. And its line.
  std::string_view decimal_comma() const { return decimal_comma_; }
  std::uint64_t decimal_comma_line() const { return decimal_comma_line_; }
  // The items the last read met before the end of the file, where it met it.
  std::size_t items_found() const { return found_; }
  const std::string& file_name() const { return file_name_; }

 private:
  template <class T>
  bool read_items(T* out, std::size_t count);
  // The items of a read from here on that are plain numbers and the commas between them, as
  // far as they go and the text holds room for the fast scan.
  void read_plain(double* out, std::size_t count, std::size_t& item, bool& after_value);
  // Whether the line the next read starts on is `shape` but for its digits.
  bool line_of_shape(std::string_view shape) const;
  // Past such a line, as the model's read passed its own.
  void passed_over(const PlainLine& model);
  // The repeat count of a token "r*..." whose '*' is at `star_at`, r* taken off the token.
  std::size_t take_repeat(std::string_view& token, const char* star_at) const;
  // The value of a token that is no null; a token of another kind fails the read.
  template <class T>
  T token_value(std::string_view token) const;
  bool at_line_end(const char* p) const;
  void finish_line(bool watch_rest);
  void note_decimal_comma(const char* token_start, const char* comma);
  [[noreturn]] void fail_end_of_file(const std::string& expected) const;
  [[noreturn]] void fail_values_missing(std::size_t expected) const;
  [[noreturn]] void fail_token(std::string_view token, const char* expected) const;

  std::string file_name_;
  const char* begin_;
  const char* first_line_;  // where the first line's text begins: begin_, or after a byte order mark
  const char* pos_;
  const char* end_;
  std::uint64_t line_ = 1;
  bool watch_rest_ = false;
  bool rest_held_number_ = false;
  std::uint64_t line_finished_ = 0;
  std::string_view rest_;
  std::uint64_t first_line_read_ = 0;
  std::uint64_t last_line_read_ = 0;
  std::string_view decimal_comma_;
  std::uint64_t decimal_comma_line_ = 0;
  std::size_t found_ = 0;  // items reached by the last read that met the end of the file
  std::size_t values_beyond_ = 0;
  std::string_view repeat_token_;
};

// The failure of a row of `count` numbers (a table's, a map's) whose read by `reader` ran on
// into line `next_line`, where `next` ("the next row") begins: the row is short. `row_text` is the
// text from the start of the read, line `row_line`. It names the lines the row took its numbers
// from before that one, and how many it found there (counted again: a failure's work alone).
[[noreturn]] void fail_short_row(const FreeFormatReader& reader, std::string_view row_text, std::uint64_t row_line,
                                 std::uint64_t next_line, std::size_t count, const char* next);

}  // namespace o3avk::textio
