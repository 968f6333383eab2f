"""Bounded waiting: every wait of the rig ends, with the condition met or with an error that says what was
awaited, and a process asked to end is killed when it does not."""

import subprocess
import time


def wait_until(condition, timeout, interval=0.1, what="condition"):
    """Polls condition() until it returns something true; returns that, or raises TimeoutError."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def stop_process(process, timeout=10):
    """Asks the process to end, then kills it when it has not ended within timeout seconds."""
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=timeout)
