#!/usr/bin/env python3
"""The whole run under Wine: the e2e rig's signed Update.exe updates a program folder of 300 files / 200 MiB
(bench/make_release.py) from nginx on 127.0.0.1, timed from the click on the start button to the success box,
against curl fetching the same files from the same nginx plus cp of them into a folder; and the same release
made with --previous from the one before it (10 files changed), installed over that one: its time and the
bytes nginx sent, against those of the plain release. Beside them the file work alone under Wine
(bench/file_work_floor.cpp: each file written to a partial file and renamed, then copied aside and renamed over
its installed name), the least any crash-safe run does there. Then the host program's downtime, median of 3
automatic runs of each release with the sample host running (from the host's WM_CLOSE to the first heartbeat of
the host started again), beside the floor of the install alone (the copy and rename of the changed files).

    bench/whole_run.py WORK_DIR [GOALS_FILE]      GOALS_FILE gets one line per goal: "goal NAME|met|FIGURE"

The programs and the port come from the environment as for the e2e rig (E2E_PORT, E2E_SIGNED_UPDATE_EXE,
E2E_DRIVER_EXE, E2E_TEST_KEY, E2E_PRODUCT, E2E_WINEPREFIX), update-pack from UPDATE_PACK, the floor from
FILE_WORK_FLOOR_EXE (left out when it is not built); BENCH_RUNS rounds.
"""

import filecmp
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "e2e"))
import rig  # noqa: E402
from run_helpers import HOST, UPDATED, HostLog, end_hosts, start_program  # noqa: E402
from signed_lists import PRODUCT, SIGNED_UPDATE_EXE, TEST_KEY  # noqa: E402

UPDATE_PACK = Path(os.environ.get("UPDATE_PACK", ROOT / "build" / "native" / "update-pack"))
FILE_WORK_FLOOR_EXE = Path(os.environ.get("FILE_WORK_FLOOR_EXE",
                                          ROOT / "build" / "windows-x64" / "bench" / "file_work_floor.exe"))
RUN_LIMIT_S = 600
DOWNTIME_RUNS = 3
# nginx's combined log: the request, the status and the body bytes sent.
LOG_LINE = re.compile(r'"GET (\S+) HTTP/1\.1" (\d{3}) (\d+)')


def make_releases(work, files_dir):
    """The old release in work/old, the new one in files_dir (where nginx serves it); returns the names."""
    subprocess.run([sys.executable, str(ROOT / "bench" / "make_release.py"), str(work / "old"), str(files_dir),
                    "--short-names"], check=True, timeout=900)
    return sorted(path.name for path in (work / "old").iterdir() if path.is_file())


def make_list(files_dir, out, base_url, run_file, previous=None):
    """A list signed with the rig's test key, as the maker makes it; with previous, its variants too."""
    args = [str(UPDATE_PACK), "make", str(files_dir), "-o", str(out), "--title", "Bench", "--version",
            "2.0", "--url", base_url, "--run-file", run_file, "--product", PRODUCT, "--key", str(TEST_KEY)]
    if previous:
        args += ["--previous", str(previous)]
    result = subprocess.run(args, capture_output=True, timeout=1800)
    if result.returncode != 0:
        raise RuntimeError(f"update-pack make failed: {result.stderr.decode(errors='replace')}")


