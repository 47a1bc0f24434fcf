// The measurement list: free-format triples, the end of the file as the normal end, read in
// windows and pieces that must give what one read through the whole text gives.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "files/errors.hpp"
#include "files/sha256.hpp"
#include "input/measurement_list.hpp"
#include "support.hpp"

namespace o3avk::input {
namespace {

// Held windows and parallel pieces, from one of each to windows far shorter than a line.
struct Split {
  // Characters held at a time; a window of 1 cuts every token longer than one character.
  std::size_t window;
  unsigned pieces;
};
// The first entry must stay the plainest, one large window in one piece:
// SplitsAgreeWithOneWholeRead takes it as the reference for the others.
constexpr Split splits[] = {{8u << 20, 1}, {8u << 20, 7}, {64, 3}, {13, 2}, {5, 4}, {1, 1}};

std::string describe(const Split& s) { return "window " + std::to_string(s.window) + ", pieces " + std::to_string(s.pieces); }

// Equal bit for bit: a NaN read is the same NaN however the text is split.
bool same(const std::vector<Measurement>& a, const std::vector<Measurement>& b) {
  // Comparing with == would fail on any NaN, since NaN differs from itself. The empty case is
  // settled first because data() may then be null, which memcmp does not accept.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

MeasurementList scan(const std::string& text, const Split& split) {
  ListScanOptions options;
  options.window = split.window;
  options.pieces = split.pieces;
  // Threads for the large windows; the small ones take the same path on the calling thread.
  options.threads = split.window > 4096 ? 4 : 1;
  // Asked for so that first_datetime() and last_datetime() can be compared by the tests that use
  // this helper.
  options.time_range = true;
  return MeasurementList::scan_text(text, "m.dat", options);
}

TEST(MeasurementList, Layouts) {
  using L = std::vector<Measurement>;
  // Each measurement starts on a new line and takes values until it has three, crossing line ends
  // if it must. A null leaves its zero in place: "2*2013 300" gives 2013, 2013, 300, while "3*" is
  // three nulls and gives 0, 0, 0.
  const struct {
    const char* name;
    const char* text;
    L expected;
  } cases[] = {
      {"empty file", "", {}},
      {"blank lines only", "\n  \n\r\n", {}},
      {"one a line", "2013 45 300.5\n2013.9 46.25 310\n", {{2013, 45, 300.5}, {2013.9, 46.25, 310}}},
      {"blank lines between and after", "\n2013 45 300\n\n\n2014 1 200\n\n", {{2013, 45, 300}, {2014, 1, 200}}},
      {"incomplete last measurement dropped", "2013 45 300\n2013 46\n", {{2013, 45, 300}}},
      {"a measurement over two lines", "2013 45\n300.5\n", {{2013, 45, 300.5}}},
      {"over blank lines", "2013 45 300\n2013\n\n\n\n46\n\n301\n2014 1 2", {{2013, 45, 300}, {2013, 46, 301}, {2014, 1, 2}}},
      {"extra text ignored", "2013 45 300 4th 5th\n2013 46 301 ! comment\n", {{2013, 45, 300}, {2013, 46, 301}}},
      {"CR line ends", "2013 45 300\r2013 46 301\r\r2014 1 2", {{2013, 45, 300}, {2013, 46, 301}, {2014, 1, 2}}},
      {"CR LF line ends", "2013 45 300\r\n2013 46 301\r\n", {{2013, 45, 300}, {2013, 46, 301}}},
      {"commas", "2013,45,300\n2013 , 46 , 301", {{2013, 45, 300}, {2013, 46, 301}}},
      {"null keeps zero", "2013,,300\n", {{2013, 0, 300}}},
      {"repeat count", "2*2013 300\n3*\n", {{2013, 2013, 300}, {0, 0, 0}}},
      {"slash ends one measurement", "2013 45 /\n2014 2 3\n", {{2013, 45, 0}, {2014, 2, 3}}},
      {"no line end at the end", "2013 45 300", {{2013, 45, 300}}},
  };
  for (const auto& c : cases)
    for (const Split& split : splits)
      EXPECT_EQ(scan(c.text, split).read_all(), c.expected) << c.name << ", " << describe(split);
}

TEST(MeasurementList, MalformedTokenNamesItsLine) {
  std::string text;
  // The 300 good lines, 3600 characters, put the bad token many small windows into the text, so
  // its line number has to be carried across windows and pieces.
  for (int i = 0; i < 300; ++i) text += "2013 45 300\n";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"year day column\n2013 45 300\n", "m.dat, line 1: malformed number: expected a real, found 'year'"},
      {text + "2013\n\n45 x3\n" + text, "m.dat, line 303: malformed number: expected a real, found 'x3'"},
      {text + "2013 45 300\r\r2013 4O 1\n", "m.dat, line 303: malformed number: expected a real, found '4O'"},
  };
  for (const auto& c : cases)
    for (const Split& split : splits) {
      try {
        // The scan itself must throw; no measurement is asked for afterwards.
        scan(c.text, split);
        ADD_FAILURE() << "no failure: " << describe(split);
      } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), c.message) << describe(split);
      }
    }
}

