#include "support/download_fixture.h"

namespace updater::testing {

DownloadFixture::DownloadFixture() : crypto(NewSystemCrypto()), downloader(client, system, window, *crypto) {}

}  // namespace updater::testing
