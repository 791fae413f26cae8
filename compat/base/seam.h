// The holder of one test seam: a value production code reads and only tests replace, with a
// scope that replaces it and gives the previous value back. A value that fits a lock-free
// atomic (a pointer, a flag) is read without a lock; any other (a string, a table) under a
// mutex, and is read as a copy.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

template <class T>
struct compat_seam_lock_free : std::bool_constant<std::atomic<T>::is_always_lock_free> {};
template <class T, bool = std::conjunction_v<std::is_trivially_copyable<T>, compat_seam_lock_free<T>>>
class compat_seam;

template <class T>
class compat_seam<T, true> {
 public:
  using value_type = T;
  constexpr explicit compat_seam(T initial = T()) : initial_(initial), value_(initial) {}
  T get() const { return value_.load(std::memory_order_acquire); }
  void set(T value) { value_.store(value, std::memory_order_release); }
  void reset() { set(initial_); }

 private:
  const T initial_;
  std::atomic<T> value_;
};

template <class T>
class compat_seam<T, false> {
 public:
  using value_type = T;
  // constexpr so that a seam whose initial value is a constant is initialised before any code
  // runs: production code may read it from the library's start-up, ahead of the program's
  // dynamic initialisers.
  constexpr explicit compat_seam(T initial = T()) : initial_(initial), value_(std::move(initial)) {}
  T get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return value_;
  }
  void set(T value) {
    std::lock_guard<std::mutex> guard(lock_);
    value_ = std::move(value);
  }
  void reset() { set(initial_); }

 private:
  const T initial_;
  mutable std::mutex lock_;
  T value_;
};

// Replaces a seam's value for the life of the scope.
template <class Seam>
class compat_seam_scope {
 public:
  compat_seam_scope(Seam& seam, typename Seam::value_type value) : seam_(seam), saved_(seam.get()) {
    seam_.set(std::move(value));
  }
  ~compat_seam_scope() { seam_.set(std::move(saved_)); }
  compat_seam_scope(const compat_seam_scope&) = delete;
  compat_seam_scope& operator=(const compat_seam_scope&) = delete;

 private:
  Seam& seam_;
  typename Seam::value_type saved_;
};

// The value a seam setter taking a pointer keeps: a copy of what it points to, or nothing (the
// machine again) for null.
template <class T>
std::optional<T> compat_seam_copy_of(const T* value) {
  return value ? std::optional<T>(*value) : std::nullopt;
}
