#!/usr/bin/env python3
"""The tests' device-management server: HTTPS on 127.0.0.1 with certificates made at start.

    receipt_server.py DIR HOST [OTHER_HOST] [--port N]

Makes a test CA and certificates in DIR (keys live only there), listens on 127.0.0.1, writes
DIR/port once it listens, answers every connection as DIR/mode says (read anew per connection,
"ok" when absent) and appends each request it receives to DIR/requests.jsonl as one JSON object
(method, path, headers, body). The certificate names HOST and OTHER_HOST; the modes
"wrong-name" and "self-signed" present one for another name or one no CA signed.
"""

import argparse
import http.server
import json
import os
import socketserver
import ssl
import subprocess
import sys
import threading
import time

ANSWERS = {
    # mode: (status, body, extra headers)
    "ok": (200, b'{"ok":true}', {}),
    "ok-mixed-case": (200, b'{"Ok":true,"note":"x"}', {}),
    "ok-false": (200, b'{"OK":false}', {}),
    "no-member": (200, b'{"status":"received"}', {}),
    "empty": (200, b"", {}),
    "white-space": (200, b" " * 5000 + b'{"ok":true}', {}),
    "status-201": (201, b'{"ok":true}', {}),
    "not-json": (200, b"ok", {}),
}


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(folder, names):
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Ostrel Receipt Test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)

    def signed(stem, cert_names):
        with open(os.path.join(folder, stem + ".ext"), "w", encoding="ascii") as ext:
            ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\nsubjectAltName="
                      + ",".join("DNS:" + n for n in cert_names) + "\n")
        openssl("req", "-new", *ec, "-keyout", stem + ".key", "-out", stem + ".csr",
                "-subj", "/CN=" + cert_names[0], cwd=folder)
        openssl("x509", "-req", "-in", stem + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                "-CAcreateserial", "-days", "2", "-extfile", stem + ".ext", "-out", stem + ".pem",
                cwd=folder)

    signed("server", names)
    signed("wrong-name", ["falscher-name.test"])
    openssl("req", "-x509", *ec, "-keyout", "self-signed.key", "-out", "self-signed.pem",
            "-days", "2", "-subj", "/CN=" + names[0],
            "-addext", "subjectAltName=" + ",".join("DNS:" + n for n in names), cwd=folder)


def context(folder, stem):
    result = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    result.minimum_version = ssl.TLSVersion.TLSv1_2
    result.load_cert_chain(os.path.join(folder, stem + ".pem"), os.path.join(folder, stem + ".key"))
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("names", nargs="+")
    parser.add_argument("--port", type=int, default=0)
    options = parser.parse_args()
    folder = options.folder
    make_certificates(folder, options.names)
    contexts = {stem: context(folder, stem) for stem in ("server", "wrong-name", "self-signed")}
    record_lock = threading.Lock()
    other_host = options.names[1] if len(options.names) > 1 else options.names[0]

    def mode():
        try:
            with open(os.path.join(folder, "mode"), encoding="ascii") as file:
                return file.read().strip() or "ok"
        except FileNotFoundError:
            return "ok"

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            self.mode = mode()
            stem = self.mode if self.mode in ("wrong-name", "self-signed") else "server"
            self.request.settimeout(30)
            self.request = contexts[stem].wrap_socket(self.request, server_side=True)
            super().setup()

        def log_message(self, *args):
            pass

        def record(self, body):
            entry = {"method": self.command, "path": self.path,
                     "headers": [[k, v] for k, v in self.headers.items()],
                     "body": body.decode("utf-8", "replace")}
            with record_lock, open(os.path.join(folder, "requests.jsonl"), "a",
                                   encoding="utf-8") as file:
                file.write(json.dumps(entry) + "\n")

        def answer(self, status, body, headers):
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.record(self.rfile.read(length))
            if self.mode == "drop":
                self.close_connection = True
                self.request.close()
                return
            if self.mode == "stall":
                time.sleep(10)
                self.answer(200, b'{"ok":true}', {})
                return
            if self.mode == "redirect":
                port = self.server.server_address[1]
                self.answer(302, b'{"ok":true}',
                            {"Location": f"https://{other_host}:{port}/umgeleitet"})
                return
            status, body, headers = ANSWERS.get(self.mode, (500, b"unknown mode", {}))
            self.answer(status, body, headers)

        do_POST = handle_any
        do_GET = handle_any

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # refused handshakes and dropped connections are part of the tests

    server = Server(("127.0.0.1", options.port), Handler)
    port_file = os.path.join(folder, "port")
    with open(port_file + ".new", "w", encoding="ascii") as file:
        file.write(str(server.server_address[1]) + "\n")
    os.replace(port_file + ".new", port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
