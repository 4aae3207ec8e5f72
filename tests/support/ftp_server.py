"""A real FTP server on loopback for the update tests (pyftpdlib).

Serves ROOT read-only to the user "anonymous". With --rate the data
connections send at most that many bytes per second (to catch a transfer
in the middle); with --truncate N every file transfer ends after N bytes.
Prints the port on the first line of standard output once it listens, then
runs until killed.

  ftp_server.py ROOT [--rate BYTES] [--truncate BYTES]
"""
import argparse
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--truncate", type=int, default=0)
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(args.root)

    base = ThrottledDTPHandler if args.rate else DTPHandler

    class Data(base):
        if args.rate:
            read_limit = args.rate
            write_limit = args.rate
        def use_sendfile(self):
            # Every byte goes through the producer when it is cut short.
            return not args.truncate and super().use_sendfile()

        def push_with_producer(self, producer):
            if args.truncate:
                producer = Truncated(producer, args.truncate)
            super().push_with_producer(producer)

    class Control(FTPHandler):
        pass

    Control.authorizer = authorizer
    Control.dtp_handler = Data
    Control.banner = "norvex test server"

    server = FTPServer(("127.0.0.1", 0), Control)
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


class Truncated:
    """A file producer that stops after `limit` bytes."""

    def __init__(self, producer, limit):
        self.producer = producer
        self.left = limit

    def more(self):
        if self.left <= 0:
            return b""
        data = self.producer.more()
        data = data[: self.left]
        self.left -= len(data)
        return data

    def close(self):
        if hasattr(self.producer, "close"):
            self.producer.close()


if __name__ == "__main__":
    main()
