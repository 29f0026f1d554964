#!/usr/bin/env python3
"""Plays the user's browser in a sign-in: follows the authorization URL to
the authorization server (which signs the user in at once), then follows
its redirect back to the program's loopback listener.

    oauth2_browser.py URL --ca CA_FILE [--state TEXT]

--state replaces the state of the redirect (a forged one). Prints the
listener's HTTP status; exits 0 when the listener answered.
"""

import argparse
import http.client
import ssl
import sys
import urllib.parse


def get(url, context=None):
    parts = urllib.parse.urlsplit(url)
    if parts.scheme == "https":
        connection = http.client.HTTPSConnection(parts.hostname, parts.port, context=context, timeout=20)
    else:
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=20)
    target = parts.path or "/"
    if parts.query:
        target += "?" + parts.query
    connection.request("GET", target)
    response = connection.getresponse()
    body = response.read()
    return response.status, response.getheader("Location"), body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("url")
    parser.add_argument("--ca", required=True)
    parser.add_argument("--state")
    args = parser.parse_args()
    context = ssl.create_default_context(cafile=args.ca)
    status, location, body = get(args.url, context)
    if status != 302 or not location:
        print("authorize answered %d: %s" % (status, body.decode("utf-8", "replace")))
        return 1
    if args.state is not None:
        parts = urllib.parse.urlsplit(location)
        query = dict(urllib.parse.parse_qsl(parts.query))
        query["state"] = args.state
        location = urllib.parse.urlunsplit(parts._replace(query=urllib.parse.urlencode(query)))
    status, _, _ = get(location)
    print("listener answered %d" % status)
    return 0


if __name__ == "__main__":
    sys.exit(main())
