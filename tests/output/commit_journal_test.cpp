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
       {true, 67, 0, 1700000000123456789}},
      {odd, odd + ".7.0000000c.tmp", "", {}, {true, 89, 10, 5}},
  };
  const std::string text = output::journal_text(entries);
  EXPECT_EQ(text,
            "o3avk commit 1\n"
            "output o3_avk_output.dat o3_avk_output.dat.7.0000000a.tmp o3_avk_output.dat.7.0000000b.tmp 12:345 "
            "67:0:1700000000123456789\n"
            "output my%20products/45.5%20N%0A%25%2D%FF.nc my%20products/45.5%20N%0A%25%2D%FF.nc.7.0000000c.tmp - - "
            "89:10:5\n"
            "end\n");
  const auto read = output::parse_journal(text);
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[1].final_name, odd);
  EXPECT_EQ((*read)[1].temporary, odd + ".7.0000000c.tmp");
  EXPECT_FALSE((*read)[1].new_file.present);
  EXPECT_EQ((*read)[0].new_file.size, 345u);
  EXPECT_EQ((*read)[0].earlier.modified, 1700000000123456789u);
  EXPECT_TRUE((*read)[0].earlier.detailed);
  // A record of release 1.2 knows an earlier file by its inode alone; o3avk-compare's names its
  // table as such.
  const auto old = output::parse_journal(
      "o3avk commit 1\noutput o3_avk_output.dat o3_avk_output.dat.7.0000000a.tmp - 12:345 67\nend\n");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ((*old)[0].earlier.inode, 67u);
  EXPECT_FALSE((*old)[0].earlier.detailed);
  output::RecordKind kind = output::RecordKind::run;
  const std::vector<output::JournalEntry> comparison = {{"c.csv", "c.csv.7.0000000a.tmp", "", {true, 1, 2}, {}, true}};
  const auto table = output::parse_journal(output::journal_text(comparison, output::RecordKind::comparison), &kind);
  ASSERT_TRUE(table.has_value());
  EXPECT_EQ(kind, output::RecordKind::comparison);
  EXPECT_TRUE((*table)[0].table);
  EXPECT_EQ(output::journal_text(comparison, output::RecordKind::comparison),
            "o3avk-compare commit 1\ntable c.csv c.csv.7.0000000a.tmp - 1:2 -\nend\n");
  EXPECT_FALSE(output::parse_journal("o3avk commit 1\ntable c.csv c.csv.7.0000000a.tmp - 1:2 -\nend\n").has_value());
  // o3avk-geoms' names its one file, which is no table.
  const std::vector<output::JournalEntry> geoms = {{"g.h5", "g.h5.7.0000000a.tmp", "", {true, 1, 2}, {true, 3, 4, 5}}};
  EXPECT_EQ(output::journal_text(geoms, output::RecordKind::geoms),
            "o3avk-geoms commit 1\noutput g.h5 g.h5.7.0000000a.tmp - 1:2 3:4:5\nend\n");
  const auto delivery = output::parse_journal(output::journal_text(geoms, output::RecordKind::geoms), &kind);
  ASSERT_TRUE(delivery.has_value());
  EXPECT_EQ(kind, output::RecordKind::geoms);
  EXPECT_FALSE((*delivery)[0].table);
  EXPECT_FALSE(
      output::parse_journal("o3avk-geoms commit 1\ntable g.h5 g.h5.7.0000000a.tmp - 1:2 -\nend\n").has_value());
  // Cut short, or followed by more, it is no record.
  EXPECT_FALSE(output::parse_journal(text.substr(0, text.size() - 1)).has_value());
  EXPECT_FALSE(output::parse_journal(text + "end\n").has_value());
}

}  // namespace
}  // namespace o3avk
