#pragma once
// Comparisons of parts of the correlative files merged into the comparison of them all: a batch
// scheduler's array job (a part a task, then o3avk-compare --merge), or the Python module's
// groups of files on a cluster's workers.
//
// The parts are taken in the order of their files: the first part's files before the second's,
// as one run over them all would meet them. With --pick nearest a record paired in two parts
// keeps the earlier part's sample but where the later one's is strictly nearer, or as near and
// strictly nearer in time, as one run's collocation keeps it, so that the pairs and columns are
// one run's, bit for bit; with --pick mean the parts' sums and counts are added, which gives one
// run's means to a few units of the last digit (the sums are added in another order).

#include <string>
#include <string_view>
#include <vector>

#include "compare/comparison_output.hpp"

namespace o3avk::compare {

// A comparison's product read back as o3avk-compare held it: rows, station, criteria, filter and
// counts (not its warnings, which a product does not keep). An IoError naming `shown` for a file
// that is not a comparison's product, or one without what a merge needs.
Comparison read_comparison(const std::string& path, const std::string& shown);

// `parts` (named `shown` in messages) merged, in this order. An IoError names a part whose
// station, criteria or filter differ from the first's, or that holds a correlative file an
// earlier part holds too.
Comparison merge_comparisons(const std::vector<Comparison>& parts, const std::vector<std::string>& shown);

// A comparison as bytes and back, bit for bit, warnings and all (for the Python module's workers).
std::string comparison_bytes(const Comparison& c);
Comparison comparison_of(std::string_view bytes);

}  // namespace o3avk::compare
