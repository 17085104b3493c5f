#include "sim/outbox.h"

void Outbox::Push(const std::string& bytes, uint64_t now) {
  for (unsigned char c : bytes) {
    if (queue_.size() >= kMaxQueued) return;
    uint64_t due = now;
    if (any_ && trickleNs_ && lastDue_ + trickleNs_ > due) due = lastDue_ + trickleNs_;
    queue_.push_back({c, due});
    lastDue_ = due;
    any_ = true;
  }
}

bool Outbox::Pop(uint8_t* byte, uint64_t now) {
  if (queue_.empty() || queue_.front().due > now) return false;
  *byte = queue_.front().byte;
  queue_.pop_front();
  return true;
}

uint64_t Outbox::BusyNs(uint64_t now) const {
  if (queue_.empty() || !trickleNs_) return 0;
  const uint64_t done = queue_.back().due + trickleNs_;
  return done > now ? done - now : 0;
}

uint64_t Outbox::NextDue() const {
  return queue_.empty() ? UINT64_MAX : queue_.front().due;
}
