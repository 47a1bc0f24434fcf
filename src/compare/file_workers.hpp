#pragma once
// The correlative files read and brought to the layers in worker processes: HARP's library keeps
// its state for the whole process and has no threads, so that processes, not threads, share the
// work. Each worker reads a run of consecutive files at a time, and the caller takes every file's
// outcome in the files' order, as one process reading them one after the other gives it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/correlative.hpp"
#include "compare/harp_import.hpp"

namespace o3avk::compare {

// What the comparison learns of one correlative file.
struct FileOutcome {
  HarpMetadata metadata;  // known false where HARP cannot tell, or the file cannot be told of
  bool outside = false;   // wholly outside the station's period, so not read
  CorrelativeRead read;   // its samples, or why it cannot be read or brought to the layers
};

// How the files are read: the filter, and the station's period widened by the time criterion
// (days since 2000-01-01), outside which a file is not read.
struct ReadSettings {
  std::string filter;
  double first = 0.0, last = 0.0;
};

// The outcomes of `paths` (shown as `shown`), in order, read in this process.
std::vector<FileOutcome> read_outcomes(const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                                       const ReadSettings& settings);

// Every file's outcome handed to `take` in the files' order, read by up to `workers` processes
// forked from this one (none where one is asked for, or the files are too few to share, or none
// can be started: then this process reads them). Memory is bounded by the outcomes of a few runs
// of files per worker, whatever the number of files. A worker that ends without its outcomes is an
// IoError naming the first file of its run; `take` may throw, which ends the workers.
void read_in_order(const std::vector<std::string>& paths, const std::vector<std::string>& shown,
                   const ReadSettings& settings, unsigned workers,
                   const std::function<void(std::size_t, FileOutcome&)>& take);

// Outcomes as bytes and back, bit for bit, for the pipes between the processes.
std::string outcome_bytes(const std::vector<FileOutcome>& outcomes);
std::vector<FileOutcome> outcomes_of(std::string_view bytes);

}  // namespace o3avk::compare
