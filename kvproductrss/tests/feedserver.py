#!/usr/bin/env python3
"""The feed tests' own HTTP and HTTPS servers, on 127.0.0.1 only, at ports the system picks.

Usage: feedserver.py <folder>. Writes <folder>/ca.pem (the CA that signs the certificate of the
"https" server and of the "wronghost" one, which is made out to another name), starts a
"selfsigned" server whose certificate no CA signed and a "silent" port that accepts connections
and never answers, prints one line "http=<port> https=<port> wronghost=<port> selfsigned=<port>
silent=<port>" and serves until its standard input closes.

Routes (the same on every server):
  /reply?status=N&body=TEXT&header=Name:Value...  that status, body and headers
  /file/NAME                                      tests/data/NAME as application/rss+xml
  /big?size=N                                     N bytes with their length announced
  /endless                                        a chunked body that never ends
  /trickle                                        one byte a second
  /redirect?n=N                                   N redirects, then the body "arrived"
  /headers?count=N&size=M&name=NAME&prefix=P      N headers of M characters, P and then "x"s
  /loop                                           redirects to itself
  /to?url=URL                                     one redirect to URL
  /agent                                          the request's User-Agent as the body
"""

import datetime
import ipaddress
import os
import socket
import ssl
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import trustme
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def start(self, status, headers=(), length=None):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def send(self, status, body=b"", headers=()):
        self.start(status, headers, len(body))
        self.wfile.write(body)

    def redirect(self, location):
        self.send(302, b"", [("Location", location)])

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        one = lambda name, default="": query.get(name, [default])[0]
        if url.path == "/reply":
            headers = [tuple(h.split(":", 1)) for h in query.get("header", [])]
            self.send(int(one("status", "200")), one("body").encode("utf-8"), headers)
        elif url.path.startswith("/file/"):
            with open(os.path.join(DATA, os.path.basename(url.path)), "rb") as f:
                body = f.read()
            self.send(200, body, [("Content-Type", "application/rss+xml; charset=utf-8")])
        elif url.path == "/big":
            size = int(one("size"))
            self.start(200, [("Content-Type", "text/plain")], size)
            block = b"x" * 65536
            while size > 0:
                self.wfile.write(block[:size])
                size -= len(block)
        elif url.path == "/endless":
            self.start(200, [("Content-Type", "text/plain"), ("Transfer-Encoding", "chunked")])
            chunk = b"%x\r\n%s\r\n" % (65536, b"y" * 65536)
            while True:
                self.wfile.write(chunk)
        elif url.path == "/trickle":
            self.start(200, [("Content-Type", "text/plain")], 1000)
            for _ in range(1000):
                self.wfile.write(b"z")
                self.wfile.flush()
                time.sleep(1)
        elif url.path == "/redirect":
            n = int(one("n", "0"))
            if n == 0:
                self.send(200, b"arrived")
            else:
                self.redirect("/redirect?n=%d" % (n - 1))
        elif url.path == "/headers":
            count, size, name = int(one("count", "1")), int(one("size", "10")), one("name", "X-Filler")
            prefix = one("prefix")
            value = prefix + "x" * (size - len(prefix))
            self.send(200, b"", [(name if count == 1 else "%s-%d" % (name, i), value) for i in range(count)])
        elif url.path == "/loop":
            self.redirect("/loop")
        elif url.path == "/to":
            self.redirect(one("url"))
        elif url.path == "/agent":
            self.send(200, self.headers.get("User-Agent", "").encode("utf-8"))
        else:
            self.send(404, b"no such route")


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    # The handshake runs on the connection's own thread, so a client that never completes one
    # holds up nobody else.
    def finish_request(self, request, client_address):
        if self.context:
            request = self.context.wrap_socket(request, server_side=True)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # clients that give up early are what the tests are about


def context_for(issue):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    issue(context)
    return context


def self_signed(context):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
            .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), False)
            .sign(key, hashes.SHA256()))
    folder = tempfile.mkdtemp()
    cert_file, key_file = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    with open(cert_file, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    with open(key_file, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    context.load_cert_chain(cert_file, key_file)
    os.remove(cert_file)
    os.remove(key_file)
    os.rmdir(folder)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    folder = sys.argv[1]
    ca = trustme.CA()
    ca.cert_pem.write_to_path(os.path.join(folder, "ca.pem"))
    ports = {
        "http": serve(Server()),
        "https": serve(Server(context_for(ca.issue_cert("127.0.0.1", "localhost").configure_cert))),
        "wronghost": serve(Server(context_for(ca.issue_cert("wrong.example").configure_cert))),
        "selfsigned": serve(Server(context_for(self_signed))),
    }
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(64)  # never accepted: the kernel completes connections that nobody answers
    ports["silent"] = silent.getsockname()[1]
    print(" ".join("%s=%d" % item for item in ports.items()), flush=True)
    sys.stdin.buffer.read()
    os._exit(0)


if __name__ == "__main__":
    main()
