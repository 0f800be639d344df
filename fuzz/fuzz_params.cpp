// The string list's name=value handling, step by step against a plain model: a vector of (name, value)
// pairs whose names compare letter-case-blind. The input is a sequence of operations; after each one the
// list and the model must agree on every line, every name, and on the lookups of the names in play.
#include <QChar>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classlib/StringList.h"
#include "classlib/Win1251.h"

namespace {

// Letter case as Unicode defines it for the code page's characters: "і" (0xB3) and "І" (0xB2) are one
// letter just as "я" and "Я" are.
struct CaseTables {
  std::array<char16_t, 256> folded{};
  std::array<char, 256> flipped{};  // the other case of a letter, or the byte itself
  CaseTables() {
    for (int b = 0; b < 256; ++b) {
      const QChar c(win1251::Decode(static_cast<unsigned char>(b)));
      folded[b] = c.toCaseFolded().unicode();
      const QChar other = c.isUpper() ? c.toLower() : c.toUpper();
      const int back = win1251::Encode(other.unicode());
      flipped[b] = static_cast<char>(back < 0 ? b : back);
    }
  }
};
const CaseTables kCase;

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (kCase.folded[static_cast<unsigned char>(a[i])] != kCase.folded[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

std::string Flipped(std::string_view s) {
  std::string out;
  for (char c : s) out += kCase.flipped[static_cast<unsigned char>(c)];
  return out;
}

// A line of the model: a name when the line has "=", and the value (the whole line when it has none).
struct Pair {
  std::optional<std::string> name;
  std::string value;
  std::string Line() const { return name ? *name + "=" + value : value; }
};

Pair FromLine(std::string_view line) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return {std::nullopt, std::string(line)};
  return {std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

class Model {
 public:
  int Count() const { return int(pairs_.size()); }
  const Pair& operator[](int i) const { return pairs_[std::size_t(i)]; }
  int IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
      if (pairs_[std::size_t(i)].name && SameLetters(*pairs_[std::size_t(i)].name, name)) return i;
    return -1;
  }
  std::string Values(std::string_view name) const {
    const int i = IndexOfName(name);
    return i < 0 ? std::string() : pairs_[std::size_t(i)].value;
  }
  void SetValue(std::string_view name, std::string_view value) {
    const int i = IndexOfName(name);
    if (value.empty()) {
      if (i >= 0) pairs_.erase(pairs_.begin() + i);
      return;
    }
    // The line is spelled with the name as given now, not as first stored.
    Pair pair = FromLine(std::string(name) + "=" + std::string(value));
    if (i >= 0)
      pairs_[std::size_t(i)] = std::move(pair);
    else
      pairs_.push_back(std::move(pair));
  }
  void Add(std::string_view line) { pairs_.push_back(FromLine(line)); }
  void Put(int i, std::string_view line) { pairs_[std::size_t(i)] = FromLine(line); }
  void Delete(int i) { pairs_.erase(pairs_.begin() + i); }

 private:
  std::vector<Pair> pairs_;
};

// Reads operations off the fuzzer's bytes; reads past the end give zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Texts of up to 15 bytes. Bytes below 0x40 pick from a few ASCII letters in both cases, "=" and a
  // blank, so names collide often; bytes from 0x40 up are taken as they are, which covers every letter
  // of the code page.
  std::string Text() {
    static constexpr std::string_view kCommon = "aAbB=z 1";
    std::string out;
    for (int n = Byte() % 16; n > 0; --n) {
      const std::uint8_t b = Byte();
      out += b < 0x40 ? kCommon[b % kCommon.size()] : static_cast<char>(b);
    }
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] void Fail(int step, const char* what, std::string_view name) {
  std::fprintf(stderr, "fuzz_params: step %d: %s (name \"%.*s\")\n", step, what, int(name.size()),
               name.data());
  std::abort();
}

void Compare(int step, const TStringList& list, const Model& model, std::string_view probe) {
  if (list.Count() != model.Count()) Fail(step, "Count differs", probe);
  std::vector<std::string> probes = {std::string(probe), Flipped(probe)};
  for (int i = 0; i < model.Count(); ++i) {
    if (list.Line(i) != model[i].Line()) Fail(step, "a line differs", probe);
    if (list.Names(i) != model[i].name.value_or("")) Fail(step, "Names differs", probe);
    if (model[i].name) probes.push_back(Flipped(*model[i].name));
  }
  for (const std::string& name : probes) {
    if (list.IndexOfName(name) != model.IndexOfName(name)) Fail(step, "IndexOfName differs", name);
    if (list.Values(name) != model.Values(name)) Fail(step, "Values differs", name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  TStringList list;
  Model model;
  for (int step = 0; !in.Done(); ++step) {
    std::string probe;
    switch (in.Byte() % 4) {
      case 0: {  // an empty value removes the line
        probe = in.Text();
        const std::string value = in.Text();
        list.SetValue(probe, value);
        model.SetValue(probe, value);
        break;
      }
      case 1: {  // lines put in as they are, with or without "=", as a loaded file gives them
        const std::string line = in.Text();
        list.Add(line);
        model.Add(line);
        probe = FromLine(line).name.value_or("");
        break;
      }
      case 2: {  // a line replaced by position
        if (model.Count() == 0) break;
        const int i = in.Byte() % model.Count();
        const std::string line = in.Text();
        list.Put(i, line);
        model.Put(i, line);
        probe = FromLine(line).name.value_or("");
        break;
      }
      case 3: {
        if (model.Count() == 0) break;
        const int i = in.Byte() % model.Count();
        list.Delete(i);
        model.Delete(i);
        break;
      }
    }
    Compare(step, list, model, probe);
  }
  return 0;
}
