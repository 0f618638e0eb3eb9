"""A certificate authority made with openssl at test time, and the site certificate it signs for the test hosts."""

import os
import subprocess

from .waiting import HarnessError


def _openssl(*args, cwd):
    result = subprocess.run(["openssl", *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True)
    if result.returncode != 0:
        raise HarnessError(f"openssl {args[0]} failed: {result.stderr.strip()}")


class CertificateAuthority:
    """CA key and certificate plus one server certificate (EC P-256: fast to make) whose subjectAltName
    holds every host given, the wildcard *.vildra.test and the loopback addresses.

    Files: ca.crt, ca.key, server.crt, server.key in `folder`.
    """


    def __init__(self, folder, hosts, common_name="Vildra e2e test CA"):
        self.folder = folder
        self.hosts = list(hosts)
        self.common_name = common_name
        self.ca_cert = os.path.join(folder, "ca.crt")
        self.ca_key = os.path.join(folder, "ca.key")
        self.server_cert = os.path.join(folder, "server.crt")
        self.server_key = os.path.join(folder, "server.key")

    def create(self):
        os.makedirs(self.folder, exist_ok=True)
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        _openssl("req", "-x509", "-new", *ec, "-keyout", self.ca_key, "-out", self.ca_cert, "-days", "3",
                 "-subj", f"/CN={self.common_name}",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.folder)
        csr = os.path.join(self.folder, "server.csr")
        _openssl("req", "-new", *ec, "-keyout", self.server_key, "-out", csr, "-subj", "/CN=vildra.test",
                 cwd=self.folder)
        names = [f"DNS:{h}" for h in self.hosts] + ["DNS:*.vildra.test", "IP:127.0.0.1", "IP:127.0.0.2"]
        extensions = os.path.join(self.folder, "server.ext")
        with open(extensions, "w") as f:
            f.write("basicConstraints=critical,CA:FALSE\n"
                    "keyUsage=critical,digitalSignature\n"
                    "extendedKeyUsage=serverAuth\n"
                    f"subjectAltName={','.join(dict.fromkeys(names))}\n")
        _openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", self.ca_key, "-set_serial",
                 str(int.from_bytes(os.urandom(8), "big")), "-out", self.server_cert, "-days", "3",
                 "-extfile", extensions, cwd=self.folder)
        return self

    def ca_pem(self):
        with open(self.ca_cert, "rb") as f:
            return f.read()
