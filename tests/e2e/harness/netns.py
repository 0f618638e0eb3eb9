"""A network namespace of the test's own, with its hosts file and trust store, and the way in for commands, sockets."""

import contextlib
import ctypes
import os
import re
import shutil
import subprocess
import time

from .processes import is_alive
from .waiting import HarnessError

_CLONE_NEWNET = 0x40000000
_libc = ctypes.CDLL(None, use_errno=True)
_NAME_PATTERN = re.compile(r"^vildra-e2e-(\d+)-(\d+)$")
NETNS_ETC = "/etc/netns"


def _ip(*args, check=True):
    result = subprocess.run(["ip", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and result.returncode != 0:
        raise HarnessError(f"ip {' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def list_namespaces():
    """Names of the network namespaces `ip netns` knows."""
    out = _ip("netns", "list").stdout
    return [line.split()[0] for line in out.splitlines() if line.strip()]


def remove_stale_namespaces():
    """Deletes namespaces (and their /etc/netns folders) left by earlier test processes that died without
    cleaning up, recognised by the process id in their name. Returns the names removed."""
    removed = []
    names = set(list_namespaces())
    with contextlib.suppress(FileNotFoundError):
        names.update(os.listdir(NETNS_ETC))
    for name in sorted(names):
        match = _NAME_PATTERN.match(name)
        if not match or int(match.group(1)) == os.getpid() or is_alive(int(match.group(1))):
            continue
        _ip("netns", "delete", name, check=False)
        shutil.rmtree(os.path.join(NETNS_ETC, name), ignore_errors=True)
        removed.append(name)
    return removed


def _setns(fd, what):
    if _libc.setns(fd, _CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise HarnessError(f"setns into {what}: {os.strerror(err)}")


class NetworkNamespace:
    """`ip netns add NAME` with loopback up, a second loopback address, and /etc/netns/NAME holding the
    hosts file and an ssl folder whose certs/ca-certificates.crt holds only the test CA; `ip netns exec`
    shows them as /etc/hosts and /etc/ssl inside the namespace, and nowhere else."""

    _counter = 0

    def __init__(self, hosts, ca_pem):
        NetworkNamespace._counter += 1
        self.name = f"vildra-e2e-{os.getpid()}-{NetworkNamespace._counter}"
        self.etc = os.path.join(NETNS_ETC, self.name)
        self.hosts = list(hosts)
        self._ca_pem = ca_pem
        self._created = False

    def create(self):
        _ip("netns", "add", self.name)
        self._created = True
        _ip("-n", self.name, "link", "set", "lo", "up")
        # WebKit's name lookups fail while loopback holds only 127.0.0.1 (measured): add a second address.
        _ip("-n", self.name, "addr", "add", "127.0.0.2/8", "dev", "lo")
        self._write_etc()

    def _write_etc(self):
        certs = os.path.join(self.etc, "ssl", "certs")
        for attempt in range(20):
            try:
                os.makedirs(certs, exist_ok=True)
                break
            except FileNotFoundError:  # another test removed an empty /etc/netns in between
                time.sleep(0.01)
        lines = ["127.0.0.1 localhost", "::1 localhost ip6-localhost ip6-loopback"]
        lines += [f"127.0.0.1 {host}" for host in self.hosts]
        with open(os.path.join(self.etc, "hosts"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(certs, "ca-certificates.crt"), "wb") as f:
            f.write(self._ca_pem)
        # The whole of /etc/ssl is replaced inside: keep OpenSSL's configuration so its users start normally.
        if os.path.exists("/etc/ssl/openssl.cnf"):
            shutil.copy("/etc/ssl/openssl.cnf", os.path.join(self.etc, "ssl", "openssl.cnf"))

    def argv(self, command):
        """The command line that runs `command` inside the namespace."""
        return ["ip", "netns", "exec", self.name, *command]

    def pids(self):
        """Ids of the processes inside the namespace."""
        out = _ip("netns", "pids", self.name, check=False).stdout
        return [int(p) for p in out.split()]

    def listening_socket(self, port, backlog=64):
        """A TCP socket listening on 0.0.0.0:`port` inside the namespace. This thread enters the namespace
        only to create the socket; the socket stays in it after the thread comes back."""
        import socket
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(f"/run/netns/{self.name}", os.O_RDONLY)
        try:
            _setns(target, self.name)
            try:
                sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                try:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    sock.bind(("0.0.0.0", port))
                    sock.listen(backlog)
                except OSError:
                    sock.close()
                    raise
            finally:
                _setns(own, "the test's own namespace")
        finally:
            os.close(own)
            os.close(target)
        return sock

    def delete(self):
        errors = []
        if self._created:
            result = _ip("netns", "delete", self.name, check=False)
            if result.returncode != 0:
                errors.append(f"ip netns delete {self.name}: {result.stderr.strip()}")
            self._created = False
        shutil.rmtree(self.etc, ignore_errors=True)
        if os.path.exists(self.etc):
            errors.append(f"cannot remove {self.etc}")
        with contextlib.suppress(OSError):
            os.rmdir(NETNS_ETC)  # only when no other test's folder is left in it
        return errors
