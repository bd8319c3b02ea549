#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the engine tests.

Usage: tls_page_server.py BODY NAME...

Makes a certificate for the host NAMEs now (openssl, a key of its own that lives in a temporary folder only
as long as the server), and answers every GET with BODY as an HTML page. Once it listens it prints one line,
"<port> <base64 SHA-256 of the certificate's public key>", the form the engine's
--ignore-certificate-errors-spki-list takes, and serves until its standard input closes.
"""
import base64
import hashlib
import http.server
import ssl
import subprocess
import sys
import tempfile
import threading


def spki_hash(cert_path):
    pem = subprocess.run(["openssl", "x509", "-in", cert_path, "-pubkey", "-noout"], check=True,
                         capture_output=True, text=True).stdout
    der = base64.b64decode("".join(line for line in pem.splitlines() if not line.startswith("-----")))
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def main():
    body = sys.argv[1].encode()
    names = sys.argv[2:] or ["localhost"]
    with tempfile.TemporaryDirectory() as folder:
        cert, key = folder + "/cert.pem", folder + "/key.pem"
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=" + names[0],
                        "-addext", "subjectAltName=" + ",".join("DNS:" + n for n in names)],
                       check=True, capture_output=True)

        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        print(server.server_address[1], spki_hash(cert), flush=True)
        sys.stdin.read()
        server.shutdown()


if __name__ == "__main__":
    main()
