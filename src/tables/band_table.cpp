#include "tables/band_table.hpp"

#include <algorithm>
#include <array>

#include "files/errors.hpp"
#include "tables/bands.hpp"
#include "textio/free_format.hpp"
#include "textio/line_limit.hpp"

namespace o3avk::tables {

namespace {

bool last_block(int a, int w, int m) { return a + 1 == n_albedo && w + 1 == n_wavelength && m + 1 == n_month; }

// What begins on the line after a row's own: the next row of its block, the next block's header,
// or after the last row of the table whatever the file holds after it.
const char* after_row(int a, int w, int m, int c) {
  if (c + 1 < n_column) return "the next row";
  return last_block(a, w, m) ? "the line after it" : "the next block's header";
}

}  // namespace

BandTable parse_band_table(std::string_view text, const std::string& file_name, TableKind kind) {
  textio::FreeFormatReader reader(file_name, text);
  textio::refuse_long_lines(text, file_name, table_kind_name(kind));
  // Rows of one line each, or wrapped over several: either way a row ends with its last line,
  // and one that reads on into the next line is short (a number lost), not the next one long.
  reader.watch_rest_of_line(true);
  BandTable table;
  table.values.resize(n_table_values);
  table.row_line.resize(n_nodes);
  if (kind == TableKind::kernel) table.row_column.resize(n_nodes);
  std::array<double, n_layers + 1> row{};
  auto store = [&](int a, int w, int m, int c) {
    table.row_line[node_index(a, w, m, c)] = reader.line_finished();
    // A climatology's first number is read and never used.
    if (kind == TableKind::kernel) table.row_column[node_index(a, w, m, c)] = row[0];
    std::copy(row.begin() + 1, row.end(),
              table.values.begin() + static_cast<std::ptrdiff_t>(value_index(0, a, w, m, c)));
  };
  // A row on a line like the last one read whole (digits aside) is read from the places its
  // numbers stand at in that one, as most rows are.
  textio::PlainLine model;
  for (int a = 0; a < n_albedo; ++a)
    for (int w = 0; w < n_wavelength; ++w)
      for (int m = 0; m < n_month; ++m) {
        reader.skip_line();  // block header
        for (int c = 0; c < n_column; ++c) {
          const std::size_t row_start = reader.position();
          const std::uint64_t row_line = reader.line();
          if (reader.read_like(model, row)) {
            store(a, w, m, c);
            continue;
          }
          try {
            reader.read(row);
          } catch (const IoError&) {
            // A short last row of a block reads on into the next block's header, whose text is
            // no number: the row is the fault, not the header. (At the end of the file the
            // failure says that the file ends.)
            if (c + 1 == n_column && !last_block(a, w, m) && reader.first_line_read() != 0 &&
                reader.first_line_read() < reader.line() && reader.position() < text.size())
              textio::fail_short_row(reader, text.substr(row_start), row_line, reader.line(), row.size(),
                                     after_row(a, w, m, c));
            throw;
          }
          if (reader.ran_into_next_line())
            textio::fail_short_row(reader, text.substr(row_start), row_line, reader.line_finished(), row.size(),
                                   after_row(a, w, m, c));
          store(a, w, m, c);
          model = reader.plain_line(row_start, row.size());
        }
      }
  return table;
}

}  // namespace o3avk::tables