TEST(MeasurementList, LinesWithMoreNumbersThanAMeasurementUses) {
  // What counts is a number left over once the measurement is complete, not how many numbers the
  // line holds: "302 3" counts because 302 completes the measurement begun with "2013 47". A
  // comment without numbers does not count, nor do numbers behind a slash, but the 4 in "flag 4"
  // does.
  const struct {
    const char* text;
    // Line numbers start at 1, so a first of 0 means that no line was counted.
    std::uint64_t lines, first;
    const char* warning;
  } cases[] = {
      {"2013 45 300\n2013 46 301\n", 0, 0, ""},
      {"2013 45 300 ! comment\n2013 45 /  9 9\n", 0, 0, ""},
      {"2013 45 300\n2013 46 301 0.5\n2013 47 302 7\n", 2, 2,
       "m.dat: 2 lines hold more than 3 numbers; only the first 3 of each line are read (first: line 2)"},
      {"2013 45 300 2013 46 301\r2013 47\r302 3", 2, 1,
       "m.dat: 2 lines hold more than 3 numbers; only the first 3 of each line are read (first: line 1)"},
      {"\n\n2013 45 300 flag 4", 1, 3,
       "m.dat: 1 line holds more than 3 numbers; only the first 3 of each line are read (first: line 3)"},
  };
  for (const auto& c : cases)
    for (const Split& split : splits) {
      const MeasurementList list = scan(c.text, split);
      EXPECT_EQ(list.lines_with_more(), c.lines) << c.text << describe(split);
      EXPECT_EQ(list.first_line_with_more(), c.first) << c.text << describe(split);
      EXPECT_EQ(more_numbers_warning(list), c.warning) << c.text << describe(split);
    }
}

