#!/usr/bin/python3
"""A server as Debian ships it (vsftpd, proftpd with mod_tls, nginx) with a configuration of the
test's own, on 127.0.0.1 at a port chosen at run time.

Usage: debian_server.py VARIANT STATE_DIR FTP_ROOT CERT_DIR

VARIANT is one of the names in VARIANTS below. The FTP servers take anonymous log-ins (any
password) and show FTP_ROOT as the account's root, so that /hospitalar/executaveis is where the
updater looks; vsftpd reads the files as the account "daemon" (vsftpd needs the account's home
folder to exist, which nobody's /nonexistent does not, and the account "ftp" that vsftpd's package
would create is not made by its unpacked copy), proftpd as "nobody". nginx announces the sizes of
the files under FTP_ROOT/hospitalar/executaveis/ at /site/downloads/sistemas/ and serves FTP_ROOT
itself at /quarvel/ (and, ignoring ranges, at /quarvel-sem-faixas/); squid is a forward proxy, for
which FTP_ROOT means nothing. The TLS variants use CERT_DIR/server.pem and server.key (made by
make_certs). The configuration, the logs and the port file STATE_DIR/port are written into
STATE_DIR. The server runs in a process group of its own, which ends with this program.
"""
import os
import pwd
import signal
import socket
import subprocess
import sys
import time

from port_file import publish_port

# scripts/install-deps unpacks vsftpd and proftpd here, since their packages conflict with each
# other and with any FTP server the machine runs.
VSFTPD_ROOT = "/usr/local/lib/quarvel-testes/vsftpd"
PROFTPD_ROOT = "/usr/local/lib/quarvel-testes/proftpd"

VSFTPD = """listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
local_enable=NO
write_enable=NO
anon_root={ftp_root}
ftp_username=daemon
nopriv_user=nobody
secure_chroot_dir={state}/vazio
connect_from_port_20=NO
pasv_enable=YES
pasv_min_port={pasv_min}
pasv_max_port={pasv_max}
xferlog_enable=YES
vsftpd_log_file={state}/vsftpd.log
log_ftp_protocol=YES
"""

VSFTPD_TLS = """ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=YES
force_anon_data_ssl=YES
rsa_cert_file={certs}/server.pem
rsa_private_key_file={certs}/server.key
ssl_ciphers=HIGH
require_ssl_reuse={reuse}
implicit_ssl={implicit}
"""

PROFTPD = """ServerName "QuarvelUpdate testes"
ServerType standalone
DefaultServer on
DefaultAddress 127.0.0.1
SocketBindTight on
Port {port}
UseIPv6 off
User nobody
Group nogroup
PidFile {state}/proftpd.pid
ScoreboardFile {state}/proftpd.scoreboard
DelayEngine off
WtmpLog off
UseReverseDNS off
UseFtpUsers off
AuthPAM off
AuthOrder mod_auth_unix.c
SystemLog {state}/proftpd.log
TransferLog {state}/xferlog
ExtendedLog {state}/comandos.log AUTH
PassivePorts {pasv_min} {pasv_max}
<Anonymous {ftp_root}>
  User nobody
  Group nogroup
  UserAlias anonymous nobody
  RequireValidShell off
  <Limit WRITE>
    DenyAll
  </Limit>
</Anonymous>
"""

PROFTPD_TLS = """ModulePath {proftpd_root}/usr/lib/proftpd
LoadModule mod_tls.c
<IfModule mod_tls.c>
  TLSEngine on
  TLSRequired on
  TLSLog {state}/tls.log
  TLSProtocol {protocols}
  TLSECCertificateFile {certs}/server.pem
  TLSECCertificateKeyFile {certs}/server.key
  TLSVerifyClient off
  {options}
</IfModule>
"""

# The workers run as the account of the tests, which can read the files wherever the build is.
NGINX = """user {user};
worker_processes 1;
pid {state}/nginx.pid;
events {{ worker_connections 64; }}
http {{
  # The connection's serial number shows how many connections a run opened.
  log_format conexoes '$connection $status $body_bytes_sent "$request" "$http_range"';
  access_log {state}/access.log conexoes;
  client_body_temp_path {state}/temp/body;
  proxy_temp_path {state}/temp/proxy;
  fastcgi_temp_path {state}/temp/fastcgi;
  uwsgi_temp_path {state}/temp/uwsgi;
  scgi_temp_path {state}/temp/scgi;
  {persistence}
  server {{
    listen 127.0.0.1:{port}{ssl};
    {certificates}
    location /site/downloads/sistemas/ {{
      alias {ftp_root}/hospitalar/executaveis/;
    }}
    # The root of the update tree, as a web server, a CDN or an object store would serve it;
    # the second one ignores range requests, as some servers do.
    location /quarvel/ {{
      alias {ftp_root}/;
    }}
    location /quarvel-sem-faixas/ {{
      alias {ftp_root}/;
      max_ranges 0;
    }}
  }}
}}
"""

NGINX_CERTIFICATES = ("ssl_certificate {certs}/server.pem; "
                      "ssl_certificate_key {certs}/server.key;")


def vsftpd(tls, reuse="YES", implicit="NO"):
    def configure(settings):
        text = VSFTPD + (VSFTPD_TLS if tls else "")
        return [VSFTPD_ROOT + "/usr/sbin/vsftpd",
                write_config(settings, "vsftpd.conf",
                             text.format(reuse=reuse, implicit=implicit, **settings))]
    return configure


def proftpd(tls, protocols="TLSv1.2", options=""):
    def configure(settings):
        text = (PROFTPD_TLS if tls else "") + PROFTPD
        text = text.format(protocols=protocols, options=options, proftpd_root=PROFTPD_ROOT,
                           **settings)
        return [PROFTPD_ROOT + "/usr/sbin/proftpd", "--nodaemon", "--config",
                write_config(settings, "proftpd.conf", text)]
    return configure


