#!/usr/bin/env python3
"""Runs a command on a pseudo-terminal, types a line once the prompt shows and
prints what the terminal showed (cursor-control sequences removed). Exits with
the command's status, or 1 when any word of the typed line showed on the
terminal.

Usage: terminal.py <prompt> <line> <command> [argument...]"""
import os
import pty
import re
import select
import sys
import time


def main():
    prompt, line, command = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3:]
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    shown = b""

    def visible():
        # Wine's console draws text one character at a time between cursor
        # commands, and moves the cursor over blanks.
        return re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", shown)

    def read_until(wanted, seconds):
        nonlocal shown
        deadline = time.monotonic() + seconds
        while (wanted is None or wanted not in visible()) and time.monotonic() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.5)
            if not ready:
                continue
            try:
                data = os.read(fd, 4096)
            except OSError:  # the command has ended
                return
            if not data:
                return
            shown += data

    read_until(prompt, 120)
    if prompt not in visible():
        print(visible().decode(errors="replace"))
        print("terminal.py: the prompt did not show", file=sys.stderr)
        os.kill(pid, 9)
        return 1
    # Under Wine a line typed before the console's read has begun is lost; give
    # the program a moment past its prompt.
    time.sleep(1)
    os.write(fd, line + b"\r")
    read_until(None, 60)
    _, status = os.waitpid(pid, 0)
    print(visible().decode(errors="replace"))
    # Wine draws a blank as a cursor move: look for each word of the line.
    if any(word in visible() for word in line.split()):
        print("terminal.py: the typed line showed on the terminal", file=sys.stderr)
        return 1
    return os.waitstatus_to_exitcode(status)


sys.exit(main())
