#pragma once

// Texts of more than kLongText bytes, read by one reader at a time when several threads read
// packets: a reader that meets one waits for its turn and keeps the turn until the message is
// released, so that the memory long texts take does not grow with the number of threads.

#include <cstddef>
#include <memory>

namespace pak {

constexpr size_t kLongText = 64 * 1024;

// Turns are taken only after this was called with true (when a program reads on threads).
void ShareLongTexts(bool on);

// One reader's turn, held while it lives.
class LongTextTurn {
 public:
  // Waits for the turn when turns are shared; takes none otherwise.
  static std::unique_ptr<LongTextTurn> Take();
  // Whether turns are shared (ShareLongTexts).
  static bool Shared();
  ~LongTextTurn();
  LongTextTurn(const LongTextTurn&) = delete;
  LongTextTurn& operator=(const LongTextTurn&) = delete;

  // Whether the calling thread holds a turn: it must then not wait for anything that another
  // reader's turn could hold up.
  static bool HeldHere();

 private:
  LongTextTurn();
};

}  // namespace pak
