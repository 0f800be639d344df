#include "classlib/StringList.h"

#include <algorithm>
#include <cstring>

#include "classlib/LargeBuffer.h"
#include "classlib/TextFile.h"

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return win1251::ToUpper(static_cast<unsigned char>(x)) ==
                  win1251::ToUpper(static_cast<unsigned char>(y));
         });
}

namespace {

// The number of CR and LF bytes. Counted in blocks of 64 bytes, whose count fits in one byte: a loop the
// compiler turns into vector instructions, about five times as fast as a test of byte after byte.
std::size_t CountBreaks(std::string_view text) {
  constexpr std::size_t kBlock = 64;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t i = 0, total = 0;
  for (; i + kBlock <= text.size(); i += kBlock) {
    unsigned char inBlock = 0;
    for (std::size_t j = 0; j < kBlock; ++j) inBlock += (p[i + j] == '\r') + (p[i + j] == '\n');
    total += inBlock;
  }
  for (; i < text.size(); ++i) total += (p[i] == '\r') + (p[i] == '\n');
  return total;
}

}  // namespace

std::string_view TStringList::Line(int i) const {
  const std::size_t begin = Begin(i);
  return std::string_view(data_).substr(begin, ends_[std::size_t(i)] - begin);
}

void TStringList::Add(std::string_view line) {
  data_.append(line);
  ends_.push_back(data_.size());
}

void TStringList::Put(int i, std::string_view line) {
  const std::size_t begin = Begin(i);
  const std::size_t oldLength = ends_[std::size_t(i)] - begin;
  data_.replace(begin, oldLength, line);
  const std::ptrdiff_t shift = std::ptrdiff_t(line.size()) - std::ptrdiff_t(oldLength);
  for (std::size_t k = std::size_t(i); k < ends_.size(); ++k)
    ends_[k] = std::size_t(std::ptrdiff_t(ends_[k]) + shift);
}

void TStringList::Delete(int i) {
  Put(i, {});
  ends_.erase(ends_.begin() + i);
}

void TStringList::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  ends_.clear();
  ends_.shrink_to_fit();
}

AnsiString TStringList::Text() const {
  AnsiString text;
  ReserveLarge(text, TextLength());
  text.resize(TextLength());
  char* out = text.data();
  std::size_t begin = 0;
  for (std::size_t end : ends_) {
    std::memcpy(out, data_.data() + begin, end - begin);
    out += end - begin;
    *out++ = '\r';
    *out++ = '\n';
    begin = end;
  }
  return text;
}

void TStringList::SetText(AnsiString text) {
  // The lines are packed in place: the packed text is never longer than the raw one, so the file's own
  // buffer becomes the list's storage and no second copy is needed.
  if (const auto nul = text.find('\0'); nul != AnsiString::npos) text.resize(nul);
  ends_.clear();
  // At most one line per break and one more: reserving that avoids the copies of a growing vector (whose
  // freed steps would stay in the heap), and the part never written costs no memory.
  ends_.reserve(CountBreaks(text) + 1);
  char* const base = text.data();
  const std::size_t size = text.size();
  std::size_t read = 0, write = 0;
  // Positions of the next CR and the next LF at or after `read`; each is searched again only once it has
  // been passed, so files with one kind of break cost one pass.
  std::size_t nextCr = 0, nextLf = 0;
  auto find = [&](char c, std::size_t from) {
    const void* p = std::memchr(base + from, c, size - from);
    return p ? std::size_t(static_cast<const char*>(p) - base) : size;
  };
  nextCr = find('\r', 0);
  nextLf = find('\n', 0);
  while (read < size) {
    if (nextCr < read) nextCr = find('\r', read);
    if (nextLf < read) nextLf = find('\n', read);
    const std::size_t lineEnd = std::min(nextCr, nextLf);
    if (write != read) std::memmove(base + write, base + read, lineEnd - read);
    write += lineEnd - read;
    ends_.push_back(write);
    read = lineEnd;
    if (read < size) {
      // CR LF is one break; LF CR is two, so after an LF nothing more is swallowed.
      if (base[read] == '\r' && read + 1 < size && base[read + 1] == '\n') ++read;
      ++read;
    }
  }
  text.resize(write);
  data_ = std::move(text);
}

void TStringList::LoadFromFile(const AnsiString& fileName) { SetText(ReadWholeFile(fileName)); }

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string_view line = Line(i);
    const auto eq = line.find('=');
    if (eq != std::string_view::npos && SameText(line.substr(0, eq), name)) return i;
  }
  return -1;
}

AnsiString TStringList::Names(int i) const {
  const std::string_view line = Line(i);
  const auto eq = line.find('=');
  return eq == std::string_view::npos ? AnsiString() : AnsiString(line.substr(0, eq));
}

AnsiString TStringList::Values(std::string_view name) const {
  const int i = IndexOfName(name);
  if (i < 0) return {};
  const std::string_view line = Line(i);
  return AnsiString(line.substr(line.find('=') + 1));
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  AnsiString line(name);
  line += '=';
  line += value;
  if (i >= 0)
    Put(i, line);
  else
    Add(line);
}
