// Positional walks over the array engines.
#include "baselib/containers/btkiter.h"

void btkIterImpl::Reset() {
  position_ = 0;
  removed_ = false;
}

bool btkIterImpl::IsDone() const { return array_ == nullptr || position_ >= array_->Count(); }

void btkIterImpl::Next() {
  // After a Remove the next element has already shifted into this position, so Next stays put once
  // and only clears the flag.
  if (array_ && !removed_) ++position_;
  removed_ = false;
}

void* btkIterImpl::Current() const { return IsDone() ? nullptr : array_->ElementAt(position_); }

void* btkIterImpl::Key() const { return nullptr; }

void btkIterImpl::Remove() {
  if (IsDone()) return;
  // The flag is set only when the array accepts the removal, so a refused removal advances
  // normally.
  if (array_->Remove(position_, 1)) removed_ = true;
}

void* btkMapIterImpl::Current() const {
  // The value sits value_offset_ bytes into the element, past its key.
  return IsDone() ? nullptr : static_cast<char*>(array_->ElementAt(position_)) + value_offset_;
}

void* btkMapIterImpl::Key() const { return IsDone() ? nullptr : array_->ElementAt(position_); }