// Random lists of every layout the reader takes: however the text is split, the measurements,
// their chunks, the warning and the time range are those of one read through the whole text.
TEST(MeasurementList, SplitsAgreeWithOneWholeRead) {
  // Parts without a trailing blank join with what follows, so "300" before "2*7 " makes "3002*7 ".
  // Some failures therefore come from joined tokens and not only from "x! ".
  const char* parts[] = {"2013 ", "45.5 ", "300", "\n", "\r\n", "\r", " ", ",", ", ", "/", "2*7 ", "3*", "\n\n\n",
                         "  2020.5\t", "-1e3 ", "0.1234-1 ", "NaN ", "9 9 9 9 9 9 9\n"};
  // A fixed seed with plain remainders gives the same lists on every platform; the standard
  // distributions may differ between libraries.
  std::mt19937 random(11);
  int failures = 0;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 400);
    // Now and then a token that is no number: in a read, or ignored after one.
    for (int i = 0; i < length; ++i) text += random() % 500 == 0 ? "x! " : parts[random() % std::size(parts)];
    std::string whole_error;
    MeasurementList whole;
    try {
      // At most 399 parts of at most 14 characters make under 6000 characters, so the reference
      // read holds the whole text in one window.
      whole = scan(text, splits[0]);
    } catch (const IoError& e) {
      whole_error = e.what();
    }
    // After a failed reference read this is the empty list. It is not compared then, because each
    // split must fail as well.
    const std::vector<Measurement> expected = whole.read_all();
    for (const Split& split : splits) {
      MeasurementList list;
      try {
        list = scan(text, split);
      } catch (const IoError& e) {
        // Also catches a split that fails where the reference did not, since whole_error is then
        // empty.
        ASSERT_EQ(e.what(), whole_error) << describe(split) << "\n" << text;
        continue;
      }
      // The opposite case: this split was read although the reference failed.
      ASSERT_EQ(whole_error, "") << describe(split) << "\n" << text;
      ASSERT_TRUE(same(list.read_all(), expected)) << describe(split) << "\n" << text;
      std::uint64_t next = 0;
      for (const ListChunk& c : list.chunks()) {
        // Chunks must follow one another without gap or overlap, each starting at the count of
        // measurements before it.
        ASSERT_EQ(c.first, next);
        next += c.count;
      }
      ASSERT_EQ(next, expected.size());
      ASSERT_EQ(more_numbers_warning(list), more_numbers_warning(whole)) << describe(split);
      // NaN never equals NaN, so whether there is a time at all is compared before the values are.
      ASSERT_EQ(std::isnan(list.first_datetime()), std::isnan(whole.first_datetime()));
      if (!std::isnan(whole.first_datetime())) {
        ASSERT_EQ(list.first_datetime(), whole.first_datetime());
        ASSERT_EQ(list.last_datetime(), whole.last_datetime());
      }
    }
    failures += whole_error.empty() ? 0 : 1;
  }
  // Both outcomes were met often.
  EXPECT_GT(failures, 30);
  EXPECT_LT(failures, 270);
}

TEST(MeasurementList, LongListInChunks) {
  std::string text;
  for (int i = 0; i < 500001; ++i) text += "2013 " + std::to_string(1 + i % 365) + " 300\n";
  // The text is about 6 MB, so windows of 65536 characters cut it roughly a hundred times, and
  // scan uses four threads at this size.
  const MeasurementList list = scan(text, {1 << 16, 5});
  EXPECT_EQ(list.size(), 500001u);
  for (const ListChunk& c : list.chunks()) ASSERT_LE(c.count, list_chunk_size);
  std::vector<Measurement> chunk;
  std::string scratch;
  // The last chunk is read on its own, without the ones before it.
  list.read_chunk(list.chunks().size() - 1, chunk, scratch);
  // 500000 % 365 is 315, so the last line holds day 316.
  EXPECT_EQ(chunk.back(), (Measurement{2013, 1 + 500000 % 365, 300}));
  EXPECT_EQ(list.first_datetime(), 4749.0);  // 2013-01-01
  // The latest time in the list, not that of its last line: day 365 gives 4749 + 364, while the
  // closing day 316 would give 4749 + 315.
  EXPECT_EQ(list.last_datetime(), 4749.0 + 364.0);
}

