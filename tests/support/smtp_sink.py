"""A loopback SMTP server for the tests.

Usage: /usr/bin/python3 smtp_sink.py HOST PORT FOLDER
Offers the login mechanisms named in SMTP_SINK_AUTH (blank-separated, default
"LOGIN PLAIN") and then requires a login (SMTP_SINK_USER / SMTP_SINK_PASSWORD
from the environment); SMTP_SINK_AUTH=none offers no login and takes mail
without one. Stores every message as FOLDER/messageN.eml and every accepted
login as a line "user mechanism" in FOLDER/logins.txt. Prints "ready" when it
accepts connections and stops when its standard input closes.
"""
import logging
import os
import sys
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        final = os.path.join(self.folder, "message%d.eml" % self.count)
        with open(final + ".tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.replace(final + ".tmp", final)
        return "250 Message accepted"


def make_authenticator(folder):
    user = os.environ.get("SMTP_SINK_USER", "").encode()
    password = os.environ.get("SMTP_SINK_PASSWORD", "").encode()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user and auth_data.password == password)
        if ok:
            with open(os.path.join(folder, "logins.txt"), "a") as f:
                f.write("%s %s\n" % (auth_data.login.decode(), mechanism))
        return AuthResult(success=ok)

    return authenticator


def main():
    # The tests run without TLS on purpose; keep the server's advice off stderr.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    host, port, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    offered = os.environ.get("SMTP_SINK_AUTH", "LOGIN PLAIN").split()
    if offered == ["none"]:
        # Without TLS this makes the server leave AUTH out of its EHLO answer.
        controller = Controller(Sink(folder), hostname=host, port=port,
                                auth_required=False, auth_require_tls=True)
    else:
        excluded = [m for m in ("LOGIN", "PLAIN") if m not in offered]
        controller = Controller(Sink(folder), hostname=host, port=port,
                                authenticator=make_authenticator(folder),
                                auth_required=True, auth_require_tls=False,
                                auth_exclude_mechanism=excluded)
    controller.start()
    print("ready", flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
