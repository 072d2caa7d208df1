#include "formats/NaturalOrder.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// -1, 0 or 1 as `a` comes before, ties with or comes after `b`, digit runs by value.
int CompareNatural(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros carry no value; then the longer run is the larger number.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t endA = i, endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      if (endA - i != endB - j) return endA - i < endB - j ? -1 : 1;
      if (const int order = a.substr(i, endA - i).compare(b.substr(j, endB - j)); order != 0)
        return order < 0 ? -1 : 1;
      i = endA;
      j = endB;
      continue;
    }
    const auto ca = static_cast<unsigned char>(Folded(a[i]));
    const auto cb = static_cast<unsigned char>(Folded(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  if (const int order = CompareNatural(a, b); order != 0) return order < 0;
  return a < b;
}
