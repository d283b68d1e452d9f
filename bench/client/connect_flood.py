#!/usr/bin/python3
"""A Socket.IO endpoint on 127.0.0.1 that floods: it answers the handshake, accepts the web socket,
joins with one connect packet and then sends COUNT more connect packets as fast as the client takes
them. usage: connect_flood.py PORT COUNT (prints "ready", then "flooded" once all are sent)"""
import base64
import hashlib
import socket
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC11B85"


def frame(text):
    data = text.encode()
    assert len(data) < 126
    return bytes([0x81, len(data)]) + data


def serve(conn, count):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    head = request.split(b"\r\n\r\n")[0].decode(errors="replace")
    if "upgrade: websocket" not in head.lower():
        body = b"flood:60:60:websocket"
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                     % len(body) + body)
        conn.close()
        return
    key = [line.split(":", 1)[1].strip() for line in head.split("\r\n") if line.lower().startswith("sec-websocket-key")][0]
    accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    conn.sendall(frame("1::"))
    batch = frame("1::") * 10000
    for _ in range(count // 10000):
        conn.sendall(batch)
    print("flooded", flush=True)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(8)
    print("ready", flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, count), daemon=True).start()


main()
