#!/usr/bin/python3
"""A Socket.IO 0.9 peer on loopback that floods: it answers the handshake, completes the web-socket
upgrade, sends the connect packet and then, as fast as the connection takes them, more packets of
one kind: connect packets ("1::") or small events ("5:::{...}"). Every connection is flooded until
the client closes it. Prints "port N" once listening, and at the end how many connections it
flooded and how many packets it wrote. usage: socketio_flood.py connect|event SECONDS"""
import base64
import hashlib
import socket
import sys
import threading
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
PACKETS = {
    "connect": b"1::",
    "event": b'5:::{"name":"flood","args":[{"n":1}]}',
    "none": b"",
}


def frame(payload):
    return bytes([0x81, len(payload)]) + payload  # text frames under 126 bytes, unmasked


def handle(connection, kind, end, counts):
    connection.settimeout(5)
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = connection.recv(4096)
        if not chunk:
            return
        request += chunk
    head = request.split(b"\r\n\r\n")[0].decode("latin-1")
    key = None
    for line in head.split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "sec-websocket-key":
            key = value.strip().encode()
    if key is None:
        body = b"flood:60:60:websocket"
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\n"
                           b"Connection: close\r\n\r\n%s" % (len(body), body))
        connection.close()
        return
    accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
    connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    counts["connections"] += 1
    burst_packets = 10000
    burst = frame(PACKETS[kind]) * burst_packets
    # The upgrade's answer alone first, as a service sends it.
    time.sleep(0.2)
    connection.sendall(frame(b"1::"))
    connection.settimeout(1)
    try:
        while time.time() < end and kind == "none":
            time.sleep(0.1)
        while time.time() < end:
            try:
                connection.sendall(burst)
            except socket.timeout:
                continue
            counts["packets"] += burst_packets
    except OSError:
        pass
    connection.close()


def main():
    kind, seconds = sys.argv[1], float(sys.argv[2])
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print("port %d" % listener.getsockname()[1], flush=True)
    end = time.time() + seconds
    counts = {"connections": 0, "packets": 0}
    listener.settimeout(0.5)
    while time.time() < end:
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            continue
        threading.Thread(target=handle, args=(connection, kind, end, counts), daemon=True).start()
    time.sleep(1)
    print("flooded %d connection(s) with %d %s packets" % (counts["connections"], counts["packets"], kind),
          flush=True)


if __name__ == "__main__":
    main()
