// The choice of variant per file, through the update run with the real download and HTTP client over the
// in-memory network: which requests go out, what is installed, and when the box shows.
#include "run/variant_fetch.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/catalogue.h"
#include "base/errors.h"
#include "core/patch_fixtures.h"
#include "run/failure_box.h"
#include "run/update_run.h"
#include "support/download_fixture.h"
#include "support/fake_network.h"
#include "support/fake_run_system.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeNetwork;
using testing::FakeSystem;
using testing::FakeWindow;

// Both are picked by index, so the order of kPatchFixtures matters. kText supplies the file being
// updated; kCode lends only its patch, as one that does not fit kText's source.
const fixtures::PatchFixture& kText = fixtures::kPatchFixtures[0];
const fixtures::PatchFixture& kCode = fixtures::kPatchFixtures[1];

// Content-Length is taken from the body passed in, so a damaged body still arrives complete and
// only its content can give it away.
std::string Ok(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// Flips one bit of the middle byte. The size stays the same, so a size check cannot notice the
// damage and the hash has to. The bytes must not be empty.
std::string Damaged(std::string_view bytes) {
  std::string damaged(bytes);
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
  return damaged;
}

class VariantFetchTest : public testing::DownloadFixture {
 protected:
  ListedFile Listed(std::string_view bytes) { return {bytes.size(), Sha256Of(*crypto, bytes)}; }

  // a.exe goes from kText's source to its target; the list offers a patch from the source (whose bytes are
  // patchBytes) and the compressed copy, unless withSection is false.
  void Run(std::optional<std::string> installed, std::vector<std::string> answers, bool withSection = true,
           std::string_view patchBytes = kText.patch) {
    // The list is written out and parsed back below, so the run works on what a list file would
    // yield, including its form for the variants.
    UpdateList list;
    list.baseUrl = "http://h/u/";
    list.runFile = "a.exe";
    list.updateFiles = {"a.exe"};
    list.listedFiles["a.exe"] = Listed(kText.target);
    // patchBytes sets only what the list says about the patch; what the server sends comes from
    // answers. A test can therefore make the two agree or differ.
    if (withSection)
      list.variants["a.exe"] = {Listed(kText.gzip), {{Sha256Of(*crypto, kText.source), Listed(patchBytes)}}};
    state.List = ParseUpdateList(FormatUpdateList(list));
    state.AppDir = "C:\\App\\";
    state.UpdateDir = "C:\\App\\Update\\";
    system.directories.insert(state.UpdateDir);
    // Without a value there is no installed file at all, which is a different case from a file
    // with unknown content.
    if (installed) system.files["C:\\App\\a.exe"] = *installed;
    for (const std::string& body : answers) network.answers.push_back(Ok(body));
    // The run is a local object and the tests look at the results as soon as this method returns,
    // so all work has to be done within Start. That is why runSystem has runWorkerAtOnce set.
    UpdateRun run(state, system, runSystem, window, downloader, *crypto);
    run.Start();
  }
  // Cuts the paths out of everything sent, in order: "GET /u/a.exe.gz HTTP/1.1" yields
  // "/u/a.exe.gz", from four characters after the match up to the next space.
  std::vector<std::string> Requests() const {
    std::vector<std::string> paths;
    for (std::size_t at = network.sent.find("GET "); at != std::string::npos;
         at = network.sent.find("GET ", at + 1)) {
      paths.push_back(network.sent.substr(at + 4, network.sent.find(' ', at + 4) - at - 4));
    }
    return paths;
  }
  // A patch is named after the version it starts from: the first 16 hex digits, or 8 bytes, of the
  // source's hash, not of the patch's own.
  std::string PatchPath() {
    return "/u/a.exe." + HexOf(Sha256Of(*crypto, kText.source)).substr(0, 16) + ".patch";
  }

  testing::FakeRunSystem runSystem = [this] {
    testing::FakeRunSystem worker(system);
    worker.runWorkerAtOnce = true;
    return worker;
  }();
  UpdaterState state;
};

TEST_F(VariantFetchTest, EachFileTakesTheCheapestVariantThatWorks) {
  const std::string source(kText.source), target(kText.target), patch(kText.patch), gzip(kText.gzip);
  // The last two members have defaults, so a row gives them only when it differs. Each row has as
  // many answers as requests, in the order they are expected. In the kCode row the list and the
  // server agree on the patch, so its hash passes and only applying it to the source can fail.
  const struct {
    const char* name;
    std::optional<std::string> installed;
    std::vector<std::string> answers;
    std::vector<std::string> requests;  // "patch", "gz", "plain"
    bool withSection = true;
    std::string_view listedPatch = kText.patch;
  } cases[] = {
      {"the patch from the installed copy", source, {patch}, {"patch"}},
      {"an unknown installed version: the compressed copy", "a version nobody listed", {gzip}, {"gz"}},
      {"no installed copy: the compressed copy", std::nullopt, {gzip}, {"gz"}},
      {"a damaged patch: refused as it arrives, then the compressed copy",
       source,
       {Damaged(patch), gzip},
       {"patch", "gz"}},
      {"a patch from another version than it says: refused on applying",
       source,
       {std::string(kCode.patch), gzip},
       {"patch", "gz"},
       true,
       kCode.patch},
      {"both variants damaged: the plain file",
       source,
       {Damaged(patch), Damaged(gzip), target},
       {"patch", "gz", "plain"}},
      {"no [Variants]: the plain file, as before", source, {target}, {"plain"}, false},
      {"already installed: nothing travels", target, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes are reset by assignment, so the fixture's other objects go on using the same ones.
    // The state is not reset; Run sets again its list and both directories.
    network = FakeNetwork();
    system = FakeSystem();
    window = FakeWindow();
    Run(c.installed, c.answers, c.withSection, c.listedPatch);
    std::vector<std::string> expected;
    for (const std::string& kind : c.requests)
      expected.push_back(kind == "patch" ? PatchPath() : kind == "gz" ? "/u/a.exe.gz" : "/u/a.exe");
    EXPECT_EQ(Requests(), expected);
    EXPECT_EQ(system.files["C:\\App\\a.exe"], target);
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].icon, BoxIcon::Information);  // success, never an error box on the way
    // Variant files in the update directory have a tilde in their names, as in
    // "a.exe~patch~.partial", so this finds any left behind.
    for (const auto& [path, content] : system.files) EXPECT_EQ(path.find('~'), std::string::npos) << path;
  }
}

