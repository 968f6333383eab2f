"""The main window's control identifiers and tray menu items, read from src/win/control_ids.h, the header
that the program and the driver compile, by their names there without the leading k ("StartButton")."""

import re

from .settings import ROOT

HEADER = ROOT / "src" / "win" / "control_ids.h"
# The names the rig and its cases use; the header must have each of them.
EXPECTED = ("StartButton", "CurrentFileBar", "VersionPanel", "Banner", "WholeBar", "WholeBarLabel",
            "CurrentFileBarLabel", "CancelButton", "StatusLabel", "ToggleWindowItem", "MenuSeparator",
            "ExitItem")
_DEFINITION = re.compile(r"^inline constexpr int k(\w+) = (\d+);$", re.MULTILINE)


def read_control_ids(text):
    """The identifiers defined in the header's text by name; a name missing or given twice, or two names with
    one number, is an error, not a guess."""
    ids = {}
    for name, number in _DEFINITION.findall(text):
        if name in ids:
            raise ValueError(f"control_ids.h defines k{name} twice")
        ids[name] = int(number)
    missing = [name for name in EXPECTED if name not in ids]
    if missing:
        raise ValueError(f"control_ids.h lacks {', '.join('k' + name for name in missing)}")
    if len(set(ids.values())) != len(ids):
        raise ValueError("control_ids.h gives two controls one identifier")
    return ids


CONTROL_IDS = read_control_ids(HEADER.read_text(encoding="utf-8"))
