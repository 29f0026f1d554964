"""An HTTP server on loopback that records every request it gets.

Prints its port on the first line, then the path of each request, one a line.
Ends when its standard input closes, or after a minute at the latest.
"""

import http.server
import sys
import threading


class Recorder(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(self.path, flush=True)
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def main():
    server = http.server.HTTPServer(("127.0.0.1", 0), Recorder)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    done.wait(60)
    server.shutdown()


if __name__ == "__main__":
    main()
