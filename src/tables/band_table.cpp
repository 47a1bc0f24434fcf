#include "tables/band_table.hpp"

#include <algorithm>
#include <array>

#include "tables/bands.hpp"
#include "textio/free_format.hpp"
#include "textio/line_limit.hpp"

namespace o3avk::tables {

BandTable parse_band_table(std::string_view text, const std::string& file_name, TableKind kind) {
  textio::FreeFormatReader reader(file_name, text);
  textio::refuse_long_lines(text, file_name, table_kind_name(kind));
  BandTable table;
  table.values.resize(n_table_values);
  table.row_line.resize(n_nodes);
  if (kind == TableKind::kernel) table.row_column.resize(n_nodes);
  std::array<double, n_layers + 1> row{};
  for (int a = 0; a < n_albedo; ++a)
    for (int w = 0; w < n_wavelength; ++w)
      for (int m = 0; m < n_month; ++m) {
        reader.skip_line();  // block header
        for (int c = 0; c < n_column; ++c) {
          reader.read(row);
          table.row_line[node_index(a, w, m, c)] = reader.line_finished();
          // A climatology's first number is read and never used.
          if (kind == TableKind::kernel) table.row_column[node_index(a, w, m, c)] = row[0];
          std::copy(row.begin() + 1, row.end(),
                    table.values.begin() + static_cast<std::ptrdiff_t>(value_index(0, a, w, m, c)));
        }
      }
  return table;
}

}  // namespace o3avk::tables
