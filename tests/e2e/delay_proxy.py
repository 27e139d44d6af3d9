#!/usr/bin/env python3
"""A TCP relay that holds every chunk a fixed delay plus jitter, each way.

Usage: delay_proxy.py TARGET_HOST:PORT DELAY_MS [JITTER_MS [SEED]]
Listens on a free loopback port and prints it on the first line. Each chunk
leaves no earlier than the one before it, so jitter never reorders bytes.
PROXY_RATE=N in the environment passes at most N bytes a millisecond, in
64-byte pieces (a server with small buffers).
"""
import os
import queue
import random
import socket
import sys
import threading
import time


RATE = float(os.environ.get("PROXY_RATE", "0"))


def tune(sock):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


def quick_ack(sock):
    # Linux forgets the setting after a while; a delayed ACK here would add
    # 40 ms that are not ours to add.
    if hasattr(socket, "TCP_QUICKACK"):
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        except OSError:
            pass


def pump(src, dst, delay, jitter, rng, lock, done):
    chunks = queue.Queue()

    def reader():
        due = 0.0
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            quick_ack(src)
            with lock:
                extra = rng.uniform(0, jitter)
            due = max(due, time.monotonic() + delay + extra)
            chunks.put((due, data))
            if not data:
                return

    def writer():
        while True:
            due, data = chunks.get()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            try:
                if data and RATE:
                    for at in range(0, len(data), 64):
                        dst.sendall(data[at:at + 64])
                        time.sleep(len(data[at:at + 64]) / RATE / 1000)
                    continue
                if data:
                    dst.sendall(data)
                    continue
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            break
        done()

    threading.Thread(target=reader, daemon=True).start()
    threading.Thread(target=writer, daemon=True).start()


def serve(client, target, delay, jitter, rng, lock):
    try:
        upstream = socket.create_connection(target, timeout=5)
    except OSError:
        client.close()
        return
    upstream.settimeout(None)
    tune(client)
    tune(upstream)
    left = [2]
    count_lock = threading.Lock()

    def done():
        with count_lock:
            left[0] -= 1
            if left[0]:
                return
        for sock in (client, upstream):
            try:
                sock.shutdown(socket.SHUT_RDWR)  # wakes a reader still blocked in recv
            except OSError:
                pass
            sock.close()

    pump(client, upstream, delay, jitter, rng, lock, done)
    pump(upstream, client, delay, jitter, rng, lock, done)


def main():
    host, port = sys.argv[1].rsplit(":", 1)
    delay = float(sys.argv[2]) / 1000
    jitter = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0.0
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else None)
    lock = threading.Lock()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print(listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        serve(client, (host, int(port)), delay, jitter, rng, lock)


if __name__ == "__main__":
    main()
