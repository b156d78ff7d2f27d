#!/usr/bin/python3
"""The download web server of the tests: answers HEAD requests on 127.0.0.1, at a port the
system chooses.

Usage: http_server.py PORT_FILE REQUEST_LOG [FTP_ROOT] [--tls CERT KEY] [--files FILES_ROOT]

With --tls, the server speaks only HTTPS, with the certificate CERT and its key KEY.

With FTP_ROOT, the server announces the real sizes of the update server's files: a path under
/site/downloads/sistemas/ names the file of the same name under FTP_ROOT/hospitalar/executaveis/
(404 when there is none). Without it, the answer is scripted by the last part of the path:

  len1234.*     200, Content-Length: 1234
  x99.*         200, Content-Length: 1234, then X-Content-Length: 99
  blanks.*      200, Content-Length with blanks around 777
  nan.*         200, Content-Length: abc
  missing.*     404 "Arquivo Inexistente"
  auth.*        401, Content-Length: 555
  redirectN.*   a chain of N redirections, then 200 with Content-Length: 42
  toftp.*       a redirection to an ftp:// address
  silent.*      no answer for 40 s
  late.*        200, Content-Length: 2048000, after 3 s
  drip.*        the status line, then one header line every 5 s for ten minutes
  upgrade.*     426 "Upgrade Required", Upgrade: TLS/1.2, HTTP/1.1 (a server that demands TLS)
  anything else 200, Content-Length: 2048000
In both modes, a path /http/PATH is redirected (302) to PATH at the same address over plain
http, which takes an https request out of TLS, and a path /https/PORT/PATH to PATH at
https://127.0.0.1:PORT, which takes a plain request into TLS.
GET serves the files of the update server, FILES_ROOT/hospitalar/executaveis/NAME (FTP_ROOT
without --files), as a web server would or as a faulty one does, by the path /get/SCRIPT/NAME:

  inteiro         200 with the whole file, or 206 with the rest after a range "bytes=N-"
  semfaixa        200 with the whole file, whatever range was asked for
  outrafaixa      a range asked for gets 206 with the whole file, "bytes 0-LAST/SIZE"
  semcontentrange a range asked for gets 206 with the rest and no Content-Range
  totalmenor      206 with the rest, whose Content-Range announces a total 10 bytes past N
  416             416, Content-Range "bytes */SIZE", with an error page
  404, 401, 500   that status with an error page
  302semdestino   302 without Location, with an error page
  304             304 Not Modified, without a body
  fragmentado     the whole file chunked, with a Content-Length of half of it as well
  semtamanho      200 with the whole file, no Content-Length, the end of the body at the close
  corte           the whole file's Content-Length, half of it, then the connection closed
  pausa           the whole file's Content-Length, half of it, then nothing for 40 s
  http09          the file's bytes without a status line or header
and /redirecionar?URL is redirected (302) to URL, of any scheme.
Every request line and its headers are appended to REQUEST_LOG. Each request has a thread of
its own, so a slow answer holds up no other request.
"""
import argparse
import os
import re
import ssl
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from port_file import publish_port

DRIP_SECONDS, DRIP_LINES = 5, 120
LATE_SECONDS = 3
PAUSE_SECONDS = 40
ERROR_PAGE = b"<html><body><h1>Erro do servidor</h1>pagina de erro</body></html>\n"


