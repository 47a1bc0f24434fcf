#include "driver/measurement_loop.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace o3avk::driver {

namespace {

constexpr std::size_t chunk_size = 256;

struct Chunk {
  std::size_t index = 0;
  bool ready = false;
  std::string avk;
  std::string prof;
  std::string echo;
};

void fill_chunk(const std::vector<Measurement>& list, std::size_t index, const EvaluateFn& evaluate, bool echo,
                Chunk& chunk) {
  const std::size_t first = index * chunk_size;
  const std::size_t count = std::min(chunk_size, list.size() - first);
  chunk.avk.resize(count * record_line_length);
  chunk.prof.resize(count * record_line_length);
  chunk.echo.clear();
  evaluate::Record record;
  for (std::size_t i = 0; i < count; ++i) {
    const Measurement& m = list[first + i];
    evaluate(m.day, m.column, record);
    format_record(chunk.avk.data() + i * record_line_length, m.year, m.day, m.column, record.avk.data());
    format_record(chunk.prof.data() + i * record_line_length, m.year, m.day, m.column, record.prof.data());
    if (echo) chunk.echo += progress_lines(m.year, m.day);
  }
}

void write_chunk(const Chunk& chunk, bool echo, PendingFile& avk_file, PendingFile& prof_file, std::ostream& out) {
  if (!echo) {
    avk_file.write(chunk.avk.data(), chunk.avk.size());
    prof_file.write(chunk.prof.data(), chunk.prof.size());
    return;
  }
  // The echo of a measurement follows its two records.
  const std::size_t count = chunk.avk.size() / record_line_length;
  std::size_t echo_pos = 0;
  for (std::size_t i = 0; i < count; ++i) {
    avk_file.write(chunk.avk.data() + i * record_line_length, record_line_length);
    prof_file.write(chunk.prof.data() + i * record_line_length, record_line_length);
    const std::size_t second_line = chunk.echo.find('\n', echo_pos);
    const std::size_t end = chunk.echo.find('\n', second_line + 1) + 1;
    out.write(chunk.echo.data() + echo_pos, static_cast<std::streamsize>(end - echo_pos));
    echo_pos = end;
  }
}

}  // namespace

void measurement_loop(const std::vector<Measurement>& measurements, const EvaluateFn& evaluate, bool echo,
                      unsigned workers, PendingFile& avk_file, PendingFile& prof_file, std::ostream& out) {
  const std::size_t n_chunks = (measurements.size() + chunk_size - 1) / chunk_size;
  workers = static_cast<unsigned>(std::min<std::size_t>(std::max(workers, 1u), n_chunks));
  if (workers <= 1) {
    Chunk chunk;
    for (std::size_t i = 0; i < n_chunks; ++i) {
      fill_chunk(measurements, i, evaluate, echo, chunk);
      write_chunk(chunk, echo, avk_file, prof_file, out);
    }
    return;
  }

  // A ring of chunks: workers fill chunk i in slot i % window once the writer has written
  // chunk i - window; the writer takes them in order.
  const std::size_t window = 2 * static_cast<std::size_t>(workers);
  std::vector<Chunk> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_chunk = 0;
  std::size_t written = 0;
  bool stop = false;

  auto worker = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next_chunk >= n_chunks || next_chunk < written + window; });
        if (stop || next_chunk >= n_chunks) return;
        index = next_chunk++;
      }
      Chunk& chunk = slots[index % window];
      fill_chunk(measurements, index, evaluate, echo, chunk);
      {
        std::lock_guard lock(mutex);
        chunk.index = index;
        chunk.ready = true;
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> threads;
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (auto& thread : threads) thread.join();
  };
  for (unsigned t = 0; t < workers; ++t) threads.emplace_back(worker);
  try {
    for (std::size_t i = 0; i < n_chunks; ++i) {
      Chunk& chunk = slots[i % window];
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return chunk.ready && chunk.index == i; });
      }
      write_chunk(chunk, echo, avk_file, prof_file, out);
      {
        std::lock_guard lock(mutex);
        chunk.ready = false;
        ++written;
      }
      changed.notify_all();
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace o3avk::driver
