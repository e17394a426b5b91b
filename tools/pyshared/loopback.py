"""Serving a stand-in server on the loopback interface, for the test tools."""
import os
from http.server import ThreadingHTTPServer


def serve(handler, port, portfile, print_port):
    """Listens on 127.0.0.1:port (0: a free port), writes the port chosen to
    portfile (whole, by a rename) and to standard output when print_port is
    true, and serves until interrupted."""
    server = ThreadingHTTPServer(("127.0.0.1", port), handler)
    chosen = server.server_address[1]
    if portfile:
        tmp = portfile + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % chosen)
        os.replace(tmp, portfile)
    if print_port:
        print(chosen, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
