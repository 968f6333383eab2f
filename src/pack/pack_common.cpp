/*
 * Reads and hashes files for the commands and turns raw values into the text they print. List
 * entries are GBK, while arguments, disk paths and the console use UTF-8, and PackSystem converts
 * between the two. FileProgress expects Begin, then Add for the pieces as they come, then End;
 * HashFile makes just the Add calls, so a caller that wants a line shown brackets it. Dates are
 * worked out with integer arithmetic alone.
 */
#include "pack_common.h"

#include <algorithm>
#include <ctime>

namespace updater::pack {

std::string ReadWhole(PackSystem& system, const std::string& path) {
  std::string bytes;
  system.ReadPieces(path, [&bytes](std::string_view piece) { bytes += piece; });
  return bytes;
}

std::string ToGbkOrRefuse(PackSystem& system, const std::string& utf8, const std::string& what) {
  auto gbk = system.ToGbk(utf8);
  if (!gbk) throw std::runtime_error(what + " \"" + utf8 + "\" cannot be written in GBK");
  return *gbk;
}

std::string Show(PackSystem& system, std::string_view gbk) {
  // When FromGbk yields nothing, the whole text is escaped byte by byte, its valid GBK characters
  // too: the byte C4 becomes \xC4, while ASCII stays as it is.
  if (auto utf8 = system.FromGbk(gbk)) return *utf8;
  std::string shown;
  for (const char c : gbk) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      shown += c;
    } else {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    }
  }
  return shown;
}

std::string DiskPath(PackSystem& system, const std::string& folder, const std::string& entry) {
  std::string name = Show(system, entry);
  // The swap waits until the name is UTF-8: in GBK the byte of "\" can also be the second half of
  // a two-byte character, and replacing it there would corrupt the name.
  std::replace(name.begin(), name.end(), '\\', '/');
  return folder + "/" + name;
}

void Problems::operator()(const std::string& text) {
  ++count_;
  system_.Out("PROBLEM  " + text + "\n");
}

std::string Problems::Count() const {
  return std::to_string(count_) + " problem" + (count_ == 1 ? "" : "s");
}

std::int64_t Now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

namespace {

std::string TwoDigits(std::int64_t value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

}  // namespace

std::string ChannelAndRolloutText(const ReleaseInfo& release, std::int64_t now) {
  std::string text = "channel " + (release.channel.empty() ? std::string("default") : release.channel);
  text += ", rollout " + std::to_string(RolloutShare(release.rollout, now)) + " % today";
  if (!release.rollout) return text + " (every machine)";
  if (release.rollout->days == 0) return text + " (a fixed share)";
  return text + " (a ramp over " + std::to_string(release.rollout->days) + " days from " +
         UtcText(release.rollout->start) + ")";
}

std::string UtcText(std::int64_t seconds) {
  // Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar, in 400-year eras).
  std::int64_t days = seconds / 86400;
  std::int64_t inDay = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a floor: -1 gives day 0 and -1 s,
  // corrected to day -1 and 86399 s, which is 1969-12-31 23:59.
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  // Day 0 moves to 0000-03-01, so that each counted year starts in March and a leap day comes last
  // in it. For 1773662400, days is 20528, then 739996; era is 5, dayOfEra 9511, yearOfEra 26,
  // dayOfYear 15 and shiftedMonth 0, which gives 2026-03-16 12:00.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return std::to_string(year) + "-" + TwoDigits(month) + "-" + TwoDigits(day) + " " +
         TwoDigits(inDay / 3600) + ":" + TwoDigits(inDay % 3600 / 60) + " UTC";
}

std::string ByteText(std::uint64_t bytes) {
  static const char* const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // 1536 bytes become 1.5 with unit 1, then 15 tenths, shown as "1.5 KiB"; the bound on unit keeps
  // huge counts in TiB.
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  // One decimal, rounded, without the C library's formatting.
  const auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

void FileProgress::Begin(std::string shown) {
  shown_ = std::move(shown);
  bytes_ = 0;
  began_ = shownAt_ = Clock::now();
}

std::string FileProgress::Line() const {
  const double seconds = std::chrono::duration<double>(Clock::now() - began_).count();
  std::string line = "         " + shown_ + "  " + ByteText(bytes_);
  if (seconds >= 0.001)
    line += ", " + ByteText(static_cast<std::uint64_t>(static_cast<double>(bytes_) / seconds)) + "/s";
  return line;
}

void FileProgress::Add(std::uint64_t bytes) {
  bytes_ += bytes;
  if (quiet_ || !terminal_) return;
  const auto now = Clock::now();
  // shownAt_ starts at Begin, so a file done within 200 ms shows nothing until End writes its
  // line; its bytes are already counted above.
  if (now - shownAt_ < std::chrono::milliseconds(200)) return;
  shownAt_ = now;
  Rewrite();
}

// Spaces, not an escape sequence, wipe what the longer line before left: a Windows console may not take one.
void FileProgress::Rewrite() {
  std::string line = Line();
  const std::size_t length = line.size();
  if (length < shownLength_) line.append(shownLength_ - length, ' ');
  // The length without padding is kept, since the next rewrite has no more than that to cover:
  // after 40 characters, a line of 36 gets 4 spaces and records 36.
  shownLength_ = length;
  system_.Out("\r" + line);
}

void FileProgress::End() {
  if (quiet_) return;
  if (terminal_) {
    Rewrite();
    system_.Out("\n");
  } else {
    system_.Out(Line() + "\n");
  }
  shownLength_ = 0;
}

ListedFile HashFile(PackPorts& ports, const std::string& path, FileProgress& progress) {
  auto hash = ports.crypto.NewSha256();
  // Counted from the same pieces that are hashed, so size and hash describe the same bytes even if
  // the file changes on disk.
  std::uint64_t size = 0;
  ports.system.ReadPieces(path, [&](std::string_view piece) {
    hash->Update(piece.data(), piece.size());
    size += piece.size();
    progress.Add(piece.size());
  });
  return {size, hash->Finish()};
}

bool IsVariantOfAnother(const std::string& relative, const std::function<bool(const std::string&)>& exists) {
  constexpr std::string_view kGz = ".gz", kPatch = ".patch";
  if (relative.ends_with(kGz) && exists(relative.substr(0, relative.size() - kGz.size()))) return true;
  constexpr std::size_t kHexLength = 16;
  // The 2 stands for a name of at least one character and the dot before the hex digits.
  // a.0123456789abcdef.patch has 24 characters, so dot is 1 and exists is asked about "a"; a
  // shorter name could make the subtraction below wrap.
  if (!relative.ends_with(kPatch) || relative.size() < kPatch.size() + kHexLength + 2) return false;
  const std::size_t dot = relative.size() - kPatch.size() - kHexLength - 1;
  if (relative[dot] != '.') return false;
  for (std::size_t i = dot + 1; i < dot + 1 + kHexLength; ++i) {
    const char c = relative[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return exists(relative.substr(0, dot));
}

}  // namespace updater::pack
