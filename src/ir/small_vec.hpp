// A vector of trivially copyable values that keeps up to N of them inline,
// so short qubit lists cost no allocation and sit next to the rest of a node.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <type_traits>

namespace zl::ir {

template <typename T, size_t N>
class SmallVec {
  // Copying and moving use memcpy, so T must be trivially copyable.
  static_assert(std::is_trivially_copyable_v<T>, "SmallVec holds plain values only");

 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  SmallVec() = default;
  SmallVec(std::initializer_list<T> xs) { assign(xs.begin(), xs.size()); }
  SmallVec(std::span<const T> xs) { assign(xs.data(), xs.size()); }
  SmallVec(const SmallVec& o) { assign(o.data(), o.size_); }
  SmallVec(SmallVec&& o) noexcept { take(o); }
  // size_ is set to 0 before assign so that a grow inside it copies none of the old elements. An
  // existing heap buffer is kept and reused when it is already large enough.
  SmallVec& operator=(const SmallVec& o) {
    if (this != &o) {
      size_ = 0;
      assign(o.data(), o.size_);
    }
    return *this;
  }
  // Our own heap buffer is dropped first. take copies an inline source into inline_ and leaves
  // heap_ untouched, so a leftover buffer would otherwise hide the copied elements.
  SmallVec& operator=(SmallVec&& o) noexcept {
    if (this != &o) {
      heap_.reset();
      take(o);
    }
    return *this;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // capacity_ is only meaningful while heap_ is set. A vector whose buffer was moved away reports
  // N again.
  size_t capacity() const { return heap_ ? capacity_ : N; }
  bool is_inline() const { return !heap_; }

  T* data() { return heap_ ? heap_.get() : inline_; }
  const T* data() const { return heap_ ? heap_.get() : inline_; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }
  T& operator[](size_t i) { return data()[i]; }
  const T& operator[](size_t i) const { return data()[i]; }
  T& front() { return data()[0]; }
  const T& front() const { return data()[0]; }
  T& back() { return data()[size_ - 1]; }
  const T& back() const { return data()[size_ - 1]; }

  operator std::span<const T>() const { return {data(), size_}; }
  std::span<const T> span() const { return {data(), size_}; }

  void push_back(const T& v) {
    // Growth doubles the capacity, but never gives less than N + 1. With N = 2, the first spill
    // gives max(4, 3) = 4, and the next gives 8.
    if (size_ == capacity()) grow(std::max<size_t>(2 * capacity(), N + 1));
    data()[size_++] = v;
  }
  // The heap buffer, if any, is kept, so the vector does not go back to inline storage.
  void clear() { size_ = 0; }

  friend bool operator==(const SmallVec& a, const SmallVec& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  // Callers must have size_ at 0 first, because grow copies the first size_ current elements into
  // the new buffer.
  void assign(const T* src, size_t n) {
    if (n > capacity()) grow(n);
    if (n) std::memcpy(data(), src, n * sizeof(T));
    size_ = n;
  }
  // Once heap_ is set, data() never returns inline_ again until heap_ is reset.
  void grow(size_t cap) {
    // The elements are left uninitialised, and only the first size_ are filled by the copy.
    auto fresh = std::make_unique_for_overwrite<T[]>(cap);
    if (size_) std::memcpy(fresh.get(), data(), size_ * sizeof(T));
    heap_ = std::move(fresh);
    capacity_ = cap;
  }
  // The source's heap pointer is stolen, or its inline elements are copied. Either way the source
  // ends with size 0, and after a steal its heap_ is null.
  void take(SmallVec& o) {
    size_ = o.size_;
    if (o.heap_) {
      heap_ = std::move(o.heap_);
      capacity_ = o.capacity_;
    } else if (size_) {
      std::memcpy(inline_, o.inline_, size_ * sizeof(T));
    }
    o.size_ = 0;
  }

  std::unique_ptr<T[]> heap_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // Left uninitialised; only the first size_ elements are ever read while inline.
  T inline_[N];
};

}  // namespace zl::ir
