#include "output/commit_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <random>
#include <set>

#include "files/errors.hpp"
#include "files/system_calls.hpp"
#include "output/folder_lock.hpp"
#include "output/output_name.hpp"
#include "output/pending_file.hpp"
#include "textio/whole_token.hpp"

namespace o3avk::output {

namespace {

constexpr std::string_view first_line = "o3avk commit 1";
constexpr std::string_view comparison_first_line = "o3avk-compare commit 1";
constexpr std::string_view geoms_first_line = "o3avk-geoms commit 1";
constexpr std::size_t largest_record = 1 << 20;  // far beyond what three outputs' names take

bool plain(unsigned char c) { return c > ' ' && c <= '~' && c != '%' && c != '-'; }

std::string escaped(const std::string& name) {
  if (name.empty()) return "-";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : name) {
    if (plain(c)) {
      text += static_cast<char>(c);
    } else {
      text += '%';
      text += hex[c >> 4];
      text += hex[c & 15];
    }
  }
  return text;
}

std::optional<std::string> unescaped(std::string_view field) {
  if (field == "-") return std::string();
  std::string name;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(field[i]);
    if (plain(c)) {
      name += static_cast<char>(c);
      continue;
    }
    unsigned value = 0;
    if (c != '%' || i + 2 >= field.size()) return std::nullopt;
    if (!textio::whole_token(field.substr(i + 1, 2), value, 16)) return std::nullopt;
    name += static_cast<char>(value);
    i += 2;
  }
  return name;
}

// A new file as "INODE:SIZE", an earlier one as "INODE:SIZE:MODIFIED".
std::string mark_text(const FileMark& mark, bool new_file) {
  if (!mark.present) return "-";
  std::string text = std::to_string(mark.inode) + ':' + std::to_string(mark.size);
  if (!new_file) text += ':' + std::to_string(mark.modified);
  return text;
}

