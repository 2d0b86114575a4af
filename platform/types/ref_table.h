// References by table: a manager hands out tokens, not addresses. A token is
// (tag << 32) | (generation << 16) | (slot + 1); a slot's generation moves on when its record
// leaves, so a token kept after that never names the record that takes the slot next, and a token
// the table never gave (an address, another table's token) names nothing. The low 32 bits alone
// fit an event record's message; a table whose tokens must travel there takes tag 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Record>
class RefTable {
 public:
  // `tag` tells this table's tokens from another's where a pointer has room for it (64 bits).
  explicit RefTable(uint16_t tag = 0) : tag_(tag) {}

  // The token for `record` in the lowest free slot; 0 when every slot is taken.
  uintptr_t Enter(Record* record) {
    size_t slot = 0;
    while (slot < slots_.size() && slots_[slot].record) ++slot;
    if (slot == kMaxSlots) return 0;
    if (slot == slots_.size()) slots_.emplace_back();
    slots_[slot].record = record;
    return Tagged(uintptr_t(uint32_t(slots_[slot].generation) << 16 | uint32_t(slot + 1)));
  }

  // The record leaves; its token, and every earlier one for its slot, name nothing from now on.
  void Leave(uintptr_t token) {
    Slot* s = SlotOf(token);
    if (!s) return;
    s->record = nullptr;
    if (++s->generation == 0) s->generation = 1;
  }

  // The record `token` names, or NULL for a token that is stale or not this table's.
  Record* Find(uintptr_t token) const {
    const Slot* s = const_cast<RefTable*>(this)->SlotOf(token);
    return s ? s->record : nullptr;
  }

 private:
  static constexpr size_t kMaxSlots = 0xFFFF;
  static constexpr bool kRoomForTag = sizeof(uintptr_t) >= 8;

  struct Slot {
    Record* record = nullptr;
    uint16_t generation = 1;
  };

  uintptr_t Tagged(uintptr_t low) const {
    if constexpr (kRoomForTag) return low | uintptr_t(tag_) << 32;
    return low;
  }

  Slot* SlotOf(uintptr_t token) {
    if (token == 0 || Tagged(token & 0xFFFFFFFFu) != token) return nullptr;
    size_t index = token & 0xFFFF;
    if (index == 0 || index > slots_.size()) return nullptr;
    Slot* s = &slots_[index - 1];
    if (!s->record || s->generation != uint16_t(token >> 16)) return nullptr;
    return s;
  }

  uint16_t tag_;
  std::vector<Slot> slots_;
};