class Handler(BaseHTTPRequestHandler):
    request_log = None
    ftp_root = None
    files_root = None

    def log_message(self, *args):
        pass

    def answer(self, status, headers, reason=None):
        self.send_response(status, reason)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()

    def log_request_lines(self):
        with open(self.request_log, "a") as log:
            log.write(self.requestline + "\n" + str(self.headers))

    def do_HEAD(self):
        self.log_request_lines()
        if self.path.startswith("/http/"):
            self.answer_plain_redirect()
        elif self.path.startswith("/https/"):
            self.answer_tls_redirect()
        elif self.ftp_root:
            self.answer_real_size()
        else:
            self.answer_scripted()

    def answer_plain_redirect(self):
        host, port = self.server.server_address[:2]
        location = "http://%s:%d%s" % (host, port, self.path[len("/http"):])
        self.answer(302, [("Location", location), ("Content-Length", "0")])

    def answer_tls_redirect(self):
        port, path = re.match(r"/https/(\d+)(/.*)", self.path).groups()
        location = "https://127.0.0.1:%s%s" % (port, path)
        self.answer(302, [("Location", location), ("Content-Length", "0")])

    def drip(self):
        self.send_response_only(200)
        self.flush_headers()
        try:
            for line in range(DRIP_LINES):
                time.sleep(DRIP_SECONDS)
                self.wfile.write(b"X-Gotejamento: %d\r\n" % line)
        except OSError:
            pass  # the client gave up
        self.close_connection = True

    def late(self):
        time.sleep(LATE_SECONDS)
        try:
            self.answer(200, [("Content-Length", "2048000")])
        except OSError:
            pass  # the client gave up

    def answer_real_size(self):
        prefix = "/site/downloads/sistemas/"
        relative = self.path[len(prefix):] if self.path.startswith(prefix) else ""
        path = os.path.join(self.ftp_root, "hospitalar/executaveis", relative)
        if relative and ".." not in relative.split("/") and os.path.isfile(path):
            self.answer(200, [("Content-Length", str(os.path.getsize(path)))])
        else:
            self.answer(404, [("Content-Length", "0")], "Arquivo Inexistente")

    def answer_scripted(self):
        name = os.path.basename(self.path)
        redirect = re.match(r"redirect(\d+)", name)
        if name.startswith("len1234"):
            self.answer(200, [("Content-Length", "1234")])
        elif name.startswith("x99"):
            self.answer(200, [("Content-Length", "1234"), ("X-Content-Length", "99")])
        elif name.startswith("blanks"):
            self.answer(200, [("Content-Length", "   777   ")])
        elif name.startswith("nan"):
            self.answer(200, [("Content-Length", "abc")])
        elif name.startswith("missing"):
            self.answer(404, [("Content-Length", "0")], "Arquivo Inexistente")
        elif name.startswith("auth"):
            self.answer(401, [("Content-Length", "555")])
        elif redirect and int(redirect.group(1)) > 0:
            left = int(redirect.group(1)) - 1
            self.answer(302, [("Location", "/redirect/redirect%d.exe" % left),
                              ("Content-Length", "0")])
        elif redirect:
            self.answer(200, [("Content-Length", "42")])
        elif name.startswith("toftp"):
            self.answer(302, [("Location", "ftp://127.0.0.1:1/x.exe"), ("Content-Length", "0")])
        elif name.startswith("silent"):
            time.sleep(40)
        elif name.startswith("drip"):
            self.drip()
        elif name.startswith("late"):
            self.late()
        elif name.startswith("upgrade"):
            self.answer(426, [("Upgrade", "TLS/1.2, HTTP/1.1"), ("Connection", "Upgrade"),
                              ("Content-Length", "0")])
        else:
            self.answer(200, [("Content-Length", "2048000")])


    def do_GET(self):
        self.log_request_lines()
        if self.path.startswith("/http/"):
            self.answer_plain_redirect()
        elif self.path.startswith("/https/"):
            self.answer_tls_redirect()
        elif self.path.startswith("/redirecionar?"):
            target = urllib.parse.unquote(self.path.split("?", 1)[1])
            self.answer(302, [("Location", target), ("Content-Length", "0")])
        else:
            self.answer_file()

    def range_start(self):
        """N of a range "bytes=N-" asked for, None without one."""
        match = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
        return int(match.group(1)) if match else None

    def send_body(self, status, headers, body, reason=None):
        try:
            self.answer(status, headers + [("Content-Length", str(len(body)))], reason)
            self.wfile.write(body)
        except OSError:
            pass  # the client gave up

    def answer_file(self):
        match = re.fullmatch(r"/get/([^/]+)/([^/?]+)", self.path)
        root = self.files_root or self.ftp_root
        path = os.path.join(root or "", "hospitalar/executaveis", match.group(2)) if match else ""
        script = getattr(self, "get_" + match.group(1), None) if match else None
        if not (root and script and os.path.isfile(path)):
            self.send_body(404, [], ERROR_PAGE, "Arquivo Inexistente")
            return
        with open(path, "rb") as source:
            content = source.read()
        script(content, self.range_start())

    def get_inteiro(self, content, first):
        if first is None:
            self.send_body(200, [], content)
        else:
            self.send_body(206, [("Content-Range", "bytes %d-%d/%d" % (
                first, len(content) - 1, len(content)))], content[first:])

    def get_semfaixa(self, content, first):
        self.send_body(200, [], content)

    def get_outrafaixa(self, content, first):
        self.send_body(206, [("Content-Range", "bytes 0-%d/%d" % (
            len(content) - 1, len(content)))], content)

    def get_semcontentrange(self, content, first):
        self.send_body(206, [], content[first or 0:])

    def get_totalmenor(self, content, first):
        first = first or 0
        self.send_body(206, [("Content-Range", "bytes %d-%d/%d" % (
            first, len(content) - 1, first + 10))], content[first:])

    def get_416(self, content, first):
        self.send_body(416, [("Content-Range", "bytes */%d" % len(content))], ERROR_PAGE)

    def get_404(self, content, first):
        self.send_body(404, [], ERROR_PAGE, "Arquivo Inexistente")

    def get_401(self, content, first):
        self.send_body(401, [("WWW-Authenticate", 'Basic realm="arquivos"')], ERROR_PAGE)

    def get_500(self, content, first):
        self.send_body(500, [], ERROR_PAGE, "Erro Interno")

    def get_302semdestino(self, content, first):
        self.send_body(302, [], ERROR_PAGE)

    def get_304(self, content, first):
        self.answer(304, [])

    def get_fragmentado(self, content, first):
        self.protocol_version = "HTTP/1.1"
        self.close_connection = True
        self.answer(200, [("Transfer-Encoding", "chunked"),
                          ("Content-Length", str(len(content) // 2)), ("Connection", "close")])
        try:
            for start in range(0, len(content), 4096):
                chunk = content[start:start + 4096]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass  # the client gave up

    def get_semtamanho(self, content, first):
        try:
            self.answer(200, [])
            self.wfile.write(content)
        except OSError:
            pass  # the client gave up

    def send_half(self, content):
        self.answer(200, [("Content-Length", str(len(content)))])
        self.wfile.write(content[:len(content) // 2])
        self.wfile.flush()

    def get_corte(self, content, first):
        try:
            self.send_half(content)
        except OSError:
            pass  # the client gave up
        self.close_connection = True

    def get_pausa(self, content, first):
        try:
            self.send_half(content)
            time.sleep(PAUSE_SECONDS)
        except OSError:
            pass  # the client gave up
        self.close_connection = True

    def get_http09(self, content, first):
        try:
            self.wfile.write(content)
        except OSError:
            pass  # the client gave up
        self.close_connection = True


class TLSServer(ThreadingHTTPServer):
    """The handshake runs in the request's own thread, so that a client that never completes one
    holds up no other request."""

    context = None

    def finish_request(self, request, client_address):
        try:
            secured = self.context.wrap_socket(request, server_side=True)
        except OSError:
            return  # a client without TLS, or one that does not trust the certificate
        with secured:
            super().finish_request(secured, client_address)


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("port_file")
    parser.add_argument("request_log")
    parser.add_argument("ftp_root", nargs="?")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--files")
    return parser.parse_args()


def main():
    args = arguments()
    Handler.request_log = args.request_log
    Handler.ftp_root = args.ftp_root
    Handler.files_root = args.files
    server_class = ThreadingHTTPServer
    if args.tls:
        server_class = TLSServer
        server_class.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server_class.context.load_cert_chain(*args.tls)
    server = server_class(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    publish_port(args.port_file, server.server_address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
