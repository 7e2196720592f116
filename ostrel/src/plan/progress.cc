#include "plan/progress.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "morvel/utils/log.h"

namespace plan {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto TICK = std::chrono::milliseconds(100);  // at most ten drawings a second
constexpr const char* CLEAR = "\r\033[K";

void writeAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string amount(int64_t bytes) {
  char text[32];
  if (bytes < 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024);
  } else if (bytes < 1024LL * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024 * 1024));
  } else {
    std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
  }
  return text;
}

// Never destroyed: the exit handler and the stop hook use it until the process ends.
class progressLine {
 public:
  void Add(int64_t files, int64_t bytes, int64_t machines) {
    files_ += files;
    bytes_ += bytes;
    machines_ += machines;
    std::lock_guard<std::mutex> hold(mu_);
    paused_ = false;
    if (ended_ || started_) return;
    started_ = true;
    first_ = Clock::now();
    ticker_ = std::thread([this] { tick(); });
  }

  // Writes a log line through below, the line cleared first; the ticker waits meanwhile.
  void Log(std::string_view line, const utils::LogOutput& below) {
    std::lock_guard<std::mutex> hold(mu_);
    clearLocked();
    below(line);
  }

  // Clears the line and draws nothing until the next count: what the program writes between
  // two lines of a target (show on standard output, a report) never follows a drawing.
  void Pause() {
    std::lock_guard<std::mutex> hold(mu_);
    clearLocked();
    paused_ = true;
  }

  void End() {
    std::unique_lock<std::mutex> hold(mu_);
    if (ended_) return;
    ended_ = true;
    clearLocked();
    wake_.notify_all();
    if (!ticker_.joinable()) return;
    hold.unlock();
    // A stop may come from the ticker's own thread only by a bug; never join oneself.
    if (ticker_.get_id() == std::this_thread::get_id()) {
      ticker_.detach();
    } else {
      ticker_.join();
    }
  }

 private:
  void tick() {
    std::unique_lock<std::mutex> hold(mu_);
    // The first drawing comes at once, the next ones a tick apart.
    for (bool first = true; !ended_; first = false) {
      if (!first) wake_.wait_for(hold, TICK);
      if (ended_) break;
      if (paused_) continue;
      int64_t files = files_, bytes = bytes_, machines = machines_;
      if (drawn_ && files == shownFiles_ && machines == shownMachines_) continue;  // nothing new to say
      shownFiles_ = files;
      shownMachines_ = machines;
      double seconds = std::chrono::duration<double>(Clock::now() - first_).count();
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.0f files/s", seconds > 0 ? static_cast<double>(files) / seconds : 0.0);
      std::string text = "progress: " + std::to_string(files) + " files, " + amount(bytes);
      if (machines > 0) text += ", " + std::to_string(machines) + " machines done";
      text += ", " + std::string(rate);
      writeAll(CLEAR + text);
      drawn_ = true;
    }
  }

  void clearLocked() {
    if (!drawn_) return;
    writeAll(CLEAR);
    drawn_ = false;
  }

  std::atomic<int64_t> files_{0}, bytes_{0}, machines_{0};
  std::mutex mu_;
  std::condition_variable wake_;
  std::thread ticker_;
  Clock::time_point first_;
  bool started_ = false, ended_ = false, drawn_ = false, paused_ = false;
  int64_t shownFiles_ = -1, shownMachines_ = -1;
};

progressLine*& theLine() {
  static progressLine* line = nullptr;
  return line;
}

utils::LogOutput& logBelow() {
  static auto* below = new utils::LogOutput();
  return *below;
}

utils::StopHook& stopBelow() {
  static auto* below = new utils::StopHook();
  return *below;
}

}  // namespace

void StartProgress() {
  if (theLine() != nullptr || ::isatty(STDERR_FILENO) != 1) return;
  theLine() = new progressLine();
  logBelow() = utils::SetLogOutput([](std::string_view line) {
    theLine()->Log(line, logBelow());
  });
  stopBelow() = utils::SetStopHook([](const utils::Stopped& stop) {
    EndProgress();
    if (const utils::StopHook& below = stopBelow()) below(stop);
  });
  std::atexit(EndProgress);
}

void ProgressFile(int64_t bytes) {
  if (progressLine* line = theLine()) line->Add(1, bytes, 0);
}

void ProgressMachine() {
  if (progressLine* line = theLine()) line->Add(0, 0, 1);
}

void PauseProgress() {
  if (progressLine* line = theLine()) line->Pause();
}

void EndProgress() {
  if (progressLine* line = theLine()) line->End();
}

}  // namespace plan
