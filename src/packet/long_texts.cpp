#include "packet/long_texts.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace pak {
namespace {

std::atomic<bool> shared{false};
std::mutex mutex;
std::condition_variable freed;
bool taken = false;
thread_local int held_here = 0;

}  // namespace

void ShareLongTexts(bool on) {
  shared = on;
}

bool LongTextTurn::Shared() {
  return shared;
}

std::unique_ptr<LongTextTurn> LongTextTurn::Take() {
  if (!shared) return nullptr;
  if (held_here > 0) return std::unique_ptr<LongTextTurn>(new LongTextTurn());
  std::unique_lock<std::mutex> lock(mutex);
  freed.wait(lock, [] { return !taken; });
  taken = true;
  return std::unique_ptr<LongTextTurn>(new LongTextTurn());
}

LongTextTurn::LongTextTurn() {
  ++held_here;
}

LongTextTurn::~LongTextTurn() {
  if (--held_here > 0) return;
  std::lock_guard<std::mutex> lock(mutex);
  taken = false;
  freed.notify_one();
}

bool LongTextTurn::HeldHere() {
  return held_here > 0;
}

}  // namespace pak
