#include "run/measurement_loop.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "output/record_layout.hpp"
#include "parallel/parallel.hpp"

namespace o3avk::run {

namespace {

// A chunk's progress echo, waiting for its turn to be printed.
struct EchoSlot {
  std::size_t index = 0;
  bool ready = false;
  std::string text;
};

}  // namespace

void measurement_loop(const input::MeasurementList& list, const EvaluateFn& evaluate, const EchoFn& echo,
                      unsigned workers, output::PendingFile& avk_file, output::PendingFile& prof_file, const ChunkFn& chunk_done,
                      const InterruptedFn& interrupted) {
  const std::thread::id caller = std::this_thread::get_id();
  // Every record has the same length, so each chunk's place in the files is known in advance:
  // workers write their chunks there themselves, and the files hold the records in list order
  // whatever order the chunks finish in.
  const std::size_t avk_start = avk_file.size();
  const std::size_t prof_start = prof_file.size();
  const std::size_t n_chunks = list.chunks().size();
  workers = static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), std::max<std::size_t>(n_chunks, 1)));

  // With the echo on, at most `window` chunks run ahead of the one to be printed next; the
  // thread that finds the next one ready prints it, and any that follow.
  const bool echoing = static_cast<bool>(echo);
  const std::size_t window = 2 * static_cast<std::size_t>(workers);
  std::vector<EchoSlot> echo_slots(echoing ? window : 0);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_chunk = 0;
  std::size_t printed = 0;
  bool printing = false;
  bool stop = false;
  std::exception_ptr failure;

  auto fill_and_write = [&](std::size_t index, std::string& avk, std::string& prof, std::string& echo_text,
                            std::vector<input::Measurement>& measurements, std::string& list_text,
                            std::vector<evaluate::Record>& records) {
    list.read_chunk(index, measurements, list_text);
    const std::size_t first = list.chunks()[index].first;
    const std::size_t count = measurements.size();
    avk.resize(count * output::record_line_length);
    prof.resize(count * output::record_line_length);
    records.resize(count);
    echo_text.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const input::Measurement& m = measurements[i];
      evaluate::Record& record = records[i];
      evaluate(m.day, m.column, record);
      output::format_record(avk.data() + i * output::record_line_length, m.year, m.day, m.column, record.avk.data());
      output::format_record(prof.data() + i * output::record_line_length, m.year, m.day, m.column, record.prof.data());
      if (echoing) echo_text += output::progress_lines(m.year, m.day);
    }
    avk_file.write_at(avk_start + first * output::record_line_length, avk.data(), avk.size());
    prof_file.write_at(prof_start + first * output::record_line_length, prof.data(), prof.size());
    if (chunk_done) chunk_done(first, measurements.data(), records.data(), count);
  };

  // Under the lock: prints the chunks that are next in order, releasing the lock while it writes.
  auto print_in_order = [&](std::unique_lock<std::mutex>& lock) {
    if (printing) return;
    printing = true;
    for (;;) {
      EchoSlot& slot = echo_slots[printed % window];
      if (stop || !slot.ready || slot.index != printed) break;
      std::string text;
      text.swap(slot.text);
      slot.ready = false;
      lock.unlock();
      try {
        echo(text);
      } catch (...) {
        lock.lock();
        printing = false;
        throw;
      }
      lock.lock();
      ++printed;
      changed.notify_all();
    }
    printing = false;
  };

  auto worker = [&] {
    std::string avk;
    std::string prof;
    std::string echo_text;
    std::vector<input::Measurement> measurements;
    std::string list_text;
    std::vector<evaluate::Record> records;
    try {
      for (;;) {
        if (interrupted && std::this_thread::get_id() == caller && interrupted()) throw Interrupted();
        std::size_t index = 0;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stop || next_chunk >= n_chunks || !echoing || next_chunk < printed + window; });
          if (stop || next_chunk >= n_chunks) return;
          index = next_chunk++;
        }
        fill_and_write(index, avk, prof, echo_text, measurements, list_text, records);
        if (echoing) {
          std::unique_lock lock(mutex);
          EchoSlot& slot = echo_slots[index % window];
          slot.text.swap(echo_text);
          slot.index = index;
          slot.ready = true;
          print_in_order(lock);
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

  std::vector<std::thread> threads = parallel::start_threads(workers - 1, worker);
  worker();
  for (auto& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

void records_in_order(const product::ProductOrder& order, const EvaluateFn& evaluate, unsigned workers,
                      const RecordsFn& write, const InterruptedFn& interrupted) {
  const std::vector<input::Measurement>& held = order.held();
  constexpr std::size_t block = 1024;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> stopped{false};
  std::vector<std::function<void()>> jobs;
  jobs.reserve(held.size() / block + 1);
  for (std::size_t first = 0; first < held.size(); first += block)
    jobs.emplace_back([&, first] {
      if (stopped) return;
      if (interrupted && std::this_thread::get_id() == caller && interrupted()) {
        stopped = true;
        throw Interrupted();
      }
      const std::size_t count = std::min(block, held.size() - first);
      std::vector<evaluate::Record> records(count);
      for (std::size_t i = 0; i < count; ++i) evaluate(held[first + i].day, held[first + i].column, records[i]);
      write(first, order.held_positions().data() + first, held.data() + first, records.data(), count);
    });
  parallel::run_all(jobs, std::max(workers, 1u));
}

}  // namespace o3avk::run