class Bench:
    def __init__(self, work):
        self.work = work
        self.www = work / "www"
        self.files = self.www / "update" / "files"
        self.files.mkdir(parents=True)
        self.names = make_releases(work, self.files)
        # The host program is part of the release, as in a real one, and the same in both: never fetched again.
        for folder in (work / "old", self.files):
            shutil.copyfile(rig.SAMPLE_HOST_EXE, folder / HOST)
        self.names = sorted(self.names + [HOST])
        self.nginx = rig.Nginx(root=self.www, port=rig.SCRIPTED_PORT)
        base_url = self.nginx.url("update/files/")
        print(f"whole run: making the lists of {len(self.names)} files (the patches and compressed copies "
              "take a while)", file=sys.stderr)
        # The sample host program is the run file: the runs that time the downtime stop it and start it again.
        make_list(self.files, self.www / "update" / "plain.txt", base_url, HOST)
        make_list(self.files, self.www / "update" / "patched.txt", base_url, HOST, work / "old")
        self.changed = [name for name in self.names
                        if not filecmp.cmp(work / "old" / name, self.files / name, shallow=False)]
        self.release_bytes = sum((self.files / name).stat().st_size for name in self.names)
        self.nginx.start()
        try:
            self.session = rig.Session()
            self.driver = rig.Driver(self.session)
        except BaseException:
            self.nginx.stop()
            raise

    def close(self):
        self.session.close()
        self.nginx.stop()

    def served_since(self, mark):
        """(requests, body bytes) nginx logged after its first mark lines."""
        entries = [LOG_LINE.search(line) for line in self.nginx.access_log()[mark:]]
        entries = [entry for entry in entries if entry]
        bad = [entry.group(1) for entry in entries if entry.group(2) != "200"]
        if bad:
            raise RuntimeError(f"nginx answered these with other than 200: {bad}")
        return len(entries), sum(int(entry.group(3)) for entry in entries)

    def serve_list(self, list_name):
        for suffix in ("", ".sig"):
            shutil.copyfile(self.www / "update" / (list_name + suffix),
                            self.www / "update" / ("updatelist.txt" + suffix))

    def program_folder(self, list_name, installed):
        """A fresh program folder (with the installed release's files, if any), the list served for it."""
        self.serve_list(list_name)
        folder = rig.ProgramFolder(name="app", exe=SIGNED_UPDATE_EXE)
        for name in self.names if installed else ():
            shutil.copyfile(installed / name, folder.path / name)
        return folder

    def check_installed(self, folder):
        for name in self.names:
            if not filecmp.cmp(folder.path / name, self.files / name, shallow=False):
                raise RuntimeError(f"{name} in the program folder is not the release's")

    def downtime_run(self, list_name, installed):
        """One automatic run of Update.exe in a fresh program folder with the sample host running (and
        started again by the updater): seconds from the host's WM_CLOSE to the new host's first heartbeat."""
        folder = self.program_folder(list_name, installed)
        try:
            shutil.copyfile(rig.SAMPLE_HOST_EXE, folder.path / HOST)  # installed, as the release has it
            (folder.path / "heartbeat").write_bytes(b"")
            folder.write_control({"NewOK": "0", "CurrentVer": "1.0", "AutoUpdate": "1", "NeedRun": "1"})
            hosts = HostLog(folder.path)
            start_program(self.session, folder.path / HOST)
            first = rig.wait_until(lambda: hosts.beats(), 60, what="the host's heartbeat")[0][1]
            updater = rig.Updater(self.session, folder.exe)
            if updater.wait_exit(timeout=RUN_LIMIT_S) != 0:
                raise RuntimeError("Update.exe ended with an error")
            self.check_installed(folder)
            closing = [line for line in hosts.lines() if line.startswith("closing t=")]
            if len(closing) != 1:
                raise RuntimeError(f"the host was not closed once: {hosts.lines()[-5:]}")
            again = rig.wait_until(lambda: [t for t, pid in hosts.beats() if pid != first], 60,
                                   what="the host started again")
            return (again[0] - int(closing[0].split()[1].split("=")[1])) / 1000
        finally:
            end_hosts(self.session)  # the one the updater started too
            self.session.end_processes()
            folder.remove()

    def updater_run(self, list_name, installed):
        """One run of Update.exe in a fresh program folder (with the installed release's files, if any):
        returns (seconds from the click to the success box, the same less one driver call, requests, bytes)."""
        folder = self.program_folder(list_name, installed)
        try:
            folder.write_control({"NewOK": "0", "CurrentVer": "1.0", "AutoUpdate": "0", "NeedRun": "0"})
            mark = len(self.nginx.access_log())
            updater = rig.Updater(self.session, folder.exe)
            log = folder.update_dir / "update.log"
            # The list is fetched and checked at start-up; the click comes once the window shows it.
            rig.wait_until(lambda: log.exists() and b"start-up: list NewVer=" in log.read_bytes(), 120,
                           what="the list read at start-up")
            if not self.driver.wait_main_window(timeout=60):
                raise RuntimeError("no main window")
            start = time.monotonic()
            self.driver.click("StartButton")
            boxes = self.driver.wait_box(timeout=RUN_LIMIT_S)
            seconds = time.monotonic() - start
            # What one driver call costs around the updater's own time (Wine starting and ending it).
            call_start = time.monotonic()
            self.driver.boxes()
            driver_call = time.monotonic() - call_start
            if len(boxes) != 1 or boxes[0]["texts"] != [UPDATED]:
                raise RuntimeError(f"the run ended with {boxes}; its log: {log.read_bytes()[-3000:]!r}")
            self.check_installed(folder)
            self.driver.press_box(boxes[0]["buttons"][0])
            updater.wait_exit(timeout=60)
            return (seconds, seconds - driver_call, *self.served_since(mark))
        finally:
            self.session.end_processes()
            folder.remove()

    def file_work_floor(self, names=None):
        """Seconds of the file work alone under Wine, in the rig's prefix, for the release's files or the
        names given: (the whole, the install's share)."""
        target = self.work / "floor"
        shutil.rmtree(target, ignore_errors=True)
        try:
            result = self.session.wine(str(FILE_WORK_FLOOR_EXE), windows_path(self.files), windows_path(target),
                                       *(names or self.names), timeout=RUN_LIMIT_S, check=False)
        finally:
            shutil.rmtree(target, ignore_errors=True)
        output = result.stdout.decode(errors="replace")
        found = [re.search(rf"{what} ([0-9.]+)", output) for what in ("file-work-floor", "install-floor")]
        if result.returncode != 0 or not all(found):
            raise RuntimeError(f"file_work_floor failed: {result.stderr.decode(errors='replace')[-2000:]}")
        return tuple(float(match.group(1)) for match in found)

    def curl_and_cp(self):
        """curl fetching every file of the release over one connection, then cp of them into a folder:
        (seconds, curl's share)."""
        fetched, copied = self.work / "curl", self.work / "cp"
        for folder in (fetched, copied):
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir()
        urls = [self.nginx.url("update/files/" + name) for name in self.names]
        start = time.monotonic()
        curl = subprocess.run(["curl", "-sf", "--output-dir", str(fetched), "--remote-name-all", *urls],
                              timeout=RUN_LIMIT_S)
        if curl.returncode != 0:
            raise RuntimeError(f"curl of the release's files failed with exit code {curl.returncode}")
        fetched_at = time.monotonic()
        subprocess.run(["cp", *(str(fetched / name) for name in self.names), str(copied)], check=True,
                       timeout=RUN_LIMIT_S)
        end = time.monotonic()
        if not filecmp.cmp(copied / self.names[-1], self.files / self.names[-1], shallow=False):
            raise RuntimeError("curl and cp gave another last file")
        return end - start, fetched_at - start


