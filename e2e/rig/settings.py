"""Where the rig finds what it runs and where it works: the programs of the build (from the environment that
CTest sets, else the default build), the rig's own Wine prefix and the port of the scripted server."""

import os
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
DEFAULT_BUILD = ROOT / "build" / "windows-x64"


def _setting(name, default):
    value = os.environ.get(name)
    return Path(value) if value else Path(default)


UPDATE_EXE = _setting("E2E_UPDATE_EXE", DEFAULT_BUILD / "e2e-bin" / "Update.exe")
DRIVER_EXE = _setting("E2E_DRIVER_EXE", DEFAULT_BUILD / "e2e" / "driver.exe")
SAMPLE_HOST_EXE = _setting("E2E_SAMPLE_HOST_EXE", DEFAULT_BUILD / "e2e" / "SampleHost.exe")
WINE_RUN = _setting("E2E_WINE_RUN", ROOT / "cmake" / "wine-run")
SHOTS_DIR = _setting("E2E_SHOTS_DIR", DEFAULT_BUILD / "e2e-shots")
# The rig's own prefix: its settings (virtual desktop, fonts, the browser recorder) stay out of the prefix
# that the unit tests use, and ending its Wine server disturbs nobody else.
PREFIX = _setting("E2E_WINEPREFIX", Path.home() / ".wine-updater-e2e")

# The test build of Update.exe fetches its list from this port (fixed when it is built: E2E_PORT).
SCRIPTED_PORT = int(os.environ.get("E2E_PORT") or 18080)
