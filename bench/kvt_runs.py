"""What the whole-process benchmarks of this folder share: a device (KVT.exe)
on a free loopback port, one `kvt put` of a local tree against it, with the
tool's wall time and peak resident memory, every process optionally pinned to
processors. Every device started is stopped however the run ends."""
import os
import secrets
import shutil
import signal
import socket
import subprocess
import tempfile
import time

MIB = 1 << 20
LOGIN = "bench"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    out = subprocess.run(["ss", "-Htln", f"sport = :{port}"], capture_output=True, text=True).stdout
    return out.strip() != ""


def pinned(cpus, argv):
    return (["taskset", "-c", cpus] if cpus else []) + argv


def check_build(bindir):
    for name in ("KVT.exe", "kvt"):
        if not os.access(os.path.join(bindir, name), os.X_OK):
            raise SystemExit(f"missing {bindir}/{name} (build the hosts there first)")


class Device:
    """KVT.exe serving a fresh folder `root`; its peak memory once stopped."""

    def __init__(self, bindir, root, cpus=None):
        shutil.rmtree(root, ignore_errors=True)
        os.makedirs(root)
        self.root = root
        self.port = free_port()
        self.password = secrets.token_hex(12)
        self.log = open(root + ".log", "w")
        argv = [os.path.join(bindir, "KVT.exe"), "--root", root, "--port", str(self.port),
                "--login", LOGIN, "--password", self.password]
        self.proc = subprocess.Popen(pinned(cpus, argv), stdout=self.log, stderr=subprocess.STDOUT)
        self.peak_kib = None
        for _ in range(400):
            if listening(self.port):
                return
            if self.proc.poll() is not None:
                break
            time.sleep(0.025)
        self.stop()
        raise SystemExit(f"KVT.exe did not start (see {root}.log)")

    def stop(self):
        if self.proc.returncode is None:
            self.peak_kib = vm_hwm_kib(self.proc.pid)
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait()
        self.log.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def vm_hwm_kib(pid):
    """The peak resident memory of a running process (its VmHWM)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def put_tree(bindir, device, local, cpus=None, peak=False):
    """Uploads the whole folder `local`: (seconds, peak KiB of kvt or None).
    The peak comes from GNU time, which starts kvt from a small process: a
    child's peak counts that of the process it was forked from."""
    pwfile = device.root + ".pw"
    with open(pwfile, "w") as f:
        f.write(device.password + "\n")
    argv = [os.path.join(bindir, "kvt"), "-a", "127.0.0.1", "-p", str(device.port), "-l", LOGIN,
            "--password-file", pwfile, "-d", local, "put"]
    peak_file = device.root + ".peak"
    if peak:
        argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv
    with open(device.root + ".kvt.log", "w") as log:
        start = time.perf_counter()
        rc = subprocess.run(pinned(cpus, argv), stdout=log, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL).returncode
        seconds = time.perf_counter() - start
    if rc != 0:
        raise SystemExit(f"kvt put failed with {rc} (see {device.root}.kvt.log)")
    if not peak:
        return seconds, None
    with open(peak_file) as f:
        return seconds, int(f.read().split()[-1])


def same_files(a, b):
    """True when every file below `a` is below `b` with the same bytes."""
    for top, _, names in os.walk(a):
        for n in names:
            p = os.path.join(top, n)
            q = os.path.join(b, os.path.relpath(p, a))
            if not os.path.isfile(q) or os.path.getsize(p) != os.path.getsize(q):
                return False
            with open(p, "rb") as x, open(q, "rb") as y:
                while True:
                    a_part, b_part = x.read(MIB), y.read(MIB)
                    if a_part != b_part:
                        return False
                    if not a_part:
                        break
    return True


def work_folder(prefix):
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None   # the disk stays out of the figures

    return tempfile.mkdtemp(prefix=prefix, dir=base)
