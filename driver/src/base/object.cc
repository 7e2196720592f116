#include "morvel/driverbottom/object.h"

#include <cxxabi.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

namespace driverbottom {

Object::~Object() = default;

std::string Object::TypeName() const { return TypeNameOf(typeid(*this)); }

namespace {

// Every block the arena and KeepForever were given. Deliberately never destroyed: objects live
// until the process exits, and keeping the list reachable tells leak checkers they are not lost.
struct Kept {
  std::mutex lock;
  std::vector<void*> blocks;
};

Kept& kept() {
  static auto* all = new Kept();
  return *all;
}

void* keepNewBlock(size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  Kept& all = kept();
  std::lock_guard<std::mutex> hold(all.lock);
  all.blocks.push_back(block);
  return block;
}

constexpr size_t kBlockSize = size_t{256} << 10;
constexpr size_t kOwnBlockFrom = kBlockSize / 8;  // bigger objects get a block of their own

// A bump block is filled front to back, so all of it is touched soon: its pages are made present
// in one call rather than by one page fault each. Only a hint; a kernel without it (before
// Linux 5.14) faults the pages in as they are touched.
void prefault(char* block, size_t size) {
  constexpr uintptr_t kPage = 4096;
  uintptr_t first = (reinterpret_cast<uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
  uintptr_t last = (reinterpret_cast<uintptr_t>(block) + size) & ~(kPage - 1);
#ifdef MADV_POPULATE_WRITE
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)first;
  (void)last;
#endif
}

// Each thread bumps through a block of its own, so allocating takes no lock.
struct Bump {
  char* next = nullptr;
  char* end = nullptr;
};
thread_local Bump bump;

}  // namespace

void KeepForever(void* allocation) {
  Kept& all = kept();
  std::lock_guard<std::mutex> hold(all.lock);
  all.blocks.push_back(allocation);
}

void* ArenaAllocate(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (size >= kOwnBlockFrom || alignment > alignof(std::max_align_t)) {
    // The block is aligned for max_align_t; over-aligned objects get room to align within it.
    size_t room = size + (alignment > alignof(std::max_align_t) ? alignment : 0);
    auto at = reinterpret_cast<uintptr_t>(keepNewBlock(room));
    at = (at + alignment - 1) & ~(uintptr_t{alignment} - 1);
    return reinterpret_cast<void*>(at);
  }
  Bump& b = bump;
  auto at = (reinterpret_cast<uintptr_t>(b.next) + alignment - 1) & ~(uintptr_t{alignment} - 1);
  if (b.next == nullptr || at + size > reinterpret_cast<uintptr_t>(b.end)) {
    b.next = static_cast<char*>(keepNewBlock(kBlockSize));
    prefault(b.next, kBlockSize);
    b.end = b.next + kBlockSize;
    at = reinterpret_cast<uintptr_t>(b.next);
  }
  b.next = reinterpret_cast<char*>(at + size);
  return reinterpret_cast<void*>(at);
}

namespace castmemo {

void Memo::Remember(const void* vptr, std::ptrdiff_t delta) {
  static std::mutex writers;
  std::lock_guard<std::mutex> hold(writers);
  size_t i = SlotOf(vptr);
  for (size_t probes = 0; probes < kSlots; probes++, i = (i + 1) & (kSlots - 1)) {
    const void* key = keys_[i].load(std::memory_order_relaxed);
    if (key == vptr) return;  // another thread got here first
    if (key == nullptr) {
      deltas_[i] = delta;
      keys_[i].store(vptr, std::memory_order_release);
      return;
    }
  }
  // Full: this dynamic type is tested with dynamic_cast every time.
}

}  // namespace castmemo

std::string TypeNameOf(const std::type_info& info) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(info.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : info.name();
  const std::string anonymous = "(anonymous namespace)::";
  for (size_t at; (at = name.find(anonymous)) != std::string::npos;) name.erase(at, anonymous.size());
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      out += '.';
      i++;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace driverbottom
