// Trying the variants of one listed file in order, each fetched, made into the file and checked.
#include "run/variant_fetch.h"

#include "base/own_files.h"
#include "base/support_log.h"
#include "bytes/inflate.h"
#include "bytes/patch_apply.h"
#include "net/partial_download.h"
#include "net/url.h"

namespace updater {
namespace {

// The variant is fetched beside the staged file under a name no list entry can take ("~" marks the
// updater's own temporary files), one per kind, so that each keeps its own partial file between runs.
std::string DownloadPath(const VariantTarget& target, const char* kind) {
  return target.staged + kVariantMark + kind;
}

// Fetches the variant, then makes the listed file from it with make(variantReader, sink). The staged file
// takes the result only when it matches the list.
template <typename Make>
bool TryVariant(FileFetcher& fetcher, System& system, Crypto& crypto, const VariantTarget& target,
                const char* kind, const std::string& entry, const ListedFile& variant, Make make) {
  const std::string url = target.baseUrl + entry;
  const std::string download = DownloadPath(target, kind);
  std::string failure = fetcher.TryDownloadListedFile(url, download, variant, entry);
  if (failure.empty()) {
    try {
      const auto reader = system.OpenForRandomAccess(download);
      if (!reader) throw SystemError("Cannot open " + download);
      auto replacement = system.BeginReplace(target.staged);
      HashingSink made(*replacement, crypto);
      make(*reader, made);
      if (made.Matches(target.listed)) {
        replacement->Commit();
      } else {
        failure = "it does not make the listed file";
      }
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  if (!system.DeleteFile(download) && system.FileExists(download)) Log("run: not deleted: " + download);
  Log(WithoutQueryOf(
      url, "run: " + target.name + " by " + entry + (failure.empty() ? ": done" : ": failed: " + failure)));
  return failure.empty();
}

}  // namespace

bool FetchByVariant(FileFetcher& fetcher, System& system, Crypto& crypto, const VariantTarget& target,
                    const FileVariants& variants) {
  if (target.installedHash) {
    for (const PatchVariant& patch : variants.patches) {
      if (patch.source != *target.installedHash) continue;
      const bool made =
          TryVariant(fetcher, system, crypto, target, kVariantKinds[0], PatchEntry(target.name, patch.source),
                     patch.patch, [&](RandomAccessReader& reader, ByteSink& sink) {
                       const auto source = system.OpenForRandomAccess(target.installed);
                       if (!source) throw SystemError("Cannot open " + target.installed);
                       ApplyPatch(*source, reader, target.listed.size, sink);
                     });
      if (made) return true;
      break;  // one patch per starting version
    }
  }
  if (variants.compressed) {
    return TryVariant(
        fetcher, system, crypto, target, kVariantKinds[1], CompressedEntry(target.name), *variants.compressed,
        [&](RandomAccessReader& reader, ByteSink& sink) { InflateGzip(reader, target.listed.size, sink); });
  }
  return false;
}

void DiscardVariantPartials(System& system, const VariantTarget& target) {
  for (const char* kind : kVariantKinds) {
    const std::string download = DownloadPath(target, kind);
    for (const std::string& path : {PartialPath(download), ValidatorPath(download)}) {
      if (system.FileExists(path) && !system.DeleteFile(path)) Log("run: not deleted: " + path);
    }
  }
}

}  // namespace updater
