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

// A worker's buffers, kept from chunk to chunk.
struct ChunkBuffers {
  std::string avk, prof, echo_text, list_text;
  std::vector<input::Measurement> measurements;
  std::vector<evaluate::Record> records;
};

// The list's chunks evaluated on the workers: each takes the next chunk, evaluates it, writes
// its records at their places in the files, and with the echo on leaves its text to be printed
// in list order.
class ChunkLoop {
 public:
  ChunkLoop(const input::MeasurementList& list, const EvaluateFn& evaluate, const EchoFn& echo, unsigned workers,
            output::PendingFile& avk_file, output::PendingFile& prof_file, const ChunkFn& chunk_done,
            const InterruptedFn& interrupted)
      : list_(list),
        evaluate_(evaluate),
        echo_(echo),
        avk_file_(avk_file),
        prof_file_(prof_file),
        chunk_done_(chunk_done),
        interrupted_(interrupted),
        // Every record has the same length, so each chunk's place in the files is known in
        // advance: workers write their chunks there themselves, and the files hold the records
        // in list order whatever order the chunks finish in.
        avk_start_(avk_file.size()),
        prof_start_(prof_file.size()),
        n_chunks_(list.chunks().size()),
        workers_(
            static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), std::max<std::size_t>(n_chunks_, 1)))),
        // With the echo on, at most `window_` chunks run ahead of the one to be printed next;
        // the thread that finds the next one ready prints it, and any that follow.
        echoing_(static_cast<bool>(echo)),
        window_(2 * static_cast<std::size_t>(workers_)),
        echo_slots_(echoing_ ? window_ : 0) {}

  void run() {
    std::vector<std::thread> threads = parallel::start_threads(workers_ - 1, [this] { work(); });
    work();
    for (auto& thread : threads) thread.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  void fill_and_write(std::size_t index, ChunkBuffers& b) {
    list_.read_chunk(index, b.measurements, b.list_text);
    const std::size_t first = list_.chunks()[index].first;
    const std::size_t count = b.measurements.size();
    b.avk.resize(count * output::record_line_length);
    b.prof.resize(count * output::record_line_length);
    b.records.resize(count);
    b.echo_text.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const input::Measurement& m = b.measurements[i];
      evaluate::Record& record = b.records[i];
      evaluate_(m.day, m.column, record);
      output::format_record(b.avk.data() + i * output::record_line_length, m.year, m.day, m.column, record.avk.data());
      output::format_record(b.prof.data() + i * output::record_line_length, m.year, m.day, m.column,
                            record.prof.data());
      if (echoing_) b.echo_text += output::progress_lines(m.year, m.day);
    }
    avk_file_.write_at(avk_start_ + first * output::record_line_length, b.avk.data(), b.avk.size());
    prof_file_.write_at(prof_start_ + first * output::record_line_length, b.prof.data(), b.prof.size());
    if (chunk_done_) chunk_done_(first, b.measurements.data(), b.records.data(), count);
  }

  // Under the lock: prints the chunks that are next in order, releasing the lock while it writes.
  void print_in_order(std::unique_lock<std::mutex>& lock) {
    if (printing_) return;
    printing_ = true;
    for (;;) {
      EchoSlot& slot = echo_slots_[printed_ % window_];
      if (stop_ || !slot.ready || slot.index != printed_) break;
      std::string text;
      text.swap(slot.text);
      slot.ready = false;
      lock.unlock();
      try {
        echo_(text);
      } catch (...) {
        lock.lock();
        printing_ = false;
        throw;
      }
      lock.lock();
      ++printed_;
      changed_.notify_all();
    }
    printing_ = false;
  }

  void work() {
    ChunkBuffers buffers;
    try {
      for (;;) {
        if (interrupted_ && std::this_thread::get_id() == caller_ && interrupted_()) throw Interrupted();
        std::size_t index = 0;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(
              lock, [&] { return stop_ || next_chunk_ >= n_chunks_ || !echoing_ || next_chunk_ < printed_ + window_; });
          if (stop_ || next_chunk_ >= n_chunks_) return;
          index = next_chunk_++;
        }
        fill_and_write(index, buffers);
        if (echoing_) {
          std::unique_lock lock(mutex_);
          EchoSlot& slot = echo_slots_[index % window_];
          slot.text.swap(buffers.echo_text);
          slot.index = index;
          slot.ready = true;
          print_in_order(lock);
        }
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        stop_ = true;
      }
      changed_.notify_all();
    }
  }

  const input::MeasurementList& list_;
  const EvaluateFn& evaluate_;
  const EchoFn& echo_;
  output::PendingFile& avk_file_;
  output::PendingFile& prof_file_;
  const ChunkFn& chunk_done_;
  const InterruptedFn& interrupted_;
  const std::thread::id caller_ = std::this_thread::get_id();
  const std::size_t avk_start_, prof_start_;
  const std::size_t n_chunks_;
  const unsigned workers_;
  const bool echoing_;
  const std::size_t window_;
  std::vector<EchoSlot> echo_slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t next_chunk_ = 0;
  std::size_t printed_ = 0;
  bool printing_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
};

}  // namespace

void measurement_loop(const input::MeasurementList& list, const EvaluateFn& evaluate, const EchoFn& echo,
                      unsigned workers, output::PendingFile& avk_file, output::PendingFile& prof_file,
                      const ChunkFn& chunk_done, const InterruptedFn& interrupted) {
  ChunkLoop(list, evaluate, echo, workers, avk_file, prof_file, chunk_done, interrupted).run();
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
