// SlotArray: a fixed number of zeroed, trivially copyable slots for a table that doubles by
// making a new array. A large array gets pages of its own from the system (mmap), which go back
// the moment it is dropped: the heap keeps no hole where an old table was, and pages of a fresh
// table cost nothing until they are written. A small one comes from the heap (calloc), where
// a page of its own would waste most of it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace runtime {

template <class T>
class SlotArray {
  static_assert(std::is_trivially_copyable_v<T>, "a slot is valid as all zeros and copied as bytes");

 public:
  // From this size on an array is mapped rather than taken from the heap.
  static constexpr size_t kMapFrom = size_t{64} << 10;

  SlotArray() = default;
  explicit SlotArray(size_t size) : size_(size) {
    if (bytes() >= kMapFrom) {
      void* pages = mmap(nullptr, bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pages == MAP_FAILED) throw std::bad_alloc();
      slots_ = static_cast<T*>(pages);
    } else {
      slots_ = static_cast<T*>(std::calloc(size, sizeof(T)));
      if (slots_ == nullptr) throw std::bad_alloc();
    }
  }
  SlotArray(SlotArray&& other) noexcept
      : slots_(std::exchange(other.slots_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  SlotArray& operator=(SlotArray&& other) noexcept {
    if (this != &other) {
      release();
      slots_ = std::exchange(other.slots_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  SlotArray(const SlotArray&) = delete;
  SlotArray& operator=(const SlotArray&) = delete;
  ~SlotArray() { release(); }

  size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  T& operator[](size_t i) { return slots_[i]; }
  const T& operator[](size_t i) const { return slots_[i]; }

 private:
  size_t bytes() const { return size_ * sizeof(T); }
  void release() {
    if (slots_ == nullptr) return;
    if (bytes() >= kMapFrom) {
      munmap(slots_, bytes());
    } else {
      std::free(slots_);
    }
  }

  T* slots_ = nullptr;
  size_t size_ = 0;
};

}  // namespace runtime
