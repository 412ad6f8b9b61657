#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace pak {

// The verdict a finding carries: the action that was current when the configuration
// line behind it was read. Levels combine by taking the maximum.
enum Action : int8_t {
  NoAction = 0,
  LogOnly = 1,      // reported only
  StopPacket = 2,   // the packet is a candidate for renaming as a whole
  StopMessage = 3,  // the message is a candidate for being moved out alone
};

// Rule items kept by action level, each level in configuration order.
template <typename T>
class LevelLists {
 public:
  // An item and the level of the list it was found in; no item and NoAction when none.
  struct Match {
    T* Item = nullptr;
    Action Level = NoAction;
  };

  void Add(Action level, T item) { lists_[level - 1].push_back(std::move(item)); }

  bool Empty() const {
    return lists_[0].empty() && lists_[1].empty() && lists_[2].empty();
  }

  const std::vector<T>& List(Action level) const { return lists_[level - 1]; }
  std::vector<T>& List(Action level) { return lists_[level - 1]; }

  // The first item that passes test, visiting StopMessage, then StopPacket, then LogOnly,
  // each in configuration order; a match in a higher level always wins.
  template <typename Test>
  Match FirstMatch(Test&& test) {
    for (int level = StopMessage; level >= LogOnly; --level) {
      for (T& item : lists_[level - 1]) {
        if (test(item)) return Match{&item, static_cast<Action>(level)};
      }
    }
    return Match{};
  }

  // Every item, in the order of FirstMatch.
  template <typename Visit>
  void ForEach(Visit&& visit) {
    for (int level = StopMessage; level >= LogOnly; --level) {
      for (T& item : lists_[level - 1]) visit(item, static_cast<Action>(level));
    }
  }

 private:
  std::array<std::vector<T>, 3> lists_;
};

}  // namespace pak
