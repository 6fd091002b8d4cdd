#!/usr/bin/env python3
"""Runs a command as a user runs it from a terminal: in a session of its own whose controlling
terminal is a new pseudo-terminal, which is also its standard input. Its standard output and
error stay what this script was given (files the test reads). SIGINT sent to this script is
typed into the terminal as Ctrl-C, as the user's key press. Exits with the command's status
(128 + N when signal N ended it).

Wine gives a window program a console only when it starts from a terminal: this is how the
tests start brindlecap.exe "from a console".

Usage: in_terminal.py COMMAND [ARGUMENT...]
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import termios


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    master, slave = os.openpty()

    def take_terminal() -> None:
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    child = subprocess.Popen(sys.argv[1:], stdin=slave, preexec_fn=take_terminal, close_fds=True)
    os.close(slave)
    signal.signal(signal.SIGINT, lambda *_: os.write(master, b"\x03"))
    while child.poll() is None:
        # What the terminal echoes is read and dropped, so that it never fills up.
        try:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                os.read(master, 4096)
        except InterruptedError:
            pass
        except OSError:
            child.wait()
    status = child.returncode
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