std::optional<FileMark> parse_mark(std::string_view field, bool new_file) {
  if (field == "-") return FileMark{};
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t colon = field.find(':', start);
    parts.push_back(field.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  FileMark mark{true, 0, 0, 0, true};
  if (new_file && parts.size() != 2) return std::nullopt;
  if (!new_file && parts.size() != 1 && parts.size() != 3) return std::nullopt;
  if (!textio::whole_token(parts[0], mark.inode)) return std::nullopt;
  if (parts.size() > 1 && !textio::whole_token(parts[1], mark.size)) return std::nullopt;
  if (parts.size() > 2 && !textio::whole_token(parts[2], mark.modified)) return std::nullopt;
  mark.detailed = parts.size() > 1;
  return mark;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t space = line.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// Whether `name` is empty or a temporary's name for the output `final_name`, in its folder: a
// record never moves or removes any other file.
bool beside(const std::string& name, const std::string& final_name) {
  if (name.empty()) return true;
  const std::filesystem::path path(name), output(final_name);
  return path.parent_path() == output.parent_path() &&
         is_temporary_name(path.filename().string(), output.filename().string());
}

}  // namespace

FileMark mark_of(const struct stat& st) {
  return {true, static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
          static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
          true};
}

FileMark mark_at(int dir_fd, const std::string& name) {
  struct stat st {};
  if (name.empty() || ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return mark_of(st);
}

FileMark mark_of_open(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return mark_of(st);
}

std::string journal_text(const std::vector<JournalEntry>& entries, RecordKind kind) {
  const std::string_view head = kind == RecordKind::run          ? first_line
                                : kind == RecordKind::comparison ? comparison_first_line
                                                                 : geoms_first_line;
  std::string text = std::string(head) + "\n";
  for (const JournalEntry& e : entries)
    text += (e.table ? "table " : "output ") + escaped(e.final_name) + " " + escaped(e.temporary) + " " +
            escaped(e.aside) + " " + mark_text(e.new_file, true) + " " + mark_text(e.earlier, false) + "\n";
  return text + "end\n";
}

std::optional<std::vector<JournalEntry>> parse_journal(std::string_view text, RecordKind* kind) {
  std::vector<JournalEntry> entries;
  RecordKind found = RecordKind::run;
  if (text.substr(0, first_line.size() + 1) == std::string(first_line) + "\n") {
    text.remove_prefix(first_line.size() + 1);
  } else if (text.substr(0, comparison_first_line.size() + 1) == std::string(comparison_first_line) + "\n") {
    text.remove_prefix(comparison_first_line.size() + 1);
    found = RecordKind::comparison;
  } else if (text.substr(0, geoms_first_line.size() + 1) == std::string(geoms_first_line) + "\n") {
    text.remove_prefix(geoms_first_line.size() + 1);
    found = RecordKind::geoms;
  } else {
    return std::nullopt;
  }
  if (kind != nullptr) *kind = found;
  for (;;) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (line == "end") return text.empty() ? std::optional(entries) : std::nullopt;
    const std::vector<std::string_view> f = fields_of(line);
    const bool table = found == RecordKind::comparison && !f.empty() && f[0] == "table";
    if (f.size() != 6 || (f[0] != "output" && !table)) return std::nullopt;
    const auto final_name = unescaped(f[1]);
    const auto temporary = unescaped(f[2]);
    const auto aside = unescaped(f[3]);
    const auto new_file = parse_mark(f[4], true);
    const auto earlier = parse_mark(f[5], false);
    if (!final_name || final_name->empty() || !temporary || !aside || !new_file || !earlier) return std::nullopt;
    if (!beside(*temporary, *final_name) || !beside(*aside, *final_name)) return std::nullopt;
    entries.push_back({*final_name, *temporary, *aside, *new_file, *earlier, table});
  }
}

namespace {

[[noreturn]] void fail(const std::string& name, const char* what, int error) { files::fail_output(name, what, error); }

// The folders of the outputs that are not the station folder itself, as names relative to it.
std::set<std::string> other_folders(const std::vector<JournalEntry>& entries) {
  std::set<std::string> folders;
  for (const JournalEntry& e : entries) {
    const std::filesystem::path parent = std::filesystem::path(e.final_name).parent_path();
    if (!parent.empty()) folders.insert(parent.string());
  }
  return folders;
}

// Syncs the station folder and every other folder of the outputs, so that the names they hold
// now outlast a power loss before the record goes.
void sync_folders(int dir_fd, const std::vector<JournalEntry>& entries) {
  ::fsync(dir_fd);
  for (const std::string& folder : other_folders(entries)) {
    const int fd = ::openat(dir_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);
    ::close(fd);
  }
}

bool is(const FileMark& found, const FileMark& recorded) {
  return found.present && recorded.present && found.inode == recorded.inode;
}
bool whole(const FileMark& found, const FileMark& recorded) {
  return is(found, recorded) && found.size == recorded.size;
}

}  // namespace

void write_journal(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries,
                   RecordKind kind) {
  const std::string shown = files::shown_name(dir, journal_name);
  const std::string text = journal_text(entries, kind);
  const std::string temporary = temporary_name(journal_name, std::random_device{}()).string();
  const int fd = ::openat(dir_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) fail(shown, "cannot be created", errno);
  int error = 0;
  try {
    files::write_all(fd, text, shown);
  } catch (const IoError& e) {
    error = e.error_number() != 0 ? e.error_number() : EIO;
  }
  if (error == 0 && ::fdatasync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::renameat(dir_fd, temporary.c_str(), dir_fd, journal_name) != 0) error = errno;
  if (error != 0) {
    ::unlinkat(dir_fd, temporary.c_str(), 0);
    fail(shown, "cannot be written", error);
  }
  ::fsync(dir_fd);
}

void remove_journal(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries) {
  sync_folders(dir_fd, entries);
  if (::unlinkat(dir_fd, journal_name, 0) != 0 && errno != ENOENT)
    fail(files::shown_name(dir, journal_name), "cannot be removed", errno);
}

namespace {

// The record in the open folder `dir_fd`, or nothing where there is none. A link, a record that
// another user's run left, or a file under its name that is no record is an OutputError naming
// it (`shown`), and stays as it is.
std::optional<std::vector<JournalEntry>> read_record(int dir_fd, const std::string& shown, RecordKind& kind) {
  const int fd = ::openat(dir_fd, journal_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP)
      throw OutputError(shown + ": is a link, not the record of a commit of o3avk's; it stays as it is");
    fail(shown, "cannot be read", errno);
  }
  struct stat st {};
  std::string text;
  // The record moves and removes the files it names: only one this user's runs wrote is
  // followed, never one that another user put into a folder both may write to.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) {
    ::close(fd);
    throw OutputError(shown + ": is a record of a commit that another user's run left (owner " +
                      std::to_string(st.st_uid) +
                      "); it stays as it is, and no run of this user writes outputs here until its owner runs here or "
                      "moves it away");
  }
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= largest_record) {
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    const std::size_t got = files::read_at(fd, text.data(), text.size(), 0, shown);
    text.resize(got);
  }
  ::close(fd);
  std::optional<std::vector<JournalEntry>> record = parse_journal(text, &kind);
  if (!record)
    throw OutputError(shown +
                      ": is not the record of a commit of o3avk's (its first line \"o3avk commit 1\", its last "
                      "\"end\"); it stays as it is, and no run writes outputs here until it is moved away");
  return record;
}

