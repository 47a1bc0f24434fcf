#pragma once
// The record of a commit in progress: ".o3avk-commit" in the station folder, naming for each
// output its final name, the temporary that holds its new file, the name its earlier file takes
// where names cannot be exchanged, and the two files by inode (the new one by its size too).
// It is written whole (under a temporary of its own, synced, then renamed, and the folder
// synced) before the first final name changes, and removed once the last one has, the folders
// synced first. A run or a process that opens the folder and finds it concludes the commit that
// a run ended in (SIGKILL, a power loss) before anything else, under the folder's lock, so that
// the outputs are all the earlier ones or all the new ones again. The rule: where every new file
// the record names is still there whole (under its final name or its temporary), the commit is
// completed, as the run would have completed it; otherwise it is rolled back, each earlier file
// given its name again. Either way, the files the commit set aside go, then the record.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace o3avk::output {

inline constexpr const char* journal_name = ".o3avk-commit";

// A file as the record knows it: by inode number, and for a new file by its size as well (the
// device is left out: a network file system numbers its devices anew at each mount).
struct FileMark {
  bool present = false;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
};

// The file under `name` (relative to the folder `dir_fd`, or AT_FDCWD; a link itself, not what
// it names), or the open file `fd`; absent where there is none.
FileMark mark_at(int dir_fd, const std::string& name);
FileMark mark_of_open(int fd);

// One output of a commit. Names are relative to the station folder, or absolute.
struct JournalEntry {
  std::string final_name;
  std::string temporary;  // where the new file is, before the commit; empty for an output removed
  std::string aside;      // where the earlier file goes where the names are not exchanged
  FileMark new_file;      // absent: the commit removes the output
  FileMark earlier;       // absent: there is no earlier file
};

// The record as text: "o3avk commit 1", a line "output FINAL TEMPORARY ASIDE NEW EARLIER" for
// each output, "end". A name's bytes outside '!' ... '~', and '%' and '-', are written %XX; "-"
// is an empty name or an absent file; a new file is "INODE:SIZE", an earlier one "INODE".
std::string journal_text(const std::vector<JournalEntry>& entries);
// The entries of a record, or nothing where the text is not one, whole.
std::optional<std::vector<JournalEntry>> parse_journal(std::string_view text);

// Writes the record into the open folder `dir_fd` (`dir` as messages show it), whole, synced.
// An OutputError names it where it cannot be written; nothing is left then.
void write_journal(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries);
// Removes the record, once the folders it names have been synced.
void remove_journal(int dir_fd, const std::vector<JournalEntry>& entries);

// Where the open, locked folder `dir_fd` holds a record, concludes the commit it describes and
// says so on standard error in one line. A file under the name that is not a record is an
// OutputError naming it, and stays as it is.
void conclude_unfinished_commit(int dir_fd, const std::filesystem::path& dir);
// The same for a folder by its path, taking its lock (waiting at most `wait_seconds`; negative:
// without end) only where a record stands in it, and giving it back: what a run does before it
// reads its settings, and what the Python module does when it opens a folder.
void conclude_unfinished_commit(const std::filesystem::path& dir, double wait_seconds);

}  // namespace o3avk::output