# Without persistent connections nginx closes each connection after its answer, as servers and
# load balancers that limit their connections do: every request opens a new one, through a proxy a
# new tunnel. HTTP/1.1 then, since an HTTP/2 connection is not closed after each answer.
NGINX_CLOSING = "keepalive_timeout 0;"


def nginx(tls, persistent=True):
    def configure(settings):
        os.makedirs(settings["state"] + "/temp", exist_ok=True)
        text = NGINX.format(user=pwd.getpwuid(os.getuid()).pw_name,
                            ssl=(" ssl http2" if persistent else " ssl") if tls else "",
                            persistence="" if persistent else NGINX_CLOSING,
                            certificates=NGINX_CERTIFICATES.format(**settings) if tls else "",
                            **settings)
        return ["/usr/sbin/nginx", "-p", settings["state"], "-e", settings["state"] + "/error.log",
                "-c", write_config(settings, "nginx.conf", text), "-g", "daemon off;"]
    return configure


# squid as a caching proxy in front of any web server, for the workstations of the tests; the
# variants refuse every request, or ask for credentials that no workstation has. Addresses that
# name a file's content (?sha256=...) never change, so they stay fresh for a day.
SQUID = """http_port 127.0.0.1:{port}
pid_filename {state}/squid.pid
cache_effective_user {user}
cache_log {state}/cache.log
access_log stdio:{state}/access.log squid
coredump_dir {state}
netdb_filename none
pinger_enable off
shutdown_lifetime 0 seconds
cache_mem 256 MB
maximum_object_size 512 MB
maximum_object_size_in_memory 512 MB
collapsed_forwarding on
refresh_pattern [?&]sha256= 1440 100% 10080
refresh_pattern . 0 20% 4320
acl local src 127.0.0.1
{access}
http_access deny all
"""

SQUID_ACCESS = {
    "squid": "http_access allow local",
    "squid-recusa": "http_access deny all",
    "squid-autenticacao": ("auth_param basic program /usr/lib/squid/basic_ncsa_auth "
                           "{state}/senhas\nacl autenticados proxy_auth REQUIRED\n"
                           "http_access allow local autenticados"),
}


def squid(variant):
    def configure(settings):
        # squid started by root runs as the account its package made, which must write here.
        user = "proxy" if os.getuid() == 0 else pwd.getpwuid(os.getuid()).pw_name
        open(settings["state"] + "/senhas", "w").close()
        access = SQUID_ACCESS[variant].format(**settings)
        path = write_config(settings, "squid.conf", SQUID.format(user=user, access=access,
                                                                 **settings))
        if os.getuid() == 0:
            subprocess.run(["chown", "-R", user, settings["state"]], check=True)
        return ["/usr/sbin/squid", "-N", "-f", path]
    return configure


# Each FTP variant has passive ports of its own, so that servers running side by side never
# contend for them.
VARIANTS = {
    "vsftpd": (vsftpd(False), 40000),
    "vsftpd-tls": (vsftpd(True), 40100),
    "vsftpd-tls-sem-reuso": (vsftpd(True, reuse="NO"), 40200),
    # Implicit FTPS, as servers on port 990 speak it: TLS from the connection's first byte.
    "vsftpd-tls-implicito": (vsftpd(True, implicit="YES"), 40600),
    "proftpd": (proftpd(False), 40300),
    # TLS 1.2 only, as many administrators still set it.
    "proftpd-tls": (proftpd(True), 40400),
    "proftpd-tls-sem-reuso": (proftpd(True, "TLSv1.2 TLSv1.3", "TLSOptions NoSessionReuseRequired"),
                              40500),
    "nginx": (nginx(False), None),
    "nginx-tls": (nginx(True), None),
    "nginx-tls-sem-persistencia": (nginx(True, persistent=False), None),
    "squid": (squid("squid"), None),
    "squid-recusa": (squid("squid-recusa"), None),
    "squid-autenticacao": (squid("squid-autenticacao"), None),
}
PASSIVE_PORTS = 100


def write_config(settings, name, text):
    path = os.path.join(settings["state"], name)
    with open(path, "w") as out:
        out.write(text)
    return path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


def start(configure, settings):
    """Starts the server at a free port; returns it when it listens, None when it ended first
    (another program took the port meanwhile)."""
    settings["port"] = free_port()
    with open(os.path.join(settings["state"], "server-output.log"), "a") as output:
        server = subprocess.Popen(configure(settings), stdout=output, stderr=output,
                                  start_new_session=True)
    for _ in range(100):
        if server.poll() is not None:
            return None
        if listening(settings["port"]):
            return server
        time.sleep(0.1)
    stop(server)
    return None


def stop(server):
    try:
        os.killpg(server.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    server.wait()


def main():
    variant, state, ftp_root, certs = sys.argv[1:5]
    configure, passive = VARIANTS[variant]
    state = os.path.abspath(state)
    os.makedirs(state + "/vazio", exist_ok=True)
    os.makedirs(ftp_root + "/hospitalar/executaveis", exist_ok=True)
    settings = {"state": state, "ftp_root": os.path.abspath(ftp_root),
                "certs": os.path.abspath(certs), "pasv_min": passive,
                "pasv_max": (passive or 0) + PASSIVE_PORTS - 1}
    # The harness stops this program by its PID; the server's group goes with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    for _ in range(5):
        server = start(configure, settings)
        if server:
            break
    else:
        sys.exit("%s did not start; see %s" % (variant, state))
    try:
        publish_port(os.path.join(state, "port"), settings["port"])
        server.wait()
    finally:
        stop(server)


if __name__ == "__main__":
    main()