// What concluding a commit did: each output left as it stands, and why.
struct Conclusion {
  std::vector<std::string> left;  // one note for each output left as it stands; empty for one completed
};

// Completes the commit of `entries`, forward only: each new file the record names that is still
// under its temporary, as the run wrote it, takes its final name where the final name holds the
// earlier file or nothing; an output the commit removes goes where its name holds the earlier
// file. A name that holds the new file already stays as it is, whatever was done to it since
// (an append, an editor): a record never reverts or removes an output of its own commit. A name
// that holds a file of neither run is never replaced.
Conclusion conclude(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries) {
  Conclusion c;
  c.left.assign(entries.size(), "");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    const std::string shown = files::shown_name(dir, e.final_name);
    const FileMark at_final = mark_at(dir_fd, e.final_name);
    if (e.new_file.present && is(at_final, e.new_file)) continue;  // in place
    const bool earlier_or_nothing = !at_final.present || is(at_final, e.earlier);
    if (!earlier_or_nothing) {
      c.left[i] = "a file of neither run";
      continue;
    }
    // The earlier file, edited since the run recorded it: the edit is the user's, never undone.
    if (at_final.present && e.earlier.detailed &&
        (at_final.size != e.earlier.size || at_final.modified != e.earlier.modified)) {
      c.left[i] = "changed since the run began its commit";
      continue;
    }
    if (!e.new_file.present) {
      if (at_final.present && ::unlinkat(dir_fd, e.final_name.c_str(), 0) != 0 && errno != ENOENT)
        fail(shown, "cannot be removed", errno);
      continue;
    }
    const FileMark at_temporary = mark_at(dir_fd, e.temporary);
    if (!is(at_temporary, e.new_file)) {
      c.left[i] = "the run's new file is gone";
    } else if (!whole(at_temporary, e.new_file)) {
      c.left[i] = "the run's new file is not as the run wrote it";
    } else if (::renameat(dir_fd, e.temporary.c_str(), dir_fd, e.final_name.c_str()) != 0) {
      fail(shown, "cannot be replaced", errno);
    }
  }
  return c;
}

// Removes what the commit set aside, left under the temporaries' and aside names: the earlier
// files the completed outputs replaced. An output left as it stands keeps them.
void remove_set_aside(int dir_fd, const std::vector<JournalEntry>& entries, const Conclusion& c) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!c.left[i].empty()) continue;
    for (const std::string& name : {entries[i].temporary, entries[i].aside}) {
      const FileMark found = mark_at(dir_fd, name);
      if (is(found, entries[i].new_file) || is(found, entries[i].earlier)) ::unlinkat(dir_fd, name.c_str(), 0);
    }
  }
}

// The line that says what was done.
std::string conclusion_line(const std::filesystem::path& dir, const std::vector<JournalEntry>& entries,
                            const Conclusion& c) {
  std::string names;
  for (const JournalEntry& e : entries) names += (names.empty() ? "" : ", ") + files::shown_text(e.final_name);
  std::string line = "o3avk: " + files::shown_token(dir.string()) +
                     ": completed the unfinished commit of a run that ended during it (" + names + ")";
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!c.left[i].empty())
      line += "; " + files::shown_text(entries[i].final_name) + " left as it stands, " + c.left[i];
  return line;
}

// Whether `name` is a text output of a run: by its bare name, in the station folder.
bool text_output(const std::string& name) { return name == "o3_avk_output.dat" || name == "o3_prof_output.dat"; }

