#!/usr/bin/env python3
"""Connection bounds under abuse: figures for the server's connection guard.

Two runs, each bounded in time, against a server started in a fresh program
directory on a free port:

  trickle  3000 connections that each send one header byte every 2 s
  flood    1100 idle connections against a server whose descriptor limit is
           128 (hard and soft), below its connection cap of 512: set before
           it starts (the server then keeps its cap below the limit), and
           lowered while it runs (its accept() then fails for want of
           descriptors)

For each it prints the server's CPU time and the bytes it wrote (standard
error and log) during the run, the longest and the median wait of a probe
request sent every second meanwhile, and the wait of a probe sent right after
the abusive connections are gone.

Usage: limits.py SERVER_BINARY [seconds per run, default 30]
"""
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def probe(port, timeout=30.0):
    """Seconds until a whole reply to one GET arrives (None: no reply)."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(b"GET /apiQueryVndStatus?ConfName=ListenPort HTTP/1.1\r\n"
                      b"Host: 127.0.0.1\r\nConnection: close\r\n\r\n")
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        if not data.startswith(b"HTTP/1.1 200"):
            return None
    except OSError:
        return None
    return time.monotonic() - start


def start_server(binary, nofile=None, lower_later=False):
    work = tempfile.mkdtemp(prefix="vndlimits")
    root = os.path.join(work, "root")
    os.makedirs(os.path.join(root, "etc"))
    os.makedirs(os.path.join(root, "var", "log"))
    open(os.path.join(root, "etc", "VarnidoAPIServer_EnableDebug"), "w").close()
    prog = os.path.join(work, "program")
    os.makedirs(prog)
    shutil.copy(binary, prog)
    with open(os.path.join(prog, "VarnidoAPIServer.conf"), "w") as f:
        f.write("[main]\nServerSecureKey=bench\n")
    port = free_port()
    argv = [os.path.join(prog, "VarnidoAPIServer"), "-p", str(port)]
    if nofile and not lower_later:
        argv = ["prlimit", f"--nofile={nofile}:{nofile}"] + argv
    err = open(os.path.join(work, "stderr"), "wb")
    proc = subprocess.Popen(argv, cwd=prog, stderr=err, stdout=subprocess.DEVNULL,
                            env=dict(os.environ, VND_SYSTEM_ROOT=root))
    for _ in range(200):
        if probe(port, 1.0) is not None:
            break
        time.sleep(0.05)
    if nofile and lower_later:
        subprocess.run(["prlimit", "--pid", str(proc.pid), f"--nofile={nofile}:{nofile}"],
                       check=True)
    return proc, port, work


def written(work):
    total = 0
    for path in (os.path.join(work, "stderr"),
                 os.path.join(work, "root", "var", "log", "VarnidoAPIServer.log")):
        if os.path.exists(path):
            total += os.path.getsize(path)
    return total


def run(name, binary, seconds, count, nofile, trickle, lower_later=False):
    proc, port, work = start_server(binary, nofile, lower_later)
    cpu0, bytes0 = cpu_seconds(proc.pid), written(work)
    conns = []
    for _ in range(count):
        try:
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            conns.append(s)
        except OSError:
            break
    waits, lost = [], 0
    request = b"GET /apiQueryVndStatus?ConfName=ListenPort HTTP/1.1\r\nX-Pad: "
    step = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        tick = time.monotonic()
        if trickle and step % 2 == 0:
            byte = request[(step // 2) % len(request):][:1]
            for s in conns:
                try:
                    s.send(byte)
                except OSError:
                    pass
        w = probe(port)
        if w is None:
            lost += 1
        else:
            waits.append(w)
        step += 1
        time.sleep(max(0.0, 1.0 - (time.monotonic() - tick)))
    cpu, wrote = cpu_seconds(proc.pid) - cpu0, written(work) - bytes0
    for s in conns:
        s.close()
    time.sleep(0.2)
    after = probe(port)
    proc.terminate()
    proc.wait(10)
    shutil.rmtree(work, ignore_errors=True)
    print(f"| {name} | {len(conns)} | {seconds} s | {cpu:.2f} s | {wrote} B | "
          f"{max(waits) if waits else float('nan'):.3f} s | "
          f"{statistics.median(waits) if waits else float('nan'):.3f} s | {lost} | "
          f"{after if after is not None else float('nan'):.3f} s |")


def main():
    binary = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    print("| run | connections | length | server CPU | bytes written | longest probe wait"
          " | median probe wait | probes without reply | probe afterwards |")
    print("|---|---|---|---|---|---|---|---|---|")
    run("trickle", binary, seconds, 3000, None, True)
    run("flood, limit 128 from the start", binary, seconds, 1100, 128, False)
    run("flood, limit lowered to 128 while running", binary, seconds, 1100, 128, False, True)


if __name__ == "__main__":
    main()
