"""The end-to-end rig: Update.exe under Wine on one X display, against servers on 127.0.0.1. One module per
job, each usable alone:

- wine_session: the X display and the rig's Wine prefix, the processes started there, screenshots, and the
  record of the home pages opened;
- servers: the shared loopback listener, the scripted HTTP server and a real nginx;
- squid: a real squid as a case's proxy, plain or asking for Basic authentication;
- program_folder: a program folder with a copy of Update.exe, its control file and update list (GBK);
- driver: driver.exe, which reads the updater's windows and presses its buttons, with the control
  identifiers read from the program's own header (control_ids);
- updater: one Update.exe process;
- internet_settings: the current user's proxy settings, written for a case and put back after it;
- settings and waiting: where the rig finds its programs, and bounded waits.

Every wait is bounded. Whatever the rig starts, it ends: Session.close() kills its processes and the Wine
server of its prefix, and runs at exit. The cases import the names below from the package itself.
"""

from .control_ids import CONTROL_IDS
from .driver import MAIN_WINDOW_CLASS, WM_CLOSE, WM_COMMAND, Driver, DriverCrash, DriverError
from .internet_settings import settings_blob, user_proxy_settings
from .program_folder import ProgramFolder, ini_bytes
from .servers import LoopbackServer, Nginx, ScriptedServer, free_port, http_response, read_request_head
from .squid import Squid
from .settings import (DEFAULT_BUILD, DRIVER_EXE, PREFIX, ROOT, SAMPLE_HOST_EXE, SCRIPTED_PORT, SHOTS_DIR,
                       UPDATE_EXE, WINE_RUN)
from .updater import Updater
from .waiting import wait_until
from .wine_session import Session, exit_on_termination, session

__all__ = [
    "CONTROL_IDS", "DEFAULT_BUILD", "DRIVER_EXE", "MAIN_WINDOW_CLASS", "PREFIX", "ROOT", "SAMPLE_HOST_EXE",
    "SCRIPTED_PORT", "SHOTS_DIR", "UPDATE_EXE", "WINE_RUN", "WM_CLOSE", "WM_COMMAND", "Driver", "DriverCrash",
    "DriverError", "LoopbackServer", "Nginx", "ProgramFolder", "ScriptedServer", "Session", "Squid", "Updater",
    "exit_on_termination", "free_port", "http_response", "ini_bytes", "read_request_head", "session",
    "settings_blob", "user_proxy_settings", "wait_until",
]
