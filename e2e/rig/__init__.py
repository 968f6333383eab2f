"""The end-to-end rig: Update.exe under Wine on one X display, against servers on 127.0.0.1. One module per
job, each usable alone:

- wine_session: the X display and the rig's Wine prefix, the processes started there, screenshots, and the
  record of the home pages opened;
- servers: the shared loopback listener, the scripted HTTP server and a real nginx;
- program_folder: a program folder with a copy of Update.exe, its control file and update list (GBK);
- driver: driver.exe, which reads the updater's windows and presses its buttons, and the control
  identifiers of the main window;
- updater: one Update.exe process;
- settings and waiting: where the rig finds its programs, and bounded waits.

Every wait is bounded. Whatever the rig starts, it ends: Session.close() kills its processes and the Wine
server of its prefix, and runs at exit. The cases import the names below from the package itself.
"""

from .driver import (BTN_CANCEL, BTN_UPDATE, IMAGE1, LABEL1, LABEL2, LABEL_SHOW_INFO, PANEL1, PB_CUR,
                     PB_WHOLE, WM_CLOSE, Driver, DriverCrash, DriverError)
from .program_folder import ProgramFolder, ini_bytes
from .servers import LoopbackServer, Nginx, ScriptedServer, free_port, http_response, read_request_head
from .settings import (DEFAULT_BUILD, DRIVER_EXE, PREFIX, ROOT, SAMPLE_HOST_EXE, SCRIPTED_PORT, SHOTS_DIR,
                       UPDATE_EXE, WINE_RUN)
from .updater import Updater
from .waiting import wait_until
from .wine_session import Session, exit_on_termination, session

__all__ = [
    "BTN_CANCEL", "BTN_UPDATE", "DEFAULT_BUILD", "DRIVER_EXE", "IMAGE1", "LABEL1", "LABEL2",
    "LABEL_SHOW_INFO", "PANEL1", "PB_CUR", "PB_WHOLE", "PREFIX", "ROOT", "SAMPLE_HOST_EXE", "SCRIPTED_PORT",
    "SHOTS_DIR", "UPDATE_EXE", "WINE_RUN", "WM_CLOSE", "Driver", "DriverCrash", "DriverError",
    "LoopbackServer", "Nginx", "ProgramFolder", "ScriptedServer", "Session", "Updater", "exit_on_termination",
    "free_port", "http_response", "ini_bytes", "read_request_head", "session", "wait_until",
]