def windows_path(path):
    """The path as a program under Wine sees it: Wine's Z: drive is the Unix root."""
    return "Z:" + str(path).replace("/", "\\")


def main():
    work = Path(sys.argv[1]).resolve()
    goals = sys.argv[2] if len(sys.argv) > 2 else os.devnull
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    work.mkdir(parents=True, exist_ok=True)
    # The rig's program folders and nginx's work go under WORK_DIR too.
    tempfile.tempdir = str(work)
    bench = Bench(work)
    try:
        bench.curl_and_cp()  # not counted: the first pass over fresh files
        plain, patched, curl, floor = [], [], [], []
        for round_number in range(1, runs + 1):
            plain.append(bench.updater_run("plain.txt", None))
            curl.append(bench.curl_and_cp())
            if FILE_WORK_FLOOR_EXE.is_file():
                floor.append(bench.file_work_floor()[0])
            patched.append(bench.updater_run("patched.txt", work / "old"))
            print(f"whole run: round {round_number} of {runs} done", file=sys.stderr)
        downtime = {"plain": [], "patched": []}
        install_floor = {"plain": [], "patched": []}
        for _ in range(DOWNTIME_RUNS):
            downtime["plain"].append(bench.downtime_run("plain.txt", None))
            downtime["patched"].append(bench.downtime_run("patched.txt", work / "old"))
            if FILE_WORK_FLOOR_EXE.is_file():
                install_floor["plain"].append(bench.file_work_floor()[1])
                install_floor["patched"].append(bench.file_work_floor(bench.changed)[1])
    finally:
        bench.close()

    def median(rows, column):
        return statistics.median(row[column] for row in rows)

    ratio = statistics.median(ours[1] / theirs[0] for ours, theirs in zip(plain, curl))
    plain_bytes, patched_bytes = plain[0][3], patched[0][3]
    share = patched_bytes / plain_bytes
    mib = bench.release_bytes / 2**20
    print(f"whole run under Wine, {len(bench.names)} files / {mib:.1f} MiB, medians of {runs} rounds:")
    print(f"  Update.exe, plain release: {median(plain, 1):.3f} s from the click to the success box "
          f"({median(plain, 0):.3f} s by the driver, less one driver call); {plain[0][2]} requests, "
          f"{plain_bytes:,} bytes sent by nginx")
    print(f"  curl + cp of the same files: {median(curl, 0):.3f} s (curl {median(curl, 1):.3f} s)")
    if floor:
        print(f"  the file work alone under Wine: {statistics.median(floor):.3f} s, "
              f"{statistics.median(f / theirs[0] for f, theirs in zip(floor, curl)):.3f} times curl + cp; "
              f"ours / file work {statistics.median(ours[1] / f for ours, f in zip(plain, floor)):.3f}")
    print(f"  Update.exe by patches from the release before ({patched[0][2]} requests): {median(patched, 1):.3f} s "
          f"({median(patched, 0):.3f} s by the driver); {patched_bytes:,} bytes, {100 * share:.2f} % of the plain "
          "release's")
    print(f"  ours / (curl + cp) {ratio:.3f} (goal <= 1.3: {'met' if ratio <= 1.3 else 'MISSED'}); patch bytes "
          f"{100 * share:.2f} % of the plain release (goal <= 10 %: {'met' if share <= 0.10 else 'MISSED'})")
    print(f"  the host program's downtime (its WM_CLOSE to its new start), medians of {DOWNTIME_RUNS} automatic "
          f"runs; before, it was closed for the whole run ({median(plain, 1):.3f} s plain, "
          f"{median(patched, 1):.3f} s by patches):")
    downtime_ratios = []
    for kind, files in (("plain", len(bench.names)), ("patched", len(bench.changed))):
        closed = statistics.median(downtime[kind])
        line = f"    {kind} release: {closed:.3f} s"
        if install_floor[kind]:
            floor_s = statistics.median(install_floor[kind])
            downtime_ratios.append(closed / floor_s)
            line += (f"; the install's file work alone ({files} files copied and renamed) {floor_s:.3f} s, "
                     f"ratio {closed / floor_s:.2f}")
        print(line)
    downtime_met = bool(downtime_ratios) and max(downtime_ratios) <= 1.5
    if downtime_ratios:
        print(f"  downtime / install floor {max(downtime_ratios):.2f} at most (goal <= 1.5: "
              f"{'met' if downtime_met else 'MISSED'})")
    with open(goals, "a") as out:
        if downtime_ratios:
            out.write(f"goal downtime/install floor <= 1.5|{'met' if downtime_met else 'missed'}|"
                      f"{max(downtime_ratios):.2f}\n")
        out.write(f"goal whole run ours/(curl+cp) <= 1.3|{'met' if ratio <= 1.3 else 'missed'}|{ratio:.3f}\n")
        out.write(f"goal whole run patch bytes <= 10 %|{'met' if share <= 0.10 else 'missed'}|"
                  f"{100 * share:.2f} %\n")


if __name__ == "__main__":
    main()
