# A mail server for the tests: keeps each message and the greetings it was given.
import argparse
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP

ap = argparse.ArgumentParser()
ap.add_argument("--dir", required=True)
ap.add_argument("--host", default="127.0.0.1")
ap.add_argument("--port", type=int, default=25)
ap.add_argument("--refuse-ehlo", action="store_true")
args = ap.parse_args()


def log(line):
    with open(os.path.join(args.dir, "greetings.log"), "a") as f:
        f.write(line + "\n")


class Keeper:
    count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        log("EHLO " + hostname)
        if args.refuse_ehlo:
            return ["502 5.5.2 Error: command not recognized"]
        session.host_name = hostname
        return responses

    async def handle_HELO(self, server, session, envelope, hostname):
        log("HELO " + hostname)
        session.host_name = hostname
        return "250 peer"

    async def handle_DATA(self, server, session, envelope):
        Keeper.count += 1
        base = os.path.join(args.dir, "mail-%d" % Keeper.count)
        with open(base + ".env", "w") as f:
            f.write("FROM " + envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write("TO " + r + "\n")
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK"


loop = asyncio.new_event_loop()
server = loop.run_until_complete(
    loop.create_server(lambda: SMTP(Keeper(), hostname="peer"), host=args.host, port=args.port))
print("ready", flush=True)
loop.run_forever()
