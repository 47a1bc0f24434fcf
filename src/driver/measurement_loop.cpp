#include "driver/measurement_loop.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace o3avk::driver {

namespace {

constexpr std::size_t chunk_size = 256;

// A chunk's progress echo, handed to the thread that prints it in list order.
struct EchoSlot {
  std::size_t index = 0;
  bool ready = false;
  std::string text;
};

}  // namespace

void measurement_loop(const std::vector<Measurement>& measurements, const EvaluateFn& evaluate, bool echo,
                      unsigned workers, PendingFile& avk_file, PendingFile& prof_file, std::ostream& out) {
  // Every record has the same length, so each chunk's place in the files is known in advance:
  // workers write their chunks there themselves, and the files hold the records in list order
  // whatever order the chunks finish in.
  const std::size_t avk_start = avk_file.size();
  const std::size_t prof_start = prof_file.size();
  const std::size_t n_chunks = (measurements.size() + chunk_size - 1) / chunk_size;
  workers = static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), std::max<std::size_t>(n_chunks, 1)));

  // With the echo on, at most `window` chunks run ahead of the one being printed.
  const std::size_t window = 2 * static_cast<std::size_t>(workers);
  std::vector<EchoSlot> echo_slots(echo ? window : 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_chunk = 0;
  std::size_t printed = 0;
  bool stop = false;
  std::exception_ptr failure;

  auto fill_and_write = [&](std::size_t index, std::string& avk, std::string& prof, std::string& echo_text) {
    const std::size_t first = index * chunk_size;
    const std::size_t count = std::min(chunk_size, measurements.size() - first);
    avk.resize(count * record_line_length);
    prof.resize(count * record_line_length);
    echo_text.clear();
    evaluate::Record record;
    for (std::size_t i = 0; i < count; ++i) {
      const Measurement& m = measurements[first + i];
      evaluate(m.day, m.column, record);
      format_record(avk.data() + i * record_line_length, m.year, m.day, m.column, record.avk.data());
      format_record(prof.data() + i * record_line_length, m.year, m.day, m.column, record.prof.data());
      if (echo) echo_text += progress_lines(m.year, m.day);
    }
    avk_file.write_at(avk_start + first * record_line_length, avk.data(), avk.size());
    prof_file.write_at(prof_start + first * record_line_length, prof.data(), prof.size());
  };

  auto worker = [&] {
    std::string avk;
    std::string prof;
    std::string echo_text;
    try {
      for (;;) {
        std::size_t index = 0;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stop || next_chunk >= n_chunks || !echo || next_chunk < printed + window; });
          if (stop || next_chunk >= n_chunks) return;
          index = next_chunk++;
        }
        fill_and_write(index, avk, prof, echo_text);
        if (echo) {
          {
            std::lock_guard lock(mutex);
            EchoSlot& slot = echo_slots[index % window];
            slot.text.swap(echo_text);
            slot.index = index;
            slot.ready = true;
          }
          changed.notify_all();
        }
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(worker);
  if (echo) {
    for (std::size_t i = 0; i < n_chunks; ++i) {
      EchoSlot& slot = echo_slots[i % window];
      std::string text;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || (slot.ready && slot.index == i); });
        if (stop) break;
        text.swap(slot.text);
        slot.ready = false;
        ++printed;
      }
      changed.notify_all();
      out << text;
    }
  }
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace o3avk::driver
