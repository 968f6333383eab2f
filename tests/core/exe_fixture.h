// Made-up PE files (i686 and x86-64) that look like compiled code to the executable transform: functions of
// random bytes that call each other (E8), branch (0F 84), load a pointer table's entry (absolute and
// relocated on i686, RIP-relative on x86-64), a data section holding that table of function addresses, and a
// relocation table. Each function's bytes depend only on its number, so that two versions differ only where
// asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace updater::exe_fixture {

struct Version {
  bool is64 = false;
  std::size_t functions = 300;
  std::size_t grown = SIZE_MAX;  // this function gets `growth` more bytes
  std::size_t growth = 0;
  bool swapped = false;       // functions 20 and 200 trade places
  std::size_t pointers = 64;  // entries of the pointer table
};

inline void Put(std::string& out, std::size_t at, std::uint64_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::size_t Align(std::size_t value, std::size_t to) {
  return (value + to - 1) / to * to;
}

class Builder {
 public:
  explicit Builder(const Version& version) : v_(version) {
    for (std::size_t i = 0; i < v_.functions; ++i) order_.push_back(i);
    if (v_.swapped) std::swap(order_[20], order_[200]);
  }

  std::string Build() {
    const std::size_t width = v_.is64 ? 8 : 4;
    // Sizes first: where each function starts decides every operand.
    std::vector<std::size_t> size(v_.functions), start(v_.functions);
    for (std::size_t i = 0; i < v_.functions; ++i) size[i] = Function(i, {}, 0, 0).size();
    std::size_t at = 0;
    for (std::size_t i : order_) {
      start[i] = kTextRva + at;
      at += size[i];
    }
    const std::size_t textSize = at;
    dataRva_ = Align(kTextRva + textSize, 0x1000);
    std::string text;
    for (std::size_t i : order_) text += Function(i, start, start[i], dataRva_);
    std::string data(v_.pointers * width, '\0');
    for (std::size_t p = 0; p < v_.pointers; ++p) {
      Put(data, p * width, Base() + start[(p * 7) % v_.functions], static_cast<unsigned>(width));
      relocations_.push_back(static_cast<std::uint32_t>(dataRva_ + p * width));
    }
    relocRva_ = Align(dataRva_ + data.size(), 0x1000);
    return Layout(text, data, Relocations());
  }

 private:
  static constexpr std::size_t kTextRva = 0x1000;
  std::uint64_t Base() const { return v_.is64 ? 0x140000000ull : 0x400000ull; }

  // Function i placed at `at`, its operands pointing at start[] and the pointer table at dataRva.
  std::string Function(std::size_t i, const std::vector<std::size_t>& start, std::size_t at,
                       std::size_t dataRva) {
    std::mt19937 random(static_cast<std::uint32_t>(1000 + i));
    std::string out;
    const auto body = [&](std::size_t length) {
      for (std::size_t b = 0; b < length; ++b) out += static_cast<char>(random() & 0xFF);
    };
    const auto operand = [&](std::size_t target) {  // rel32 to target, from the end of the operand
      const std::size_t end = at + out.size() + 4;
      out += std::string(4, '\0');
      if (!start.empty()) Put(out, out.size() - 4, static_cast<std::uint32_t>(target - end), 4);
    };
    body(20 + random() % 60);
    if (i == v_.grown) out += std::string(v_.growth, '\xCC');  // as compilers pad, so that only moves cost
    for (int call = 0; call < 4; ++call) {
      const std::size_t callee = random() % v_.functions;
      out += '\xE8';
      operand(start.empty() ? 0 : start[callee]);
      body(random() % 12);
    }
    out += "\x0F\x84";
    operand(at);
    const std::size_t entry = (i * 3) % v_.pointers;
    if (v_.is64) {
      out += "\x48\x8D\x05";
      operand(dataRva + entry * 8);
    } else if (!start.empty()) {
      out += '\xA1';
      relocations_.push_back(static_cast<std::uint32_t>(at + out.size()));
      out += std::string(4, '\0');
      Put(out, out.size() - 4, Base() + dataRva + entry * 4, 4);
    } else {
      out += std::string(5, '\0');
    }
    out += '\xC3';
    return out;
  }

  std::string Relocations() {
    std::sort(relocations_.begin(), relocations_.end());
    std::string out;
    const unsigned type = v_.is64 ? 10 : 3;
    for (std::size_t i = 0; i < relocations_.size();) {
      const std::uint32_t page = relocations_[i] & ~0xFFFu;
      std::string entries;
      for (; i < relocations_.size() && (relocations_[i] & ~0xFFFu) == page; ++i) {
        entries += std::string(2, '\0');
        Put(entries, entries.size() - 2, (type << 12) | (relocations_[i] & 0xFFF), 2);
      }
      if (entries.size() % 4 != 0) entries += std::string(2, '\0');
      std::string header(8, '\0');
      Put(header, 0, page, 4);
      Put(header, 4, 8 + entries.size(), 4);
      out += header + entries;
    }
    return out;
  }

  std::string Layout(const std::string& text, const std::string& data, const std::string& relocs) const {
    const std::size_t optional = v_.is64 ? 240 : 224;
    std::string out(0x400, '\0');
    out[0] = 'M';
    out[1] = 'Z';
    Put(out, 0x3C, 0x80, 4);
    out.replace(0x80, 4, std::string("PE\0\0", 4));
    Put(out, 0x84, v_.is64 ? 0x8664 : 0x14C, 2);
    Put(out, 0x86, 3, 2);
    Put(out, 0x94, optional, 2);
    const std::size_t opt = 0x98;
    Put(out, opt, v_.is64 ? 0x20B : 0x10B, 2);
    Put(out, opt + (v_.is64 ? 24 : 28), Base(), v_.is64 ? 8 : 4);
    Put(out, opt + 56, Align(relocRva_ + relocs.size(), 0x1000), 4);
    const std::size_t directory = opt + (v_.is64 ? 112 : 96);
    Put(out, directory - 4, 16, 4);
    Put(out, directory + 40, relocRva_, 4);
    Put(out, directory + 44, relocs.size(), 4);
    const struct {
      const std::string& bytes;
      std::size_t rva;
      std::uint32_t flags;
    } sections[] = {
        {text, kTextRva, 0x60000020}, {data, dataRva_, 0xC0000040}, {relocs, relocRva_, 0x42000040}};
    std::size_t header = opt + optional;
    for (const auto& section : sections) {
      const std::size_t raw = Align(section.bytes.size(), 0x200);
      Put(out, header + 8, section.bytes.size(), 4);
      Put(out, header + 12, section.rva, 4);
      Put(out, header + 16, raw, 4);
      Put(out, header + 20, out.size(), 4);
      Put(out, header + 36, section.flags, 4);
      out += section.bytes + std::string(raw - section.bytes.size(), '\0');
      header += 40;
    }
    return out;
  }

  Version v_;
  std::vector<std::size_t> order_;
  std::vector<std::uint32_t> relocations_;
  std::size_t dataRva_ = 0;
  std::size_t relocRva_ = 0;
};

inline std::string Build(const Version& version) {
  return Builder(version).Build();
}

}  // namespace updater::exe_fixture
