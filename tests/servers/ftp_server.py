#!/usr/bin/python3
"""The update FTP server of the tests: pyftpdlib on 127.0.0.1, at a port the system chooses.

Usage: ftp_server.py ROOT PORT_FILE USER PASSWORD [--tls CERT KEY]

With --tls, the server is an FTPS server (explicit, RFC 4217) with the certificate CERT and its
key KEY: it refuses USER and PASS before AUTH TLS ("550 SSL/TLS required on the control
channel.") and PASV before PROT P, and it answers the TLS handshake of a data connection
only after the transfer command, as vsftpd, proftpd and pure-ftpd do; the faults, the second account and the command log stay.

Faults are scripted by the remote file name, as curl's test servers do:
  size550_*   SIZE answers 550            size500_*   SIZE answers 500
  stall_*     RETR sends 64 KiB, then nothing more while the connection stays open
  cut_*       RETR sends 64 KiB, then drops the data and the control connections
  slow_*      RETR sends about 1.5 MiB/s (the server waits between blocks of 16 KiB)
  endless_*   SIZE tells the file's real size, but RETR sends the file and then filler for ever
  drip_*      RETR sends 1 byte per second
  trickle_*   RETR sends 1100 bytes per second, just above the least speed a download may keep
  tlsdata_*   with --tls, RETR never answers the TLS handshake of the data connection
A file of any name gets a fault through ROOT/../ftp-faults, one line "NAME FAULT" per file
(FAULT: stall, cut, slow, endless, drip, trickle or tlsdata), read at each RETR.
Besides USER, the account "respostas" logs in with the password "220", which is also a reply
code, so a trace that blanked the password's text wherever it appears would show it.
Every command received is appended to ROOT/../ftp-commands.log, the password masked.

pyftpdlib serves every client from one loop, so a fault never sleeps: a data connection that
waits is taken off the loop and put back by the loop's scheduler.
"""
import argparse
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

from port_file import publish_port

FAULT_AFTER = 64 * 1024
FIXED_USER, FIXED_PASSWORD = "respostas", "220"


class EndlessProducer:
    """The file's data, then filler without end."""

    def __init__(self, producer):
        self.producer = producer

    def more(self):
        return self.producer.more() or b"\0" * 65536


class FaultyDTPHandler(DTPHandler):
    def use_sendfile(self):
        return False

    def fault(self):
        return getattr(self.cmd_channel, "fault", None)

    def push_with_producer(self, producer):
        if self.fault() == "endless":
            producer = EndlessProducer(producer)
        super().push_with_producer(producer)

    def send(self, data):
        fault = self.fault()
        if fault == "slow":
            self.pause(0.01)
            return super().send(data[:16384])
        if fault == "drip":
            self.pause(1)
            return super().send(data[:1])
        if fault == "trickle":
            self.pause(1)
            return super().send(data[:1100])
        if fault in ("stall", "cut") and self.tot_bytes_sent >= FAULT_AFTER:
            if fault == "cut":
                self.cmd_channel.close()
                self.close()
            else:
                # Off the loop for good: the connection stays open and sends nothing more.
                self.modify_ioloop_events(0)
            return 0
        return super().send(data)

    def pause(self, seconds):
        """Takes the connection off the loop for a while without holding up other clients."""
        self.modify_ioloop_events(0)
        self.call_later(seconds, self.modify_ioloop_events, self.ioloop.WRITE)


class FaultyFTPHandler(FTPHandler):
    dtp_handler = FaultyDTPHandler
    command_log = None

    def pre_process_command(self, line, cmd, arg):
        shown = "PASS ****" if cmd == "PASS" else line
        with open(self.command_log, "a") as log:
            log.write(shown + "\n")
        return super().pre_process_command(line, cmd, arg)

    def ftp_SIZE(self, path):
        name = os.path.basename(path)
        if name.startswith("size550_"):
            return self.respond("550 SIZE not allowed here.")
        if name.startswith("size500_"):
            return self.respond('500 Command "SIZE" not understood.')
        return super().ftp_SIZE(path)

    faults_file = None

    def scripted_fault(self, name):
        if os.path.exists(self.faults_file):
            with open(self.faults_file) as faults:
                for line in faults:
                    parts = line.split()
                    if len(parts) == 2 and parts[0] == name:
                        return parts[1]
        return None

    def ftp_RETR(self, file):
        name = os.path.basename(file)
        prefixed = [fault for fault in ("stall", "cut", "slow", "endless", "drip", "trickle",
                                             "tlsdata")
                    if name.startswith(fault + "_")]
        self.fault = prefixed[0] if prefixed else self.scripted_fault(name)
        return super().ftp_RETR(file)


class FaultyTLSDTPHandler(FaultyDTPHandler, TLS_DTPHandler):
    """A protected data connection whose TLS handshake, as vsftpd, proftpd and pure-ftpd do it,
    is answered only once the transfer command came; the client's hello waits in the socket
    meanwhile. With the fault "tlsdata" it is never answered."""

    tls_context = None

    def secure_connection(self, ssl_context):
        self.tls_context = ssl_context
        self.modify_ioloop_events(0)

    def push(self, data):
        if self.start_tls():
            super().push(data)

    def push_with_producer(self, producer):
        if self.start_tls():
            super().push_with_producer(producer)

    def start_tls(self):
        if self.fault() == "tlsdata":
            return False
        if self.tls_context is not None:
            TLS_DTPHandler.secure_connection(self, self.tls_context)
            self.tls_context = None
        return True

    def readable(self):
        # pyftpdlib 1.5.7 closes a data connection that is not readable before its transfer
        # starts, also while the TLS handshake on it is under way; later releases keep it.
        return self._ssl_accepting or super().readable()


class FaultyTLSFTPHandler(FaultyFTPHandler, TLS_FTPHandler):
    dtp_handler = FaultyTLSDTPHandler
    tls_control_required = True
    tls_data_required = True

    def close(self):
        # After a TLS session that ended abruptly, pyftpdlib 1.5.7 waits for a TLS shutdown that
        # never comes while the handler spins; later releases close the connection all the same.
        super().close()
        FTPHandler.close(self)


def arguments():
    parser = argparse.ArgumentParser()
    for name in ("root", "port_file", "user", "password"):
        parser.add_argument(name)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    return parser.parse_args()


def main():
    args = arguments()
    os.makedirs(args.root, exist_ok=True)
    handler = FaultyFTPHandler
    if args.tls:
        handler = FaultyTLSFTPHandler
        handler.certfile, handler.keyfile = args.tls
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elr")
    authorizer.add_user(FIXED_USER, FIXED_PASSWORD, args.root, perm="elr")
    handler.authorizer = authorizer
    state = os.path.dirname(os.path.abspath(args.root))
    handler.command_log = os.path.join(state, "ftp-commands.log")
    handler.faults_file = os.path.join(state, "ftp-faults")
    server = FTPServer(("127.0.0.1", 0), handler)
    publish_port(args.port_file, server.address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
