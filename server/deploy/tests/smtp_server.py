"""A mail server for the deployment tests: SMTP on loopback that insists on STARTTLS and a login,
and keeps each mail it takes as <n>.eml (as received) and <n>.json (what the tests check)."""
import argparse
import warnings
import asyncio
import json
import signal
import ssl
import sys
from email import policy
from email.parser import BytesParser
from pathlib import Path

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

# The library warns about its own use of an older field; it says nothing about these tests.
warnings.filterwarnings("ignore", message="Session.login_data")


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--dir", required=True, help="folder the received mails are written to")
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    return p.parse_args()


def raw_header(raw: bytes, name: str) -> str:
    """The header as it was written on the wire (folded lines joined), before any decoding."""
    head = raw.split(b"\r\n\r\n", 1)[0].decode("ascii", "replace")
    found, lines = None, head.split("\r\n")
    for line in lines:
        if found is not None and line[:1] in (" ", "\t"):
            found += line
        elif found is not None:
            break
        elif line.lower().startswith(name.lower() + ":"):
            found = line.split(":", 1)[1].strip()
    return found or ""


class Keeper:
    def __init__(self, folder: Path):
        self.folder = folder
        self.count = len(list(folder.glob("*.eml")))

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content
        mail = BytesParser(policy=policy.default).parsebytes(raw)
        plain = mail.get_body(preferencelist=("plain",))
        self.count += 1
        name = f"{self.count:04d}"
        (self.folder / f"{name}.eml").write_bytes(raw)
        record = {
            "envelopeFrom": envelope.mail_from,
            "envelopeTo": envelope.rcpt_tos,
            "login": session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else None,
            "tls": session.ssl is not None,
            "headers": {k.lower(): str(v) for k, v in mail.items()},
            "rawSubject": raw_header(raw, "Subject"),
            "plain": plain.get_content() if plain is not None else None,
            "plainCharset": plain.get_content_charset() if plain is not None else None,
        }
        # Written under a temporary name first, so that a reader never sees half a record.
        part = self.folder / f"{name}.json.part"
        part.write_text(json.dumps(record, ensure_ascii=False))
        part.rename(self.folder / f"{name}.json")
        return "250 OK"


def main():
    args = parse_args()
    folder = Path(args.dir)
    folder.mkdir(parents=True, exist_ok=True)
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.load_cert_chain(args.cert, args.key)

    def authenticate(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login.decode() == args.user and data.password.decode() == args.password
        return AuthResult(success=ok, handled=False, auth_data=data if ok else None)

    controller = Controller(
        Keeper(folder), hostname="127.0.0.1", port=args.port, server_hostname="localhost",
        tls_context=tls, require_starttls=True, auth_required=True, auth_require_tls=True,
        authenticator=authenticate,
    )
    controller.start()
    print("ready", flush=True)
    loop = asyncio.new_event_loop()
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    loop.run_until_complete(stop)
    controller.stop()
    sys.exit(0)


if __name__ == "__main__":
    main()
