// Making and checking a release's variants. Files are read whole: the encoder's suffix array needs the
// source in memory anyway, and the publisher's machine is not the user's.
#include "release_variants.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>

#include "base/memory_reader.h"
#include "base/progress.h"
#include "base/sinks.h"
#include "bytes/file_hashes.h"
#include "bytes/inflate.h"
#include "bytes/patch_apply.h"
#include "patch_encoder.h"

namespace updater {
namespace {

// The size and digest of a variant's own bytes, as opposed to those of the file it makes;
// CheckVariants later holds the served copy to these two values.
ListedFile ListedOf(Crypto& crypto, const std::string& bytes) {
  return {bytes.size(), Sha256Of(crypto, bytes)};
}

// What the updater will do with a variant: the bytes it makes, hashed, must be the listed file.
template <typename Apply>
bool Makes(Crypto& crypto, const ListedFile& listed, Apply apply) {
  // Only the size and hash of the output matter here, so the bytes are dropped as they come
  // instead of being held in memory.
  DiscardSink discard;
  HashingSink made(discard, crypto);
  try {
    apply(made);
  } catch (const CorruptDataError&) {
    // Damaged data is an ordinary no, which lets WriteVariants go on to another patch and
    // CheckVariants report it; any other exception passes through to the caller.
    return false;
  }
  return made.Matches(listed);
}

}  // namespace

// Keeps in cheapest the size that a patch has to beat. For a file of 1000 bytes, a gzip copy of
// 940 is kept and a patch must then be under 940; a copy of 960 is dropped, cheapest stays 1000,
// and a patch of 970 is still worth writing.
FileVariants WriteVariants(pack::PackSystem& system, Crypto& crypto, const std::string& releaseDir,
                           const std::string& relative, const std::string& entry, const ListedFile& listed,
                           const std::vector<std::string>& previousDirs) {
  const std::string file = releaseDir + "/" + relative;
  const std::string target = pack::ReadWhole(system, file);
  FileVariants variants;
  std::uint64_t cheapest = target.size();
  const std::string packed = Gzip(target);
  if (static_cast<double>(packed.size()) <= kCompressedAtMost * static_cast<double>(target.size())) {
    MemoryReader reader(packed);
    // The output is compared with listed and not with target, so a file on disk that differs from
    // its own list entry also stops here, before its copy is written.
    if (!Makes(crypto, listed, [&](ByteSink& sink) { InflateGzip(reader, listed.size, sink); }))
      throw std::logic_error("the compressed copy of " + relative + " does not inflate to it");
    // Only what CompressedEntry adds after entry is put on the disk path, so the copy on disk ends
    // as its listed name does. This relies on the result beginning with entry unchanged.
    system.WriteWhole(file + CompressedEntry(entry).substr(entry.size()), packed);
    variants.compressed = ListedOf(crypto, packed);
    cheapest = packed.size();
  }
  std::map<Sha256Digest, bool> seen;  // one patch per earlier version, however many folders hold it
  for (const std::string& previous : previousDirs) {
    const std::string sourcePath = previous + "/" + relative;
    // A release that did not have this file yet gives no patch, which is not an error.
    if (!system.IsFile(sourcePath)) continue;
    const std::string source = pack::ReadWhole(system, sourcePath);
    const Sha256Digest sourceHash = Sha256Of(crypto, source);
    // An unchanged file needs no patch. Any other version is marked as seen before its patch is
    // tried, so if two folders hold the same bytes, the second is skipped even when the first gave
    // no patch small enough.
    if (sourceHash == listed.sha256 || !seen.emplace(sourceHash, true).second) continue;
    // The smallest of the patches that makes the file; the plain one must.
    const std::vector<std::string> patches = MakePatches(source, target);
    // The list is sorted smallest first and has at least the plain patch, so when its front is not
    // small enough none is, and the cost of applying them is saved.
    if (patches.front().size() >= cheapest) continue;
    // Each try gets its own readers and its own hash, so a patch that fails leaves nothing behind
    // for the next one.
    const auto makes = [&](const std::string& patch) {
      MemoryReader from(source), reader(patch);
      return Makes(crypto, listed, [&](ByteSink& sink) { ApplyPatch(from, reader, listed.size, sink); });
    };
    const auto kept = std::find_if(patches.begin(), patches.end(), makes);
    if (kept == patches.end())
      throw std::logic_error("the patch of " + relative + " from " + previous + " does not make it");
    // The kept patch need not be the front one, so its size is tested again. With cheapest at 500
    // and patches of 400 and 600 bytes, the first test passes; if the 400 one does not make the
    // file, the 600 one is found and then dropped.
    const std::string& patch = *kept;
    if (patch.size() >= cheapest) continue;  // the updater would take it first, and fetch more
    const std::string suffix = PatchEntry(entry, sourceHash).substr(entry.size());
    system.WriteWhole(file + suffix, patch);
    variants.patches.push_back({sourceHash, ListedOf(crypto, patch)});
  }
  // Each source occurs once, so sorting by its hash gives the same list in whatever order the
  // previous folders were named.
  std::sort(variants.patches.begin(), variants.patches.end(),
            [](const PatchVariant& a, const PatchVariant& b) { return a.source < b.source; });
  // Counted at the end because folders that repeat a version, lack the file or yield no patch
  // small enough do not use up the limit.
  if (variants.patches.size() > kMaxPatchesPerFile) {
    throw std::runtime_error(relative + " would have more than " + std::to_string(kMaxPatchesPerFile) +
                             " patches; give fewer --previous folders");
  }
  return variants;
}

// A variant that fails to arrive, differs from its listing or makes the wrong file is passed to
// problem, and the check goes on to the next one, so one run can report several faults.
void CheckVariants(pack::PackSystem& system, HttpClient& client, Crypto& crypto, const std::string& base,
                   const std::string& entry, const std::string& relative, const ListedFile& listed,
                   const FileVariants& variants, const std::vector<std::string>& previousDirs,
                   const std::function<void(const std::string&)>& problem) {
  SilentProgress progress;
  // The variant's bytes when they are served as listed; a problem otherwise.
  auto fetch = [&](const std::string& variantEntry, const ListedFile& variant) -> std::optional<std::string> {
    StringSink body;
    HashingSink hashed(body, crypto);
    try {
      client.Get(base + variantEntry, hashed, progress, BodyLimit::Exactly(variant.size));
    } catch (const std::exception& error) {
      problem("missing variant " + variantEntry + ": " + error.what());
      return std::nullopt;
    }
    if (!hashed.Matches(variant)) {
      problem("wrong size or SHA-256: " + variantEntry + " (the served variant is not the one listed)");
      return std::nullopt;
    }
    // The bytes are a member of a local object, which a plain return would copy; the move hands
    // over the buffer.
    return std::move(body.bytes);
  };
  if (variants.compressed) {
    const std::string variantEntry = CompressedEntry(entry);
    if (const auto packed = fetch(variantEntry, *variants.compressed)) {
      MemoryReader reader(*packed);
      // The fetch has shown only that the served bytes are the listed ones; this shows that they
      // also make the listed file.
      if (Makes(crypto, listed, [&](ByteSink& sink) { InflateGzip(reader, listed.size, sink); })) {
        std::printf("ok       %s\n", variantEntry.c_str());
      } else {
        problem("the compressed copy " + variantEntry + " does not inflate to the listed file");
      }
    }
  }
  for (const PatchVariant& patch : variants.patches) {
    const std::string variantEntry = PatchEntry(entry, patch.source);
    const auto bytes = fetch(variantEntry, patch.patch);
    if (!bytes) continue;
    std::optional<std::string> source;
    // The source is recognised by its hash, not by its folder, so the order of the folders does
    // not matter and the first match will do.
    for (const std::string& previous : previousDirs) {
      const std::string path = previous + "/" + relative;
      if (!system.IsFile(path)) continue;
      std::string candidate = pack::ReadWhole(system, path);
      if (Sha256Of(crypto, candidate) == patch.source) {
        source = std::move(candidate);
        break;
      }
    }
    // Without the source the patch cannot be applied, but its size and hash have already passed,
    // so this is a note and not a problem.
    if (!source) {
      std::printf("note     %s served as listed; not applied (no --previous folder holds its source)\n",
                  variantEntry.c_str());
      continue;
    }
    MemoryReader from(*source), reader(*bytes);
    if (Makes(crypto, listed, [&](ByteSink& sink) { ApplyPatch(from, reader, listed.size, sink); })) {
      std::printf("ok       %s\n", variantEntry.c_str());
    } else {
      problem("the patch " + variantEntry + " does not make the listed file from its source");
    }
  }
}

namespace {

// Binds the two functions above to one system and one crypto. It holds references only, so both
// must outlive the object.
class ReleaseVariants final : public pack::VariantsPort {
 public:
  ReleaseVariants(pack::PackSystem& system, Crypto& crypto) : system_(system), crypto_(crypto) {}
  FileVariants Write(const std::string& releaseDir, const std::string& relative, const std::string& entry,
                     const ListedFile& listed, const std::vector<std::string>& previousDirs) override {
    return WriteVariants(system_, crypto_, releaseDir, relative, entry, listed, previousDirs);
  }
  void Check(HttpClient& client, const std::string& base, const std::string& entry,
             const std::string& relative, const ListedFile& listed, const FileVariants& variants,
             const std::vector<std::string>& previousDirs,
             const std::function<void(const std::string&)>& problem) override {
    CheckVariants(system_, client, crypto_, base, entry, relative, listed, variants, previousDirs, problem);
  }

 private:
  pack::PackSystem& system_;
  Crypto& crypto_;
};

}  // namespace

std::unique_ptr<pack::VariantsPort> NewReleaseVariants(pack::PackSystem& system, Crypto& crypto) {
  return std::make_unique<ReleaseVariants>(system, crypto);
}

}  // namespace updater
