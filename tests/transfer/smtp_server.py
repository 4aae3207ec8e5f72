"""A real SMTP server on loopback for the mail tests (aiosmtpd).

Every message received is written to DIR as <n>.json: the envelope sender,
the envelope recipients, whether the session logged in, whether it was
protected by TLS, and the message bytes. Every login attempt appends a
line to DIR/auth.log: "tls" or "klar" (in clear), so that a test sees a
password that went out unprotected even when the login failed. Prints the
port on the first line of standard output once it listens, then runs until
killed.

  smtp_server.py DIR [--user U --password P] [--refuse-rcpt ADDR]
                     [--starttls CERT KEY | --tls CERT KEY]

--starttls offers STARTTLS with the certificate and key (PEM); --tls speaks
TLS from the first byte (implicit TLS, as on port 465). Without either the
server offers no TLS at all.
"""
import argparse
import base64
import json
import os
import socket
import ssl
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def is_tls(server, session):
    transport = getattr(server, "transport", None)
    return session.ssl is not None or (transport is not None
                                       and transport.get_extra_info("ssl_object") is not None)


class Handler:
    def __init__(self, directory, refuse):
        self.directory = directory
        self.refuse = refuse
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address == self.refuse:
            return "550 5.1.1 Empfaenger abgelehnt"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "authenticated": bool(session.authenticated),
            "tls": is_tls(server, session),
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
            "content": base64.b64encode(envelope.original_content or envelope.content).decode(),
        }
        path = os.path.join(self.directory, "%d.json" % self.count)
        with open(path + ".tmp", "w") as f:
            json.dump(record, f)
        os.rename(path + ".tmp", path)
        return "250 Message accepted"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--refuse-rcpt")
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        with open(os.path.join(args.directory, "auth.log"), "a") as log:
            log.write(("tls" if is_tls(server, session) else "klar") + "\n")
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == args.user
              and auth_data.password.decode() == args.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    # The server itself takes a login in clear, so that a client sending one
    # is caught by the log above rather than refused unseen.
    kwargs = {}
    if args.user:
        kwargs = dict(authenticator=authenticator, auth_required=True, auth_require_tls=False)
    else:
        kwargs = dict(auth_require_tls=False)

    def context(pair):
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(pair[0], pair[1])
        return ctx

    if args.starttls:
        kwargs["tls_context"] = context(args.starttls)
    if args.tls:
        kwargs["ssl_context"] = context(args.tls)
    # A free port: asked of the system, then taken by the server.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    controller = Controller(Handler(args.directory, args.refuse_rcpt), hostname="127.0.0.1", port=port,
                            server_hostname="norvex-test", **kwargs)
    controller.start()
    print(port, flush=True)
    try:
        while True:
            time.sleep(3600)
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
