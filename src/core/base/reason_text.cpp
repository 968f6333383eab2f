// Failure reasons: made from a pattern and arguments for the log, and read back from the log's form to be
// said again in the chosen language.
#include <optional>
#include <vector>

#include "base/catalogue.h"

namespace updater {
namespace {

using Arguments = std::vector<std::string>;

// An argument's number when the pattern has %1 ... %9 at, else 0.
int ArgumentAt(std::string_view pattern, std::size_t at) {
  if (pattern[at] != '%' || at + 1 >= pattern.size()) return 0;
  const char digit = pattern[at + 1];
  return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

// The literal pieces of a pattern and the numbers of the arguments between them: one more piece than numbers.
struct Pieces {
  std::vector<std::string_view> literals;
  std::vector<int> numbers;
};

Pieces Split(std::string_view pattern) {
  Pieces pieces;
  std::size_t start = 0;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (const int number = ArgumentAt(pattern, at)) {
      pieces.literals.push_back(pattern.substr(start, at - start));
      pieces.numbers.push_back(number);
      start = ++at + 1;
    }
  }
  pieces.literals.push_back(pattern.substr(start));
  return pieces;
}

// The arguments that make text from the pattern, and how many of its bytes the pattern's own text gave;
// nothing when the pattern does not make it. An argument reaches to the first place its next piece follows
// at, the last one to the end's piece.
std::optional<Arguments> Match(std::string_view pattern, std::string_view text, std::size_t& ownBytes) {
  const Pieces pieces = Split(pattern);
  const std::size_t count = pieces.numbers.size();
  if (!text.starts_with(pieces.literals[0])) return std::nullopt;
  Arguments arguments(9);
  std::size_t at = pieces.literals[0].size();
  ownBytes = at;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view next = pieces.literals[i + 1];
    std::size_t end = 0;
    if (i + 1 == count) {
      if (!text.substr(at).ends_with(next)) return std::nullopt;
      end = text.size() - next.size();
    } else {
      if (next.empty()) return std::nullopt;  // two arguments side by side cannot be told apart
      end = text.find(next, at);
      if (end == std::string_view::npos) return std::nullopt;
    }
    arguments[static_cast<std::size_t>(pieces.numbers[i] - 1)] = std::string(text.substr(at, end - at));
    at = end + next.size();
    ownBytes += next.size();
  }
  if (count == 0 && text != pieces.literals[0]) return std::nullopt;
  return arguments;
}

std::string Format(std::string_view pattern, const Arguments& arguments) {
  std::string text;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (const int number = ArgumentAt(pattern, at)) {
      if (const auto index = static_cast<std::size_t>(number - 1); index < arguments.size())
        text += arguments[index];
      ++at;
    } else {
      text += pattern[at];
    }
  }
  return text;
}

// One reason said again, its arguments too; the text as it is when no reason makes it.
std::string SayAgain(const std::string& logged, int depth) {
  std::optional<Arguments> best;
  TextId bestId = TextId::Count;
  std::size_t bestBytes = 0;
  for (auto id = static_cast<std::size_t>(kFirstReason); id < kTextCount; ++id) {
    // A status line said again inside another reason (a proxy's answer) would say "answered" twice.
    if (depth > 0 && TextId(id) == TextId::ServerAnswer) continue;
    std::size_t ownBytes = 0;
    auto arguments = Match(LoggedText(TextId(id)), logged, ownBytes);
    if (arguments && (!best || ownBytes > bestBytes)) {
      best = std::move(arguments);
      bestId = TextId(id);
      bestBytes = ownBytes;
    }
  }
  if (!best) return logged;
  if (depth < 3) {
    for (std::string& argument : *best) argument = SayAgain(argument, depth + 1);
  }
  return Format(Text(bestId), *best);
}

}  // namespace

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  return Format(pattern, Arguments(arguments.begin(), arguments.end()));
}

std::string Reason(TextId id, std::initializer_list<std::string_view> arguments) {
  return FormatText(LoggedText(id), arguments);
}

std::string InChosenLanguage(const std::string& logged) {
  constexpr char kBreak = '\r';
  std::string said;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = logged.find(kBreak, start);
    said += SayAgain(logged.substr(start, end - start), 0);
    if (end == std::string::npos) return said;
    said += kBreak;
    start = end + 1;
  }
}

}  // namespace updater
