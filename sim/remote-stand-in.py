#!/usr/bin/python3
"""Stand-in for the remote server: a small HTTPS server on a loopback port.

Two commands:

  remote-stand-in.py certs DIR
      Makes (once; later calls find them) the test certificates in DIR with
      openssl:
        ca.pem                          the test CA
        server.pem, server.key          for 127.0.0.1 and localhost, by the test CA
        wrong-host.pem, wrong-host.key  for elsewhere.invalid only, by the test CA
        other-ca.pem                    an unrelated CA
        other-server.pem, other-server.key
                                        for 127.0.0.1 and localhost, by the unrelated CA
      Several processes may call it at once: the set is made aside and moved
      into place whole.

  remote-stand-in.py serve --dir DIR --cert PEM --key KEY [--port N]
      Serves HTTPS on 127.0.0.1 (port N; 0, the default, lets the system
      choose) until SIGTERM or SIGINT. Everything goes through DIR:

      DIR/port          written (whole, by rename) once the server listens:
                        the port number.
      DIR/script.json   how to answer; re-read at every request, so a test
                        changes answers by replacing it (write aside, rename).
                        A JSON object from service name (the last component of
                        the request path, e.g. "log", "updateDevice.php") to an
                        answer; the key "*" answers every other service. An
                        answer is an object of:
                          "status"   HTTP status code (default 200)
                          "body"     text of the body (default empty)
                          "json"     any JSON value, sent compact as the body,
                                     with Content-Type application/json
                          "chunks"   list of texts sent as separate, flushed
                                     chunks of a chunked body
                          "chunk_delay"  seconds between chunks (default 0.2)
                          "headers"  object of extra answer headers
                          "hold"     true: never answer, keep the connection
                                     open until the server stops
                        With no script or no matching entry: 200, empty body.
      DIR/requests.jsonl  one JSON object per line, written and flushed before
                        the answer: {"method", "target" (as received),
                        "path", "query" (raw, exactly as received, "" when
                        none), "fields" (the query as a server's query parser
                        reads it: [name, value] pairs in order, both
                        percent-decoded), "service", "headers" ([name, value]
                        pairs in order), "body"}; and one {"refused": reason} line per
                        connection that ended without a request: a failed TLS
                        handshake, or a client that closed right after it
                        (both are how a client refuses the certificate).

Standard library only.
"""

import argparse
import http.server
import json
import os
import shutil
import signal
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import urllib.parse

OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
"""


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_ca(work, name, subject):
    openssl("req", "-config", "openssl.cnf", "-x509", "-newkey", "ec",
            "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".pem", "-days", "3650",
            "-subj", "/CN=" + subject,
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=work)


def make_server(work, name, ca, names):
    alt = ",".join(("IP:" if n[0].isdigit() else "DNS:") + n for n in names)
    with open(os.path.join(work, name + ".ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=" + alt + "\n")
    openssl("req", "-config", "openssl.cnf", "-new", "-newkey", "ec",
            "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-keyout", name + ".key", "-out", name + ".csr",
            "-subj", "/CN=" + names[0], cwd=work)
    openssl("x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem",
            "-CAkey", ca + ".key", "-set_serial", str(int.from_bytes(os.urandom(8), "big")),
            "-days", "3650", "-extfile", name + ".ext", "-out", name + ".pem", cwd=work)


def make_certs(target):
    if os.path.exists(os.path.join(target, "complete")):
        return
    parent = os.path.dirname(os.path.abspath(target)) or "."
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".certs-", dir=parent)
    try:
        with open(os.path.join(work, "openssl.cnf"), "w") as cnf:
            cnf.write(OPENSSL_CONFIG)
        make_ca(work, "ca", "Stand-in test CA")
        make_ca(work, "other-ca", "Unrelated test CA")
        make_server(work, "server", "ca", ["127.0.0.1", "localhost"])
        make_server(work, "wrong-host", "ca", ["elsewhere.invalid"])
        make_server(work, "other-server", "other-ca", ["127.0.0.1", "localhost"])
        open(os.path.join(work, "complete"), "w").close()
        try:
            os.rename(work, target)
        except OSError:
            # Another process was quicker; its set is as good.
            if not os.path.exists(os.path.join(target, "complete")):
                raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


class Stand_in(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, context, control):
        self.context = context
        self.control = control
        self.record_lock = threading.Lock()
        self.stopping = threading.Event()
        super().__init__(("127.0.0.1", port), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so that a client
        # that never completes it holds up nobody else.
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            self.record({"refused": "TLS handshake: " + str(error)})
            return
        try:
            handler = self.RequestHandlerClass(request, client_address, self)
        finally:
            request.close()
        if handler.requests_seen == 0:
            # A client that checks the host name after the handshake leaves
            # without a word.
            self.record({"refused": "closed without a request"})

    def record(self, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self.record_lock:
            with open(os.path.join(self.control, "requests.jsonl"), "a", encoding="utf-8") as out:
                out.write(line)
                out.flush()

    def answer_for(self, service):
        try:
            with open(os.path.join(self.control, "script.json"), encoding="utf-8") as script_file:
                script = json.load(script_file)
        except (OSError, ValueError):
            return {}
        return script.get(service, script.get("*", {}))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def version_string(self):
        return "remote-stand-in"

    def log_message(self, *args):
        pass

    requests_seen = 0

    def handle_any(self):
        self.requests_seen += 1
        target = self.path
        path, _, query = target.partition("?")
        service = path.rstrip("/").rsplit("/", 1)[-1]
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length).decode("utf-8", "replace") if length > 0 else ""
        self.server.record({
            "method": self.command,
            "target": target,
            "path": urllib.parse.unquote(path),
            "query": query,
            "fields": [[name, value] for name, value in
                       urllib.parse.parse_qsl(query, keep_blank_values=True)],
            "service": service,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body,
        })
        answer = self.server.answer_for(service)
        if answer.get("hold"):
            self.server.stopping.wait()
            self.close_connection = True
            return
        self.send_answer(answer)

    def send_answer(self, answer):
        self.send_response(int(answer.get("status", 200)))
        for name, value in answer.get("headers", {}).items():
            self.send_header(name, str(value))
        self.send_header("Connection", "close")
        self.close_connection = True
        if "chunks" in answer:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.flush()
            delay = float(answer.get("chunk_delay", 0.2))
            for number, chunk in enumerate(answer["chunks"]):
                if number > 0 and self.server.stopping.wait(delay):
                    return
                data = chunk.encode("utf-8")
                if data:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                    self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            return
        if "json" in answer:
            data = json.dumps(answer["json"], separators=(",", ":")).encode("utf-8")
            self.send_header("Content-Type", "application/json")
        else:
            data = str(answer.get("body", "")).encode("utf-8")
            self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = handle_any


def serve(arguments):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    server = Stand_in(arguments.port, context, arguments.dir)

    def stop(*_):
        server.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    port_file = os.path.join(arguments.dir, "port")
    with open(port_file + ".new", "w") as out:
        out.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".new", port_file)
    server.serve_forever(poll_interval=0.1)
    server.server_close()


def main():
    parser = argparse.ArgumentParser(description="Stand-in for the remote server.")
    commands = parser.add_subparsers(dest="command", required=True)
    certs = commands.add_parser("certs")
    certs.add_argument("dir")
    run = commands.add_parser("serve")
    run.add_argument("--dir", required=True)
    run.add_argument("--cert", required=True)
    run.add_argument("--key", required=True)
    run.add_argument("--port", type=int, default=0)
    arguments = parser.parse_args()
    if arguments.command == "certs":
        make_certs(arguments.dir)
    else:
        os.makedirs(arguments.dir, exist_ok=True)
        serve(arguments)
    return 0


if __name__ == "__main__":
    sys.exit(main())
