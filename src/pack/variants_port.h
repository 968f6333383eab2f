// The smaller forms of a release's files, a compressed copy and patches from earlier releases, as update-pack
// writes them beside each file and checks them where they are served. Only a build with the encoder has
// them: the commands ask through this port, and a build without it says so instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "bytes/file_hashes.h"
#include "net/http.h"
#include "release/update_list.h"

namespace updater::pack {

class VariantsPort {
 public:
  virtual ~VariantsPort() = default;
  // Writes beside releaseDir/relative ('/'-separated; entry its name in the list) the compressed copy when it
  // saves enough, and a patch from each earlier release in which the file differs; returns what it wrote,
  // for [Variants].
  virtual FileVariants Write(const std::string& releaseDir, const std::string& relative,
                             const std::string& entry, const ListedFile& listed,
                             const std::vector<std::string>& previousDirs) = 0;
  // Fetches each variant of entry from base, checks its size and hash and applies it where its source is at
  // hand; reports each fault through problem.
  virtual void Check(HttpClient& client, const std::string& base, const std::string& entry,
                     const std::string& relative, const ListedFile& listed, const FileVariants& variants,
                     const std::vector<std::string>& previousDirs,
                     const std::function<void(const std::string&)>& problem) = 0;
};

}  // namespace updater::pack