// An earlier run cut short in the patch left its partial file; this run has another installed version and
// takes the compressed copy: the patch's partial file is no use any more.
TEST_F(VariantFetchTest, APartialVariantGoesOnceTheFileIsStagedAnotherWay) {
  // Planted before Run, which only adds to the system's files. The installed version matches no
  // listed patch, so this download is never resumed and has to be removed all the same.
  system.files["C:\\App\\Update\\a.exe~patch~.partial"] = std::string(kText.patch.substr(0, 10));
  system.files["C:\\App\\Update\\a.exe~patch~.partial-validator"] = "http://h/u/a.exe.patch\n\"v1\"\n";
  Run("a version nobody listed", {std::string(kText.gzip)});
  EXPECT_EQ(system.files["C:\\App\\a.exe"], kText.target);
  for (const auto& [path, content] : system.files) EXPECT_EQ(path.find('~'), std::string::npos) << path;
}

TEST_F(VariantFetchTest, TheCurrentBarCountsTheBytesOnTheWire) {
  Run(std::string(kText.source), {std::string(kText.patch)});
  // The maximum is the size of the patch that travels, not of the larger or smaller file it
  // produces.
  const std::string max = "CurrentFileBar.Max=" + std::to_string(kText.patch.size());
  EXPECT_NE(std::find(window.log.begin(), window.log.end(), max), window.log.end());
  EXPECT_EQ(system.files["C:\\App\\a.exe"], kText.target);
}

TEST_F(VariantFetchTest, TheBoxComesOnlyWhenThePlainFileFailsToo) {
  Run(std::string(kText.source), {Damaged(kText.patch), Damaged(kText.gzip), Damaged(kText.target)});
  ASSERT_EQ(window.boxes.size(), 1u);
  // One box for three refused downloads, and its text names the file itself, not a variant.
  EXPECT_EQ(window.boxes[0].text, DownloadErrorText(Reason(TextId::FileAltered, {"a.exe"})));
  EXPECT_EQ(window.boxes[0].icon, BoxIcon::Error);
  EXPECT_EQ(system.files["C:\\App\\a.exe"], kText.source);
  EXPECT_FALSE(system.FileExists("C:\\App\\Update\\a.exe"));
}

// A patch that makes other bytes than listed, though well-formed and served as listed, is never staged.
TEST_F(VariantFetchTest, AResultUnlikeTheListIsNotStaged) {
  // Separate from the fixture's system, because this test calls FetchByVariant directly instead of
  // going through Run.
  FakeSystem files;
  files.files["C:\\App\\a.exe"] = std::string(kText.source);
  files.files["C:\\App\\Update\\a.exe"] = "staged before";
  // Same size as the real target, with one bit changed. Patch and compressed copy both arrive as
  // listed, so the mismatch shows only in the bytes they produce.
  std::string other(kText.target);
  other[0] = static_cast<char>(other[0] ^ 1);
  const VariantTarget target{"http://h/u/",    "a.exe",
                             "C:\\App\\a.exe", "C:\\App\\Update\\a.exe",
                             Listed(other),    Sha256Of(*crypto, kText.source)};
  network.answers = {Ok(kText.patch), Ok(kText.gzip)};
  Downloader quiet{client, files, window, *crypto};
  const FileVariants variants{Listed(kText.gzip), {{Sha256Of(*crypto, kText.source), Listed(kText.patch)}}};
  // Failure is a false result with no box. Exactly two requests show that the plain file is left
  // to the caller.
  EXPECT_FALSE(FetchByVariant(quiet, files, *crypto, target, variants));
  EXPECT_EQ(files.files["C:\\App\\Update\\a.exe"], "staged before");
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_TRUE(window.boxes.empty());
}

}  // namespace
}  // namespace updater
