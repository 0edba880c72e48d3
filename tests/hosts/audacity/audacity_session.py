"""Audacity 3.2 run headless under Xvfb and driven through mod-script-pipe.

Every wait is bounded: a hung or crashed Audacity fails the call that waits
for it, and stop() ends the whole process group it started, so nothing it
spawned outlives the test.
"""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import time

START_SECONDS = 30  # until the pipes are there and the first command answers
COMMAND_SECONDS = 60


class AudacityError(Exception):
    pass


def require_tools(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            raise AudacityError(f"{tool} is not installed (scripts/bootstrap.sh installs it)")


def _stop_group(process, grace=5):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait(grace)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        process.wait()


class PipeLock:
    """mod-script-pipe's two FIFOs have fixed names per user in /tmp, so two
    scripted Audacity runs of one user on one machine would answer each other's
    commands: each run holds this lock while its Audacity lives."""

    def __init__(self, seconds=120):
        self.path = f"/tmp/audacity_script_pipe.lock.{os.getuid()}"
        self.seconds = seconds
        self.file = None

    def __enter__(self):
        self.file = open(self.path, "a")
        deadline = time.monotonic() + self.seconds
        while True:
            try:
                fcntl.flock(self.file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return self
            except BlockingIOError:
                if deadline is not None and time.monotonic() > deadline:
                    raise AudacityError(f"another scripted Audacity held {self.path} for {self.seconds} s")
                time.sleep(0.2)

    def __exit__(self, *exc):
        self.file.close()


class VirtualDisplay:
    """An Xvfb server on a display number it picks itself (-displayfd)."""

    def __init__(self, log_path):
        self.log_path = log_path
        self.process = None
        self.display = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "1280x1024x24"],
                pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                start_new_session=True)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], START_SECONDS)
        number = os.read(read_end, 64).decode().strip() if ready else ""
        os.close(read_end)
        if not number:
            self.__exit__()
            raise AudacityError(f"Xvfb did not start; see {self.log_path}")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        if self.process is not None:
            _stop_group(self.process)


class Audacity:
    """One Audacity process whose configuration, data and temporary project
    files all live in `home`. Use as a context manager; cmd() sends one
    scripting command and returns its answer."""

    def __init__(self, home, display, environment, log_path):
        self.home = home
        self.display = display
        self.environment = environment
        self.log_path = log_path
        self.process = None
        self.to_pipe = None
        self.from_pipe = None
        self.pending = b""

    def __enter__(self):
        uid = os.getuid()
        to_path = f"/tmp/audacity_script_pipe.to.{uid}"
        from_path = f"/tmp/audacity_script_pipe.from.{uid}"
        # FIFOs an earlier run left behind (the lock is held, so no scripted
        # Audacity of this user is using them): the ones to open must be the
        # new Audacity's.
        for path in (to_path, from_path):
            if os.path.exists(path):
                os.unlink(path)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "LV2_PATH", "VST_PATH", "LADSPA_PATH", "SESSION_MANAGER")}
        env.update(HOME=self.home, XDG_CONFIG_HOME=f"{self.home}/.config", XDG_CACHE_HOME=f"{self.home}/.cache",
                   XDG_DATA_HOME=f"{self.home}/.local/share", XDG_RUNTIME_DIR=f"{self.home}/runtime",
                   DISPLAY=self.display)
        env.update(self.environment)
        os.makedirs(f"{self.home}/runtime", mode=0o700, exist_ok=True)
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(["audacity"], env=env, cwd=self.home, stdout=log,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                            start_new_session=True)
        try:
            deadline = time.monotonic() + START_SECONDS
            while not (os.path.exists(to_path) and os.path.exists(from_path)):
                self._check_alive(deadline, "create its script pipes")
                time.sleep(0.05)
            # The server opens its command pipe first, then its answer pipe.
            while self.to_pipe is None:
                try:
                    self.to_pipe = os.open(to_path, os.O_WRONLY | os.O_NONBLOCK)
                except OSError:  # ENXIO: no reader yet
                    self._check_alive(deadline, "open its command pipe")
                    time.sleep(0.05)
            os.set_blocking(self.to_pipe, True)
            self.from_pipe = os.open(from_path, os.O_RDONLY | os.O_NONBLOCK)
            self._synchronize(deadline)
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        for fd in (self.to_pipe, self.from_pipe):
            if fd is not None:
                os.close(fd)
        self.to_pipe = self.from_pipe = None
        if self.process is not None:
            _stop_group(self.process)

    def cmd(self, command, seconds=COMMAND_SECONDS):
        """The answer's text without its closing status line; raises unless
        the status is OK."""
        os.write(self.to_pipe, (command + "\n").encode())
        deadline = time.monotonic() + seconds
        answer = self._read_until(b"BatchCommand finished: ", deadline, command)
        status = self._read_until(b"\n\n", deadline, command)
        if status.strip() != "OK":
            raise AudacityError(f"{command!r} failed: {answer.strip()} ({status.strip()})")
        return answer[:-len("BatchCommand finished: ")]

    def _synchronize(self, deadline):
        # The answer to the first command after the start can go missing, so
        # answers are lined up with commands by messages that echo a token.
        for n in range(1000):
            token = f"mavrel-sync-{n}"
            os.write(self.to_pipe, f"Message: Text={token}\n".encode())
            try:
                self._read_until(f"{token}\nBatchCommand finished: OK\n\n".encode(),
                                 min(deadline, time.monotonic() + 0.5), "sync")
                self.pending = b""
                return
            except TimeoutError:
                self._check_alive(deadline, "answer on its script pipe")
        raise AudacityError("Audacity never answered on its script pipe")

    def _read_until(self, marker, deadline, what):
        while marker not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0:
                if what == "sync":
                    raise TimeoutError
                self._check_alive(None, f"answer {what!r}")
                raise AudacityError(f"no answer to {what!r} in the time allowed; see {self.log_path}")
            ready, _, _ = select.select([self.from_pipe], [], [], min(left, 0.2))
            if ready:
                data = os.read(self.from_pipe, 65536)
                if data:
                    self.pending += data
                    continue
                time.sleep(0.02)  # the writer end is not open (yet)
            self._check_alive(None, f"answer {what!r}")
        end = self.pending.index(marker) + len(marker)
        text, self.pending = self.pending[:end], self.pending[end:]
        return text.decode(errors="replace")

    def _check_alive(self, deadline, what):
        if self.process.poll() is not None:
            raise AudacityError(f"Audacity ended (status {self.process.returncode}) before it could {what}; "
                                f"see {self.log_path}")
        if deadline is not None and time.monotonic() > deadline:
            raise AudacityError(f"Audacity did not {what} within {START_SECONDS} s; see {self.log_path}")
