// The commit's record: any name a product may have, one line per output, read back as written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/commit_journal.hpp"

namespace o3avk {
namespace {

// The record holds any name a product may have, one line per output whatever bytes the name
// holds, and reads back as written.
TEST(FaultInjection, TheCommitRecordHoldsAnyName) {
  const std::string odd = "my products/45.5 N\n%-\xff.nc";
  const std::vector<output::JournalEntry> entries = {
      {"o3_avk_output.dat",
       "o3_avk_output.dat.7.0000000a.tmp",
       "o3_avk_output.dat.7.0000000b.tmp",
       {true, 12, 345},
       {true, 67, 0}},
      {odd, odd + ".7.0000000c.tmp", "", {}, {true, 89, 0}},
  };
  const std::string text = output::journal_text(entries);
  EXPECT_EQ(text,
            "o3avk commit 1\n"
            "output o3_avk_output.dat o3_avk_output.dat.7.0000000a.tmp o3_avk_output.dat.7.0000000b.tmp 12:345 67\n"
            "output my%20products/45.5%20N%0A%25%2D%FF.nc my%20products/45.5%20N%0A%25%2D%FF.nc.7.0000000c.tmp - - 89\n"
            "end\n");
  const auto read = output::parse_journal(text);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].final_name, odd);
  EXPECT_EQ((*read)[1].temporary, odd + ".7.0000000c.tmp");
  EXPECT_FALSE((*read)[1].new_file.present);
  EXPECT_EQ((*read)[0].new_file.size, 345u);
  // Cut short, or followed by more, it is no record.
  EXPECT_FALSE(output::parse_journal(text.substr(0, text.size() - 1)).has_value());
  EXPECT_FALSE(output::parse_journal(text + "end\n").has_value());
}

}  // namespace
}  // namespace o3avk
