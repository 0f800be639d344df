#include "classlib/LargeBuffer.h"

#include <sys/mman.h>

#include <cstdint>

void ReserveLarge(AnsiString& text, std::size_t size) {
  text.reserve(size);
  // Only whole huge pages inside the buffer are advised; a smaller buffer is left as it is. The advice is
  // taken or ignored by the kernel and changes nothing but speed.
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + text.capacity()) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
