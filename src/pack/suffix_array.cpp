// SA-IS: the suffixes that start a run of smaller-than-next bytes after larger ones (LMS suffixes) are
// sorted first, by sorting the names of the substrings between them recursively; every other suffix then
// takes its place from theirs in two passes over the buckets of its first byte.
#include "suffix_array.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace updater {
namespace {

using Index = std::int32_t;

// The bytes of the file as symbols 0..255.
struct Bytes {
  std::string_view text;
  Index size() const { return static_cast<Index>(text.size()); }
  Index operator[](Index i) const { return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); }
};

// The names of a recursion level.
struct Names {
  const std::vector<Index>& names;
  Index size() const { return static_cast<Index>(names.size()); }
  Index operator[](Index i) const { return names[static_cast<std::size_t>(i)]; }
};

template <typename Text>
class Sorter {
 public:
  // symbols: one more than the largest symbol of text, which holds at least three.
  Sorter(const Text& text, Index symbols)
      : s_(text), n_(text.size()), smaller_(At(n_)), lStart_(At(symbols) + 1), sStart_(At(symbols) + 1) {
    for (Index i = n_ - 2; i >= 0; --i) {
      smaller_[At(i)] = s_[i] == s_[i + 1] ? smaller_[At(i + 1)] : s_[i] < s_[i + 1];
    }
    // lStart_[c]: where the bucket of c begins (its L suffixes come first); sStart_[c]: where its S ones do.
    for (Index i = 0; i < n_; ++i) {
      if (smaller_[At(i)]) {
        ++lStart_[At(s_[i] + 1)];
      } else {
        ++sStart_[At(s_[i])];
      }
    }
    for (Index c = 0; c < symbols; ++c) {
      sStart_[At(c)] += lStart_[At(c)];
      lStart_[At(c + 1)] += sStart_[At(c)];
    }
  }

  std::vector<Index> Sort();

 private:
  static std::size_t At(Index i) { return static_cast<std::size_t>(i); }
  bool IsLms(Index i) const { return i > 0 && smaller_[At(i)] && !smaller_[At(i - 1)]; }
  void Induce(const std::vector<Index>& lms);
  // Whether the LMS substrings at a and b (each up to the next LMS suffix, ends given) are equal.
  bool SameSubstring(Index a, Index aEnd, Index b, Index bEnd) const;

  const Text& s_;
  Index n_;
  std::vector<std::uint8_t> smaller_;  // S type: the suffix is smaller than the one after it
  std::vector<Index> lStart_, sStart_;
  std::vector<Index> sa_;
};

// The LMS suffixes in the given order go to the ends of their buckets; L suffixes are then placed from the
// front of each bucket left to right, and S suffixes from the back right to left.
template <typename Text>
void Sorter<Text>::Induce(const std::vector<Index>& lms) {
  sa_.assign(At(n_), -1);
  std::vector<Index> next(sStart_);
  for (const Index d : lms) sa_[At(next[At(s_[d])]++)] = d;
  next = lStart_;
  sa_[At(next[At(s_[n_ - 1])]++)] = n_ - 1;
  for (Index i = 0; i < n_; ++i) {
    const Index v = sa_[At(i)];
    if (v >= 1 && !smaller_[At(v - 1)]) sa_[At(next[At(s_[v - 1])]++)] = v - 1;
  }
  next = lStart_;
  for (Index i = n_ - 1; i >= 0; --i) {
    const Index v = sa_[At(i)];
    if (v >= 1 && smaller_[At(v - 1)]) sa_[At(--next[At(s_[v - 1] + 1)])] = v - 1;
  }
}

template <typename Text>
bool Sorter<Text>::SameSubstring(Index a, Index aEnd, Index b, Index bEnd) const {
  if (aEnd - a != bEnd - b) return false;
  for (; a < aEnd; ++a, ++b) {
    if (s_[a] != s_[b]) return false;
  }
  return a != n_ && s_[a] == s_[b];
}

template <typename Text>
std::vector<Index> SortText(const Text& text, Index symbols);

template <typename Text>
std::vector<Index> Sorter<Text>::Sort() {
  std::vector<Index> rank(At(n_) + 1, -1);  // an LMS suffix's place among them by position
  std::vector<Index> lms;
  for (Index i = 1; i < n_; ++i) {
    if (!IsLms(i)) continue;
    rank[At(i)] = static_cast<Index>(lms.size());
    lms.push_back(i);
  }
  Induce(lms);
  if (lms.empty()) return std::move(sa_);
  const auto m = static_cast<Index>(lms.size());
  const auto end = [&](Index at) { return rank[At(at)] + 1 < m ? lms[At(rank[At(at)] + 1)] : n_; };
  std::vector<Index> sorted;
  sorted.reserve(lms.size());
  for (const Index v : sa_) {
    if (rank[At(v)] != -1) sorted.push_back(v);
  }
  // Name each LMS substring by its place among the distinct ones, and sort the string of names.
  std::vector<Index> names(lms.size());
  Index name = 0;
  for (Index i = 1; i < m; ++i) {
    const Index a = sorted[At(i - 1)], b = sorted[At(i)];
    if (!SameSubstring(a, end(a), b, end(b))) ++name;
    names[At(rank[At(b)])] = name;
  }
  const std::vector<Index> order = SortText(Names{names}, name + 1);
  for (Index i = 0; i < m; ++i) sorted[At(i)] = lms[At(order[At(i)])];
  Induce(sorted);
  return std::move(sa_);
}

template <typename Text>
std::vector<Index> SortText(const Text& text, Index symbols) {
  const Index n = text.size();
  if (n == 0) return {};
  if (n == 1) return {0};
  if (n == 2) return text[0] < text[1] ? std::vector<Index>{0, 1} : std::vector<Index>{1, 0};
  return Sorter<Text>(text, symbols).Sort();
}

}  // namespace

std::vector<std::int32_t> SuffixArray(std::string_view bytes) {
  if (bytes.size() >= static_cast<std::size_t>(std::numeric_limits<Index>::max()))
    throw std::length_error("a file of 2 GiB or more has no suffix array here");
  return SortText(Bytes{bytes}, 256);
}

}  // namespace updater