// The outputs a record names must be those a run of its kind writes: a run of the tool its two
// text outputs, by their bare names, and at most one product; o3avk-compare at most one product
// and one table; o3avk-geoms one GEOMS file. A product's name must pass the checks a run's
// --netcdf or -o gets (a regular file or nothing, no link into the system's folders, a netCDF
// file or an empty one), a table's those of --csv, a GEOMS file's those of o3avk-geoms' -o (an
// HDF5 or HDF4 file). Anything else is refused, naming it, before anything is moved.
void check_record_names(int dir_fd, const std::string& shown, RecordKind kind,
                        const std::vector<JournalEntry>& entries) {
  auto refuse = [&](const std::string& name, const std::string& why) {
    throw OutputError(shown + ": names " + files::shown_text(name) + ", " + why +
                      "; it stays as it is, and no run writes outputs here until it is moved away");
  };
  // The checks of `name` as an output of `content`; a GEOMS file is of either HDF format.
  auto check = [&](const std::string& name, Content content) {
    if (kind != RecordKind::geoms) return check_output_name(dir_fd, name.c_str(), files::shown_text(name), content);
    try {
      check_output_name(dir_fd, name.c_str(), files::shown_text(name), Content::hdf5);
    } catch (const IoError&) {
      check_output_name(dir_fd, name.c_str(), files::shown_text(name), Content::hdf4);
    }
  };
  std::set<std::string> seen;
  std::size_t products = 0, tables = 0;
  for (const JournalEntry& e : entries) {
    if (!seen.insert(e.final_name).second) refuse(e.final_name, "twice");
    if (kind == RecordKind::run && text_output(e.final_name)) continue;
    const Content content = e.table ? Content::table : Content::netcdf;
    if (++(e.table ? tables : products) > 1) refuse(e.final_name, "an output more than a run writes");
    try {
      check_output_kind(dir_fd, e.final_name.c_str(), files::shown_text(e.final_name));
      check(e.final_name, content);
      // And what would take its name must be what such a run writes.
      if (e.new_file.present) check(e.temporary, content);
    } catch (const IoError& failure) {
      refuse(e.final_name, std::string("which no run writes there (") + failure.what() + ")");
    }
  }
  if (kind == RecordKind::run && (seen.count(avk_output_name) == 0 || seen.count(prof_output_name) == 0))
    throw OutputError(shown +
                      ": does not name both text outputs, as a run's record does; it stays as it is, and no "
                      "run writes outputs here until it is moved away");
}

}  // namespace

void conclude_unfinished_commit(int dir_fd, const std::filesystem::path& dir) {
  const std::string shown = files::shown_name(dir, journal_name);
  RecordKind kind = RecordKind::run;
  const std::optional<std::vector<JournalEntry>> record = read_record(dir_fd, shown, kind);
  if (!record) return;
  check_record_names(dir_fd, shown, kind, *record);
  const Conclusion c = conclude(dir_fd, dir, *record);
  remove_set_aside(dir_fd, *record, c);
  remove_journal(dir_fd, dir, *record);
  std::cerr << conclusion_line(dir, *record, c) << std::endl;
}

void conclude_unfinished_commit(const std::filesystem::path& dir, double wait_seconds) {
  // A record stands only while a commit is under way or after a run ended in one: where there
  // is none, the lock is not waited for.
  struct stat st {};
  if (::fstatat(AT_FDCWD, (dir / journal_name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the run says what is wrong with the folder
  const LockedFolder locked(fd, files::shown_token(dir.string()), wait_seconds);
  conclude_unfinished_commit(locked.fd(), dir);
}

void recover_folder(const std::filesystem::path& dir, const std::filesystem::path& product, double wait_seconds) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail(files::shown_token(dir.string()), "cannot be opened", errno);
  const LockedFolder locked(fd, files::shown_token(dir.string()), wait_seconds);
  conclude_unfinished_commit(locked.fd(), dir);
  remove_stale_temporaries(locked.fd(), {avk_output_name, prof_output_name, journal_name});
  if (product.empty()) return;
  const std::filesystem::path path = dir / product;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int product_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (product_fd < 0) fail(files::shown_name(dir, product.string()), "cannot be opened", errno);
  remove_stale_temporaries(product_fd, {path.filename().string()});
  ::close(product_fd);
}

}  // namespace o3avk::output
