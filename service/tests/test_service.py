"""The share service on loopback against a real SMTP server, with its state
in SQLite and in PostgreSQL."""

import concurrent.futures
import hashlib
import json
import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Mailbox, Postgres, Service, form, wait_for  # noqa: E402

PDF = b"%PDF-1.4\n" + bytes(range(256)) * 64 + b"\n%%EOF\n"


class Backend:
    """Tests shared by both stores; a subclass says which store."""

    mailbox = None
    parallel = 100

    @classmethod
    def store_args(cls):
        return []

    @classmethod
    def service(cls, *args):
        svc = Service("--smtp-url", f"smtp://127.0.0.1:{cls.mailbox.port}", "--smtp-plain",
                      "--from", "share@quiltern.test", *cls.store_args(), *args)
        cls.addClassCleanup(svc.stop)
        return svc

    @classmethod
    def setUpClass(cls):
        cls.svc = cls.service("--sends-per-token", "1000")

    def address(self, label):
        # Distinct per backend and test, as both stores outlive single tests.
        return f"{label}.{type(self).__name__.lower()}@example.org"

    def test_whole_flow_delivers_the_message(self):
        user = self.address("Ann")
        token = self.svc.confirm(self.mailbox, user, name="Ann Example")
        since = len(self.mailbox.all())
        status, answer = self.svc.send(
            {"token": token, "name": "Zoë Ünal", "to": "Bob@Example.org, carol@example.net,bob@example.org",
             "subject": "Überblick Q3 — draft", "message": "Here it is.\nLine two."},
            pdf=PDF, filename="Q3 report.pdf")
        self.assertEqual((status, answer), (200, {"ok": True}))
        mail = wait_for(lambda: self.mailbox.all()[since:], "the shared mail")[0]
        msg = mail["msg"]
        self.assertEqual(sorted(mail["rcpt"]), sorted(["bob@example.org", "carol@example.net", user.lower()]))
        self.assertEqual(mail["from"], "share@quiltern.test")
        self.assertEqual(msg["from"].addresses[0].display_name, "Zoë Ünal")
        self.assertEqual(msg["from"].addresses[0].addr_spec, "share@quiltern.test")
        self.assertEqual([a.addr_spec for a in msg["to"].addresses], ["bob@example.org", "carol@example.net"])
        self.assertEqual([a.addr_spec for a in msg["cc"].addresses], [user.lower()])
        self.assertEqual([a.addr_spec for a in msg["reply-to"].addresses], [user.lower()])
        self.assertEqual(str(msg["subject"]), "Überblick Q3 — draft")
        self.assertEqual(msg.get_body(("plain",)).get_content().replace("\r\n", "\n").strip(),
                         "Here it is.\nLine two.")
        [attachment] = list(msg.iter_attachments())
        self.assertEqual(attachment.get_filename(), "Q3 report.pdf")
        self.assertEqual(attachment.get_content_type(), "application/pdf")
        self.assertEqual(attachment.get_content(), PDF)
        # The log has a line per call and never a code, a token or an address.
        log = self.svc.log_text()
        self.assertIn("POST /send 200", log)
        for secret in (token, user.lower(), "bob@example.org"):
            self.assertNotIn(secret, log)

    def test_codes_wrong_expired_replaced_and_tries(self):
        user = self.address("codes")
        self.assertEqual(self.svc.call("/verify/start", {"email": user, "name": "C"})[0], 200)
        code = self.mailbox.code_for(user)
        wrong = f"{(int(code) + 1) % 1000000:06d}"
        status, answer = self.svc.call("/verify/finish", {"email": user, "code": wrong})
        self.assertEqual((status, answer["error"]), (400, "That code isn't right. 4 tries left."))
        # A new code replaces the old one.
        since = len(self.mailbox.all())
        self.svc.call("/verify/start", {"email": user, "name": "C"})
        new_code = self.mailbox.code_for(user, since)
        if new_code != code:
            self.assertEqual(self.svc.call("/verify/finish", {"email": user, "code": code})[0], 400)
        status, answer = self.svc.call("/verify/finish", {"email": user, "code": new_code})
        self.assertEqual(status, 200)
        self.assertGreaterEqual(len(answer["token"]), 32)
        # A used code is gone.
        self.assertEqual(self.svc.call("/verify/finish", {"email": user, "code": new_code})[0], 401)

        # Five tries, then even the right code is refused.
        since = len(self.mailbox.all())
        self.svc.call("/verify/start", {"email": user, "name": "C"})
        code = self.mailbox.code_for(user, since)
        wrong = f"{(int(code) + 1) % 1000000:06d}"
        statuses = [self.svc.call("/verify/finish", {"email": user, "code": wrong})[0] for _ in range(5)]
        self.assertEqual(statuses, [400, 400, 400, 400, 401])
        status, answer = self.svc.call("/verify/finish", {"email": user, "code": code})
        self.assertEqual(status, 401)

    def test_expired_code(self):
        svc = self.service("--code-ttl", "0")
        user = self.address("late")
        since = len(self.mailbox.all())
        svc.call("/verify/start", {"email": user, "name": "L"})
        code = self.mailbox.code_for(user, since)
        status, answer = svc.call("/verify/finish", {"email": user, "code": code})
        self.assertEqual((status, answer["error"]), (401, "The code has expired. Ask for a new one."))

    def test_rate_limits(self):
        svc = self.service("--codes-per-address", "2", "--codes-per-client", "3", "--sends-per-token", "2")
        a, b, c = (self.address(x) for x in ("ra", "rb", "rc"))
        results = [svc.call("/verify/start", {"email": e, "name": "R"}) for e in (a, a, a, b, c)]
        self.assertEqual([s for s, _ in results], [200, 200, 429, 200, 429])
        self.assertIn("Try again", results[2][1]["error"])
        since = len(self.mailbox.all())
        code = self.mailbox.code_for(b, 0)
        status, answer = svc.call("/verify/finish", {"email": b, "code": code})
        self.assertEqual(status, 200, answer)
        token = answer["token"]
        fields = {"token": token, "name": "R", "to": "x@example.org", "subject": "s", "message": ""}
        self.assertEqual([svc.send(fields)[0] for _ in range(3)], [200, 200, 429])
        self.assertEqual(len(self.mailbox.all()[since:]), 2)

    def test_send_refusals(self):
        token = self.svc.confirm(self.mailbox, self.address("refusals"))
        ok = {"token": token, "name": "N", "to": "x@example.org", "subject": "s", "message": "m"}
        cases = [
            ("unknown token", {**ok, "token": "0" * 64}, PDF, 401),
            ("no token", {k: v for k, v in ok.items() if k != "token"}, PDF, 401),
            ("not a PDF", ok, b"GIF89a....", 400),
            ("no dot after @", {**ok, "to": "x@example"}, PDF, 400),
            ("no recipient", {**ok, "to": " , "}, PDF, 400),
            ("too many recipients", {**ok, "to": ",".join(f"r{i}@example.org" for i in range(21))}, PDF, 400),
            ("header in an address", {**ok, "to": "x@example.org\r\nBcc: y@evil.org"}, PDF, 400),
            ("no name", {**ok, "name": "  "}, PDF, 400),
        ]
        since = len(self.mailbox.all())
        for label, fields, pdf, status in cases:
            with self.subTest(label):
                got, answer = self.svc.send(fields, pdf=pdf)
                self.assertEqual(got, status, answer)
                self.assertFalse(answer["ok"])
                self.assertTrue(answer["error"])
        self.assertEqual(self.mailbox.all()[since:], [])

    def test_malformed_bodies(self):
        token = self.svc.confirm(self.mailbox, self.address("malformed"))
        body, ctype = form({"token": token, "name": "N", "to": "x@example.org"}, ("pdf", "a.pdf", "application/pdf", PDF))
        cases = [
            ("truncated multipart", body[: len(body) // 2], ctype),
            ("wrong boundary", body, "multipart/form-data; boundary=nothing-like-it"),
            ("not a form", b"token=" + token.encode(), "application/x-www-form-urlencoded"),
        ]
        for label, data, content_type in cases:
            with self.subTest(label):
                status, answer = self.svc.post("/send", data, {"Content-Type": content_type})
                self.assertIn(status, (400, 401))
                self.assertFalse(answer["ok"])
        for label, data in [("not JSON", b"{email"), ("a list", b"[]")]:
            with self.subTest(label):
                status, answer = self.svc.post("/verify/start", data, {"Content-Type": "application/json"})
                self.assertEqual(status, 400)
                self.assertFalse(answer["ok"])

    def test_crlf_in_name_and_subject_adds_no_header(self):
        user = self.address("inject")
        token = self.svc.confirm(self.mailbox, user)
        since = len(self.mailbox.all())
        status, _ = self.svc.send({"token": token, "name": "Eve\r\nBcc: spy@evil.org",
                                   "to": "x@example.org", "message": "m",
                                   "subject": "Hi\r\nX-Injected: yes\r\n\r\n--boundary\nContent-Type: text/html"})
        self.assertEqual(status, 200)
        mail = wait_for(lambda: self.mailbox.all()[since:], "the mail")[0]
        msg = mail["msg"]
        self.assertEqual(sorted(mail["rcpt"]), sorted(["x@example.org", user]))
        for header in ("Bcc", "X-Injected"):
            self.assertIsNone(msg[header], header)
        self.assertEqual(msg["from"].addresses[0].display_name, "Eve  Bcc: spy@evil.org")
        self.assertTrue(str(msg["subject"]).startswith("Hi  X-Injected: yes"))
        self.assertEqual(len(list(msg.iter_attachments())), 1)

    def test_oversized_bodies_are_refused_early(self):
        svc = self.service()
        token = svc.confirm(self.mailbox, self.address("big"))
        # Just over the limit inside the form: refused with its own text.
        status, answer = svc.send({"token": token, "name": "B", "to": "x@example.org"},
                                       pdf=b"%PDF-1.4\n" + b"0" * (25 * 1024 * 1024))
        self.assertEqual(status, 413)
        self.assertFalse(answer["ok"])
        # A body announced as far too large is answered before it is sent.
        host, port = svc.base.split("//")[1].split(":")
        with socket.create_connection((host, int(port)), timeout=30) as s:
            s.sendall(b"POST /send HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                      b"Content-Length: 2000000000\r\n\r\n" + b"x" * 1000)
            reply = s.recv(4096)
        self.assertTrue(reply.startswith(b"HTTP/1.1 413"), reply[:100])
        # Peak memory never held anything like that: a few copies of the largest form at most.
        self.assertLess(svc.rss_kib(), 200 * 1024)

    def test_parallel_sends(self):
        token = self.svc.confirm(self.mailbox, self.address("parallel"))
        pdf = b"%PDF-1.4\n" + os.urandom(5 * 1024 * 1024)
        digest = hashlib.sha256(pdf).hexdigest()
        since = len(self.mailbox.all())
        body_for = {}

        def send(i):
            return self.svc.send({"token": token, "name": "P", "to": "x@example.org",
                                  "subject": f"parallel {i}", "message": ""}, pdf=pdf)[0]

        with concurrent.futures.ThreadPoolExecutor(max_workers=self.parallel) as pool:
            statuses = list(pool.map(send, range(self.parallel)))
        self.assertEqual(statuses, [200] * self.parallel)
        mails = self.mailbox.all()[since:]
        subjects = sorted(str(m["msg"]["subject"]) for m in mails)
        self.assertEqual(subjects, sorted(f"parallel {i}" for i in range(self.parallel)))
        for m in mails:
            [attachment] = list(m["msg"].iter_attachments())
            body_for[str(m["msg"]["subject"])] = hashlib.sha256(attachment.get_content()).hexdigest()
        self.assertEqual(set(body_for.values()), {digest})

    def test_cors_for_the_program_only(self):
        status, _ = self.svc.call("/verify/start", {})
        import urllib.request
        req = urllib.request.Request(self.svc.base + "/verify/start", method="OPTIONS",
                                     headers={"Origin": "quiltern://app", "Access-Control-Request-Method": "POST"})
        with urllib.request.urlopen(req) as r:
            # Exactly once: a repeated header fails the browser's check.
            self.assertEqual(r.headers.get_all("Access-Control-Allow-Origin"), ["quiltern://app"])
        req = urllib.request.Request(self.svc.base + "/verify/start", method="OPTIONS",
                                     headers={"Origin": "https://elsewhere.example"})
        with urllib.request.urlopen(req) as r:
            self.assertIsNone(r.headers["Access-Control-Allow-Origin"])


class SqliteTest(Backend, unittest.TestCase):
    # The hundred run against the store shared by several instances; the
    # Python SMTP server is the slow end, so once is enough.
    parallel = 20


class PostgresTest(Backend, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pg = Postgres()
        cls.addClassCleanup(cls.pg.stop)
        super().setUpClass()

    @classmethod
    def store_args(cls):
        return ["--postgres", cls.pg.database()]


class OutboxTest(unittest.TestCase):
    """With no relay the service writes each message into its outbox."""

    def test_message_lands_in_the_outbox(self):
        svc = Service()
        self.addCleanup(svc.stop)
        self.assertEqual(svc.call("/verify/start", {"email": "o@example.org", "name": "O"})[0], 200)
        files = wait_for(lambda: os.listdir(svc.outbox), "an .eml file")
        self.assertTrue(files[0].endswith(".eml"))
        with open(os.path.join(svc.outbox, files[0]), "rb") as f:
            text = f.read()
        self.assertIn(b"To: o@example.org", text)


class TlsTest(unittest.TestCase):
    """Given a certificate and key, the service speaks HTTPS only."""

    def test_https(self):
        import ssl
        import subprocess
        import tempfile
        import urllib.request
        folder = tempfile.mkdtemp(prefix="share-tls-")
        self.addCleanup(lambda: __import__("shutil").rmtree(folder, ignore_errors=True))
        cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        svc = Service("--tls-cert", cert, "--tls-key", key)
        self.addCleanup(svc.stop)
        self.assertTrue(svc.base.startswith("https://127.0.0.1:"))
        context = ssl.create_default_context(cafile=cert)
        req = urllib.request.Request(svc.base + "/verify/start", method="POST", data=b'{"email":"t@example.org","name":"T"}',
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, context=context) as r:
            self.assertEqual(json.loads(r.read()), {"ok": True})
        with self.assertRaises(Exception):
            urllib.request.urlopen(req.full_url.replace("https:", "http:"), data=req.data, timeout=10)


def setUpModule():
    Backend.mailbox = Mailbox()


def tearDownModule():
    Backend.mailbox.stop()


if __name__ == "__main__":
    unittest.main()
