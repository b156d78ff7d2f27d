#!/usr/bin/python3
"""The update FTP server of the tests: pyftpdlib on 127.0.0.1, at a port the system chooses.

Usage: ftp_server.py ROOT PORT_FILE USER PASSWORD

Faults are scripted by the remote file name, as curl's test servers do:
  size550_*   SIZE answers 550            size500_*   SIZE answers 500
  stall_*     RETR sends 64 KiB, then nothing more while the connection stays open
  cut_*       RETR sends 64 KiB, then drops the data and the control connections
  slow_*      RETR sends about 1.5 MiB/s (the server waits between blocks of 16 KiB)
A file of any name gets a fault through ROOT/../ftp-faults, one line "NAME FAULT" per file
(FAULT: stall, cut or slow), read at each RETR.
Every command received is appended to ROOT/../ftp-commands.log, the password masked.
"""
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer

from port_file import publish_port

FAULT_AFTER = 64 * 1024


class FaultyDTPHandler(DTPHandler):
    def use_sendfile(self):
        return False

    def send(self, data):
        fault = getattr(self.cmd_channel, "fault", None)
        if fault == "slow":
            time.sleep(0.01)
            return super().send(data[:16384])
        if fault and self.tot_bytes_sent >= FAULT_AFTER:
            if fault == "cut":
                self.cmd_channel.close()
                self.close()
            else:
                self.stalled = True
            return 0
        return super().send(data)

    def writable(self):
        return not getattr(self, "stalled", False) and super().writable()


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
        self.fault = ("stall" if name.startswith("stall_")
                      else "cut" if name.startswith("cut_")
                      else "slow" if name.startswith("slow_")
                      else self.scripted_fault(name))
        return super().ftp_RETR(file)


def main():
    root, port_file, user, password = sys.argv[1:5]
    os.makedirs(root, exist_ok=True)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    FaultyFTPHandler.authorizer = authorizer
    state = os.path.dirname(os.path.abspath(root))
    FaultyFTPHandler.command_log = os.path.join(state, "ftp-commands.log")
    FaultyFTPHandler.faults_file = os.path.join(state, "ftp-faults")
    server = FTPServer(("127.0.0.1", 0), FaultyFTPHandler)
    publish_port(port_file, server.address[1])
    server.serve_forever()


if __name__ == "__main__":
    main()
