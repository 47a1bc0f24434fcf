#pragma once
// One latitude band's table file: 120 blocks (albedo node, wavelength node, month; month
// innermost), each one header line and 10 rows of 61 numbers (column nodes in order). In a
// kernel table a row's first number is its ozone total column in molecules per cm2, or a value
// below 1e17 for a row without data; in a profile climatology it is read and discarded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tables/nodes.hpp"

namespace o3avk::tables {

inline constexpr std::size_t n_nodes = n_albedo * n_wavelength * n_month * n_column;  // 1200
inline constexpr std::size_t n_table_values = n_layers * n_nodes;                     // 72000
// The numbers and lines of a table file: a row's first number and its layers; a title and the
// rows of every block.
inline constexpr std::size_t n_file_numbers = (n_layers + 1) * n_nodes;                          // 73200
inline constexpr std::size_t n_file_lines = n_albedo * n_wavelength * n_month * (1 + n_column);  // 1320

// Node (a, w, m, c) and value (j, a, w, m, c), first index fastest, all indices 0-based.
constexpr std::size_t node_index(int a, int w, int m, int c) {
  return static_cast<std::size_t>(a + n_albedo * (w + n_wavelength * (m + n_month * c)));
}
constexpr std::size_t value_index(int j, int a, int w, int m, int c) {
  return static_cast<std::size_t>(j) + n_layers * node_index(a, w, m, c);
}

struct BandTable {
  std::vector<double> values;           // n_table_values: kernel or number density of each layer
  std::vector<double> row_column;       // n_nodes: first number of each row (kernel tables only)
  std::vector<std::uint64_t> row_line;  // n_nodes: the line on which each row's read ended, for messages
};

enum class TableKind { kernel, profile };

// Reads a table file's text. A null value in a row keeps the value of the same position in the
// row before it (zero in the first row). An IoError names `file_name` on failure, and a text
// with a line longer than textio::max_line_length, wherever it is; a row short of numbers, which
// reads on into the next line (the next row, the next block's header), names the row's lines.
BandTable parse_band_table(std::string_view text, const std::string& file_name, TableKind kind);

}  // namespace o3avk::tables
