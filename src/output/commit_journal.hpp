#pragma once
// The record of a commit in progress: ".o3avk-commit" in the station folder (for o3avk-compare, in
// the folder of its first output; for o3avk-geoms, in its file's), naming for each output its final
// name, the temporary that holds its new file, the name its earlier file takes where names cannot
// be exchanged, and the two files by inode (the new one by its size too). It is written whole
// (under a temporary of its own, synced, then renamed, and the folder synced) once every new file
// is complete and on disk, before the first final name changes, and removed once the last one has,
// the folders synced first. A run or a process that opens the folder and finds it concludes the
// commit that a run ended in (SIGKILL, a power loss) before anything else, under the folder's lock.
// The rule: forward only, and only over the record's own files. Each new file still under its
// temporary, as the run wrote it, takes its final name where that name holds the earlier file or
// nothing; a name that holds the new file already is never touched again, whatever was done to it
// since, and one that holds a file of neither run is never replaced; then the earlier files the
// commit set aside go, and the record. Nothing is ever rolled back, and nothing is renamed or
// removed but the temporaries and aside names the record holds, checked by their form and their
// inode, and the outputs a run of the record's kind writes (checked as the run checks them).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace o3avk::output {

inline constexpr const char* journal_name = ".o3avk-commit";

// Whose commit a record describes: a run of the tool's (its two text outputs by their bare names,
// and its product), o3avk-compare's (its product and its table) or o3avk-geoms' (its GEOMS file).
enum class RecordKind { run, comparison, geoms };

// A file as the record knows it: by inode number, and for a new file by its size as well (the
// device is left out: a network file system numbers its devices anew at each mount); an earlier
// file by its size and its time of modification too, which an edit in place changes and a
// rename does not (a record of release 1.2 holds its inode alone: `detailed` false).
struct FileMark {
  bool present = false;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // ns since 1970
  bool detailed = true;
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
  bool table = false;     // o3avk-compare's table; otherwise a text output or a product
};

// The record as text: "o3avk commit 1" (o3avk-compare's: "o3avk-compare commit 1", o3avk-geoms':
// "o3avk-geoms commit 1"), a line "output FINAL TEMPORARY ASIDE NEW EARLIER" for each output
// ("table ..." for o3avk-compare's table), "end". A name's bytes outside '!' ... '~', and '%' and
// '-', are written %XX; "-" is an empty name or an absent file; a new file is "INODE:SIZE", an
// earlier one "INODE:SIZE:MODIFIED" (or "INODE", as release 1.2 wrote it).
std::string journal_text(const std::vector<JournalEntry>& entries, RecordKind kind = RecordKind::run);
// The entries of a record, and its kind, or nothing where the text is not one, whole.
std::optional<std::vector<JournalEntry>> parse_journal(std::string_view text, RecordKind* kind = nullptr);

// Writes the record into the open folder `dir_fd` (`dir` as messages show it), whole, synced.
// An OutputError names it where it cannot be written; nothing is left then.
void write_journal(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries,
                   RecordKind kind = RecordKind::run);
// Removes the record, once the folders it names have been synced. A record that cannot be
// removed is an OutputError naming it: it would be concluded again by every later run.
void remove_journal(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries);

// Where the open, locked folder `dir_fd` holds a record, concludes the commit it describes and
// says so on standard error in one line. A file under the name that is not a record, or a record
// that names anything but the outputs of a run of its kind, is an OutputError naming it, and
// stays as it is, nothing moved.
void conclude_unfinished_commit(int dir_fd, const std::filesystem::path& dir);
// The same for a folder by its path, taking its lock (waiting at most `wait_seconds`; negative:
// without end) only where a record stands in it, and giving it back: what a run does before it
// reads its settings, and what the Python module does when it opens a folder.
void conclude_unfinished_commit(const std::filesystem::path& dir, double wait_seconds);

// What `o3avk --recover` does: under the folder's lock (waited for at most `wait_seconds`;
// negative: without end), concludes a commit that a run ended in there, if any, and removes the
// temporaries that runs killed outright left for the text outputs and the record, and, given the
// product's name (relative to `dir`), for the product beside it. An OutputError names what
// cannot be done.
void recover_folder(const std::filesystem::path& dir, const std::filesystem::path& product, double wait_seconds);

}  // namespace o3avk::output
