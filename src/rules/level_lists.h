#pragma once

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "rules/action.h"

namespace pak {

// Rule items kept by action level, each level in configuration order. Filled while the
// configuration is read; only read afterwards.
template <typename T>
class LevelLists {
 public:
  // An item and the level of the list it was found in; no item and NoAction when none.
  struct Match {
    const T* Item = nullptr;
    Action Level = kNoAction;
  };

  void Add(Action level, T item) { lists_[level - 1].push_back(std::move(item)); }

  bool Empty() const { return Size() == 0; }
  size_t Size() const { return lists_[0].size() + lists_[1].size() + lists_[2].size(); }

  const std::vector<T>& List(Action level) const { return lists_[level - 1]; }

  // The first item that passes test, visiting StopMessage, then StopPacket, then LogOnly,
  // each in configuration order; a match in a higher level always wins.
  template <typename Test>
  Match FirstMatch(Test&& test) const {
    for (int level = kStopMessage; level >= kLogOnly; --level) {
      for (const T& item : lists_[level - 1]) {
        if (test(item)) return Match{&item, static_cast<Action>(level)};
      }
    }
    return Match{};
  }

  // Every item, in the order of FirstMatch.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (int level = kStopMessage; level >= kLogOnly; --level) {
      for (const T& item : lists_[level - 1]) visit(item, static_cast<Action>(level));
    }
  }

 private:
  std::array<std::vector<T>, 3> lists_;
};

}  // namespace pak
