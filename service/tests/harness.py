"""What the share service's tests run against: a real SMTP server that keeps
what arrives, a real PostgreSQL server in a temporary folder, and the service
itself on loopback."""

import asyncio
import glob
import json
import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request
import uuid
from email import policy
from email.parser import BytesParser

from aiosmtpd.controller import Controller

SERVICE = os.environ.get("QUILTERN_SHARE_BIN", "build/service/quiltern-share")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, what, timeout=60):
    """Waits until condition() is true; fails naming what never happened."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise AssertionError(f"timed out waiting for {what}")


class Received(dict):
    """One message as it arrived: "rcpt", "from" and, parsed on first use, "msg"."""

    def __init__(self, envelope):
        super().__init__(rcpt=list(envelope.rcpt_tos), **{"from": envelope.mail_from})
        self.content = envelope.content

    def __missing__(self, key):
        if key != "msg":
            raise KeyError(key)
        self["msg"] = BytesParser(policy=policy.default).parsebytes(self.content)
        return self["msg"]


class Mailbox:
    """An SMTP server on loopback keeping every message with its envelope."""

    def __init__(self):
        self.messages = []
        self.lock = threading.Lock()
        self.port = free_port()
        # No size limit: a 25 MiB PDF grows by a third in base64.
        self.controller = Controller(self, hostname="127.0.0.1", port=self.port, data_size_limit=0)
        self.controller.start()

    async def handle_DATA(self, server, session, envelope):
        # Parsed when a test reads it: the server's loop stays free for the next message.
        with self.lock:
            self.messages.append(Received(envelope))
        return "250 OK"

    def all(self):
        with self.lock:
            return list(self.messages)

    def to(self, address, since=0):
        """The messages sent to address (envelope), from index since on."""
        return [m for m in self.all()[since:] if address in m["rcpt"]]

    def code_for(self, address, since=0):
        mails = wait_for(lambda: self.to(address, since), f"a code mail to {address}")
        subject = str(mails[-1]["msg"]["subject"])
        return subject.rsplit(" ", 1)[-1]

    def stop(self):
        self.controller.stop()


class Postgres:
    """A PostgreSQL server of its own in a temporary folder, run as an
    unprivileged user when the tests run as root."""

    def __init__(self):
        bindir = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]
        self.dir = tempfile.mkdtemp(prefix="share-pg-")
        self.port = free_port()
        user = []
        if os.geteuid() == 0:
            pg = pwd.getpwnam("postgres")
            os.chown(self.dir, pg.pw_uid, pg.pw_gid)
            user = ["runuser", "-u", "postgres", "--"]
        data = os.path.join(self.dir, "data")
        subprocess.run(user + [f"{bindir}/initdb", "-D", data, "-U", "postgres", "--auth=trust", "-E", "UTF8"],
                       check=True, stdout=subprocess.DEVNULL)
        self.proc = subprocess.Popen(
            user + [f"{bindir}/postgres", "-D", data, "-h", "127.0.0.1", "-p", str(self.port), "-k", self.dir,
                    "-c", "max_connections=200", "-c", "fsync=off"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.bindir = bindir
        self.count = 0

        def ready():
            r = subprocess.run([f"{bindir}/pg_isready", "-h", "127.0.0.1", "-p", str(self.port)],
                               stdout=subprocess.DEVNULL)
            return r.returncode == 0
        wait_for(ready, "PostgreSQL to accept connections")

    def database(self):
        """A new empty database; answers its connection string."""
        self.count += 1
        name = f"share{self.count}"
        subprocess.run([f"{self.bindir}/psql", "-h", "127.0.0.1",
                        "-p", str(self.port), "-U", "postgres", "-d", "postgres", "-q", "-c",
                        f"CREATE DATABASE {name}"], check=True)
        return f"host=127.0.0.1 port={self.port} dbname={name} user=postgres"

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Service:
    """The share service on a free loopback port."""

    def __init__(self, *args, env=None):
        self.dir = tempfile.mkdtemp(prefix="share-svc-")
        self.log_path = os.path.join(self.dir, "log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([SERVICE, "--port", "0", "--db", os.path.join(self.dir, "state.sqlite3"),
                                      "--outbox", os.path.join(self.dir, "outbox"), *args],
                                     stdout=subprocess.PIPE, stderr=self.log, env={**os.environ, **(env or {})})
        line = self.proc.stdout.readline().decode()
        if not line.startswith("listening on "):
            raise AssertionError("the service did not start: " + open(self.log_path).read())
        self.base = line.split()[-1]
        self.outbox = os.path.join(self.dir, "outbox")

    def log_text(self):
        self.log.flush()
        return open(self.log_path, encoding="utf-8", errors="replace").read()

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    # --- calls ---------------------------------------------------------------
    def post(self, path, body, headers=None):
        """Answers (status, JSON answer)."""
        req = urllib.request.Request(self.base + path, data=body, method="POST", headers=headers or {})
        try:
            with urllib.request.urlopen(req, timeout=600) as r:
                return r.status, json.loads(r.read())
        except urllib.error.HTTPError as e:
            return e.code, json.loads(e.read())

    def call(self, path, fields):
        return self.post(path, json.dumps(fields).encode(), {"Content-Type": "application/json"})

    def send(self, fields, pdf=b"%PDF-1.7\n%test\n", filename="report.pdf"):
        body, ctype = form(fields, ("pdf", filename, "application/pdf", pdf))
        return self.post("/send", body, {"Content-Type": ctype})

    def confirm(self, mailbox, email, name="Ann Example"):
        """The whole verify step; answers the token."""
        since = len(mailbox.all())
        status, answer = self.call("/verify/start", {"email": email, "name": name})
        assert status == 200, answer
        code = mailbox.code_for(email.lower(), since)
        status, answer = self.call("/verify/finish", {"email": email, "code": code})
        assert status == 200, answer
        return answer["token"]


def form(fields, file=None, boundary=None):
    """A multipart/form-data body, as a browser's FormData sends it."""
    boundary = boundary or "----share-test-" + uuid.uuid4().hex
    parts = []
    for name, value in fields.items():
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'.encode()
                     + value.encode() + b"\r\n")
    if file:
        name, filename, ctype, data = file
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'
                     f"Content-Type: {ctype}\r\n\r\n".encode() + data + b"\r\n")
    parts.append(f"--{boundary}--\r\n".encode())
    return b"".join(parts), f"multipart/form-data; boundary={boundary}"
