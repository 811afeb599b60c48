// Slots that an emergency restore must find however the program ends:
// claimed and freed under their owner's mutex, read without a lock by a
// signal handler on any thread. The table grows by blocks that are linked
// in once made and never freed, so a slot stays where it is (a guard
// process was shown it) and a walk can always follow the links.
#pragma once
#include <atomic>
#include <new>

template <typename Slot, int kBlockSlots>
class GrowingTable {
 public:
  // Under the owner's mutex: the first slot that `is_free` accepts, with a
  // new block at the end when none does. Null only when no memory is left.
  template <typename IsFree>
  Slot* claim(IsFree is_free) {
    Block* last = nullptr;
    for (Block* b = &first_; b; b = b->next.load(std::memory_order_relaxed)) {
      for (Slot& s : b->slots) {
        if (is_free(s)) return &s;
      }
      last = b;
    }
    auto* more = new (std::nothrow) Block;
    if (!more) return nullptr;
    last->next.store(more, std::memory_order_release);
    return &more->slots[0];
  }

  // Every slot made so far, in order. Async-signal-safe.
  template <typename Visit>
  void for_each(Visit visit) {
    for (Block* b = &first_; b; b = b->next.load(std::memory_order_acquire)) {
      for (Slot& s : b->slots) visit(s);
    }
  }

 private:
  struct Block {
    Slot slots[kBlockSlots]{};
    std::atomic<Block*> next{nullptr};
  };
  static_assert(std::atomic<Block*>::is_always_lock_free);
  Block first_;
};
