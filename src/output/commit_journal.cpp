#include "output/commit_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <iostream>
#include <random>
#include <set>

#include "files/errors.hpp"
#include "files/system_calls.hpp"
#include "output/folder_lock.hpp"
#include "output/pending_file.hpp"

namespace o3avk::output {

namespace {

constexpr std::string_view first_line = "o3avk commit 1";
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
    const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
    if (error != std::errc() || end != field.data() + i + 3) return std::nullopt;
    name += static_cast<char>(value);
    i += 2;
  }
  return name;
}

std::string mark_text(const FileMark& mark, bool with_size) {
  if (!mark.present) return "-";
  std::string text = std::to_string(mark.inode);
  if (with_size) {
    text += ':';
    text += std::to_string(mark.size);
  }
  return text;
}

bool read_number(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::optional<FileMark> parse_mark(std::string_view field, bool with_size) {
  if (field == "-") return FileMark{};
  FileMark mark{true, 0, 0};
  const std::size_t colon = field.find(':');
  if (with_size != (colon != std::string_view::npos)) return std::nullopt;
  if (!read_number(field.substr(0, colon), mark.inode)) return std::nullopt;
  if (with_size && !read_number(field.substr(colon + 1), mark.size)) return std::nullopt;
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
  return {true, static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size)};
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

std::string journal_text(const std::vector<JournalEntry>& entries) {
  std::string text = std::string(first_line) + "\n";
  for (const JournalEntry& e : entries)
    text += "output " + escaped(e.final_name) + " " + escaped(e.temporary) + " " + escaped(e.aside) + " " +
            mark_text(e.new_file, true) + " " + mark_text(e.earlier, false) + "\n";
  return text + "end\n";
}

std::optional<std::vector<JournalEntry>> parse_journal(std::string_view text) {
  std::vector<JournalEntry> entries;
  if (text.substr(0, first_line.size() + 1) != std::string(first_line) + "\n") return std::nullopt;
  text.remove_prefix(first_line.size() + 1);
  for (;;) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) return std::nullopt;
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    if (line == "end") return text.empty() ? std::optional(entries) : std::nullopt;
    const std::vector<std::string_view> f = fields_of(line);
    if (f.size() != 6 || f[0] != "output") return std::nullopt;
    const auto final_name = unescaped(f[1]);
    const auto temporary = unescaped(f[2]);
    const auto aside = unescaped(f[3]);
    const auto new_file = parse_mark(f[4], true);
    const auto earlier = parse_mark(f[5], false);
    if (!final_name || final_name->empty() || !temporary || !aside || !new_file || !earlier) return std::nullopt;
    if (!beside(*temporary, *final_name) || !beside(*aside, *final_name)) return std::nullopt;
    entries.push_back({*final_name, *temporary, *aside, *new_file, *earlier});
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

enum class Holds { nothing, new_file, earlier, other };

Holds held_under(const FileMark& found, const JournalEntry& e) {
  if (!found.present) return Holds::nothing;
  if (is(found, e.new_file)) return Holds::new_file;
  if (is(found, e.earlier)) return Holds::earlier;
  return Holds::other;
}

}  // namespace

void write_journal(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries) {
  const std::string shown = files::shown_name(dir, journal_name);
  const std::string text = journal_text(entries);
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

void remove_journal(int dir_fd, const std::vector<JournalEntry>& entries) {
  sync_folders(dir_fd, entries);
  ::unlinkat(dir_fd, journal_name, 0);
}

namespace {

// The record in the open folder `dir_fd`, or nothing where there is none. A link, a record that
// another user's run left, or a file under its name that is no record is an OutputError naming
// it (`shown`), and stays as it is.
std::optional<std::vector<JournalEntry>> read_record(int dir_fd, const std::string& shown) {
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
  std::optional<std::vector<JournalEntry>> record = parse_journal(text);
  if (!record)
    throw OutputError(shown +
                      ": is not the record of a commit of o3avk's (its first line \"o3avk commit 1\", its last "
                      "\"end\"); it stays as it is, and no run writes outputs here until it is moved away");
  return record;
}

// What concluding a commit did: completed it or rolled it back, the first output whose new file
// was not whole (rolled back), the first whose earlier file was gone, and the outputs whose name
// a file of neither run holds, left as they stand.
struct Conclusion {
  bool forward = true;
  std::string missing, lost;
  std::vector<bool> left;
};

// Completes the commit of `entries` where every new file is there whole, under either of its
// names, and rolls it back otherwise.
Conclusion conclude(int dir_fd, const std::filesystem::path& dir, const std::vector<JournalEntry>& entries) {
  Conclusion c;
  c.left.assign(entries.size(), false);
  for (const JournalEntry& e : entries)
    if (e.new_file.present && !whole(mark_at(dir_fd, e.final_name), e.new_file) &&
        !whole(mark_at(dir_fd, e.temporary), e.new_file)) {
      c.forward = false;
      if (c.missing.empty()) c.missing = e.final_name;
    }
  auto rename_to_final = [&](const std::string& from, const JournalEntry& e) {
    if (::renameat(dir_fd, from.c_str(), dir_fd, e.final_name.c_str()) != 0)
      fail(files::shown_name(dir, e.final_name), "cannot be replaced", errno);
  };
  auto remove_final = [&](const JournalEntry& e) {
    if (::unlinkat(dir_fd, e.final_name.c_str(), 0) != 0 && errno != ENOENT)
      fail(files::shown_name(dir, e.final_name), "cannot be removed", errno);
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const JournalEntry& e = entries[i];
    const Holds holds = held_under(mark_at(dir_fd, e.final_name), e);
    // A file that neither run wrote has taken the name since: it is never replaced.
    if (holds == Holds::other) {
      c.left[i] = true;
    } else if (c.forward) {
      if (!e.new_file.present && holds == Holds::earlier)
        remove_final(e);
      else if (e.new_file.present && holds != Holds::new_file)
        rename_to_final(e.temporary, e);
    } else if (holds != Holds::earlier) {
      if (!e.earlier.present) {
        if (holds == Holds::new_file) remove_final(e);
      } else if (is(mark_at(dir_fd, e.temporary), e.earlier)) {
        rename_to_final(e.temporary, e);
      } else if (is(mark_at(dir_fd, e.aside), e.earlier)) {
        rename_to_final(e.aside, e);
      } else if (c.lost.empty()) {
        c.lost = e.final_name;
      }
    }
  }
  return c;
}

// Removes what the commit set aside, left under the temporaries' names.
void remove_set_aside(int dir_fd, const std::vector<JournalEntry>& entries, const Conclusion& c) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (c.left[i]) continue;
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
  std::string line = "o3avk: " + files::shown_token(dir.string()) + ": " + (c.forward ? "completed" : "rolled back") +
                     " the unfinished commit of a run that ended during it (" + names + ")";
  if (!c.forward) line += ": its new " + files::shown_text(c.missing) + " was not there whole";
  if (!c.lost.empty()) line += "; the earlier " + files::shown_text(c.lost) + " was gone";
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (c.left[i])
      line += "; " + files::shown_text(entries[i].final_name) + " left as it stands, a file of neither run";
  return line;
}

}  // namespace

void conclude_unfinished_commit(int dir_fd, const std::filesystem::path& dir) {
  const std::optional<std::vector<JournalEntry>> record = read_record(dir_fd, files::shown_name(dir, journal_name));
  if (!record) return;
  const Conclusion c = conclude(dir_fd, dir, *record);
  remove_journal(dir_fd, *record);
  remove_set_aside(dir_fd, *record, c);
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

}  // namespace o3avk::output