TEST(MeasurementList, FileReadTwiceAndWatchedForChange) {
  testing::TempDir dir;
  // Lines of many lengths and layouts, so that every window ends elsewhere in a line.
  std::string text;
  std::mt19937 random(3);
  for (int i = 0; i < 3000; ++i) {
    const std::string year = std::to_string(1990 + random() % 40);
    const std::string day = std::to_string(random() % 366) + "." + std::to_string(random() % 1000);
    // Every layout yields exactly one measurement, which the expected size of 3000 relies on. The
    // second spreads it over three lines and leaves a fourth number, 7, for the warning; the third
    // leaves the last value null and ends in a lone CR.
    switch (random() % 4) {
      case 0: text += year + " " + day + " 300\r\n"; break;
      case 1: text += year + "\n\n" + day + ",  250.5 7\n"; break;
      case 2: text += "  " + year + "\t" + day + " 3*\r"; break;
      default: text += year + " " + day + "\n 1e2\n"; break;
    }
  }
  text += "2013 46";  // incomplete: dropped
  testing::write_file(dir / "m.dat", text);
  for (const Split& split : {Split{1000, 3}, Split{64, 1}, Split{8u << 20, 4}}) {
    ListScanOptions options;
    options.window = split.window;
    options.pieces = split.pieces;
    options.time_range = true;
    files::Sha256 digest;
    options.digest = &digest;
    const MeasurementList file = MeasurementList::scan_file(dir / "m.dat", "m.dat", options);
    // The digest is checked below against one pass over the text, so the second scan must not be
    // given the same object.
    options.digest = nullptr;
    const MeasurementList held = MeasurementList::scan_text(text, "m.dat", options);
    EXPECT_EQ(file.size(), 3000u) << describe(split);
    EXPECT_TRUE(same(file.read_all(), held.read_all())) << describe(split);
    // Stops the test on a mismatch, because the loop below indexes both chunk lists by the file's
    // count.
    ASSERT_EQ(file.chunks().size(), held.chunks().size()) << describe(split);
    for (std::size_t c = 0; c < file.chunks().size(); ++c) {
      // Equal offsets and lines show that reading by windows from disk counts positions just as
      // the held text does.
      EXPECT_EQ(file.chunks()[c].offset, held.chunks()[c].offset) << c;
      EXPECT_EQ(file.chunks()[c].line, held.chunks()[c].line) << c;
    }
    EXPECT_EQ(more_numbers_warning(file), more_numbers_warning(held));
    EXPECT_EQ(file.first_datetime(), held.first_datetime());
    EXPECT_EQ(file.last_datetime(), held.last_datetime());
    // The digest covers every byte, including the incomplete measurement that the list drops.
    EXPECT_EQ(digest.hex(), files::sha256_hex(text));
    EXPECT_NO_THROW(file.check_unchanged());
  }
  const MeasurementList list = MeasurementList::scan_file(dir / "m.dat", "m.dat");
  // The five added characters would complete the dropped "2013 46", so the file no longer matches
  // the list scanned from it.
  testing::write_file(dir / "m.dat", text + " 300\n");
  try {
    list.check_unchanged();
    ADD_FAILURE() << "no failure";
  } catch (const IoError& e) {
    EXPECT_STREQ(e.what(), "m.dat: changed while the run was reading it");
  }
}

TEST(MeasurementList, PipeHeldWhole) {
  testing::TempDir dir;
  const std::filesystem::path fifo = dir / "m.dat";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "2013 " + std::to_string(1 + i % 365) + " 300\n";
  // Opening a FIFO blocks until its other end is opened too, so writing and scanning on one thread
  // would hang.
  std::thread writer([&] { testing::write_file(fifo, text); });
  ListScanOptions options;
  options.window = 4096;
  const MeasurementList list = MeasurementList::scan_file(fifo, "m.dat", options);
  writer.join();
  // The pipe is drained by now and cannot be read again, so these values must come from text kept
  // in memory.
  EXPECT_TRUE(same(list.read_all(), MeasurementList::scan_text(text, "m.dat").read_all()));
  EXPECT_NO_THROW(list.check_unchanged());
}

TEST(Sha256, InParts) {
  // FIPS 180-4 examples: "abc", and the two-block message.
  EXPECT_EQ(files::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string two = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The message has 56 characters, so steps of 7 reach both 0 and 56, where one of the two updates
  // is empty. With its padding it no longer fits one block of 64 bytes.
  for (std::size_t cut = 0; cut <= two.size(); cut += 7) {
    files::Sha256 sha;
    sha.update(two.substr(0, cut));
    sha.update(two.substr(cut));
    EXPECT_EQ(sha.hex(), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1") << cut;
  }
}

}  // namespace
}  // namespace o3avk::input
