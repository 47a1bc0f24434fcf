// One record line as the output files hold it: every character written, whatever the buffer
// held before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/record_layout.hpp"
#include "tables/nodes.hpp"

namespace o3avk::output {
namespace {

TEST(RecordLayout, EveryCharacterOfTheLineIsWritten) {
  std::vector<double> values(tables::n_layers);
  for (int i = 0; i < tables::n_layers; ++i) values[static_cast<std::size_t>(i)] = 0.25 * (i + 1);
  values[0] = -90000.0;
  values[1] = 1.234e-5;
  values[59] = 2.46e12;
  for (char stale : {'#', ' ', '\0'}) {
    std::string line(record_line_length + 1, stale);
    format_record(line.data(), 2013.9, 200.5, 300.0, values.data());
    EXPECT_EQ(line.substr(0, 47), "  2013  200.50" + std::string(13, ' ') + "300.00" + std::string(14, ' '))
        << int{stale};
    EXPECT_EQ(line.substr(47, 22), "-.9000E+05 0.1234E-04 ") << int{stale};
    EXPECT_EQ(line.substr(69, 11), "0.7500E+00 ") << int{stale};  // 0.25 times 3
    EXPECT_EQ(line.substr(record_length - 11, 13), " 0.2460E+13\r\n") << int{stale};
    EXPECT_EQ(line[record_line_length], stale) << "nothing written past the line";
    for (int i = 1; i < tables::n_layers; ++i)
      EXPECT_EQ(line[47 + 11 * static_cast<std::size_t>(i) - 1], ' ') << "blank before layer value " << i;
    const std::string written = line.substr(0, record_line_length);
    if (stale != ' ') {
      EXPECT_EQ(written.find(stale), std::string::npos) << int{stale};
    }
  }
}

}  // namespace
}  // namespace o3avk::output
