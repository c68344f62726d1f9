#!/usr/bin/env python3
"""The JavaScript client in a real browser against the real server.

Brings up, all on 127.0.0.1 and free ports: the server in a fresh program
directory with the client stand-ins and its own system root, the vendor
look-up stand-in, a static file server for the pages (with a path that
answers late), a listener that accepts and never answers, and a port where
nothing listens. Headless Chromium loads tests/web/browser_test.html, which
drives web/varnido-api.js and reports each case into the page; this script
reads the report through the DevTools protocol (over a pipe: no extra
packages), checks the stored values from outside the browser, drives the demo
page and takes its screenshot. Exit code 0 when every case passed.
"""

import argparse
import base64
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-default-browser-check", "--disable-dev-shm-usage", "--hide-scrollbars",
    "--remote-debugging-pipe",
    # A name of the attacker's pointed at 127.0.0.1, as DNS rebinding does.
    "--host-resolver-rules=MAP rebound.example.test 127.0.0.1",
]


def log(text):
    print(text, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def encode_twice(text):
    # The server decodes the target and then each value: encode twice.
    return urllib.parse.quote(urllib.parse.quote(text, safe=""), safe="")


def api_get(port, path, **params):
    query = "&".join(encode_twice(k) + "=" + encode_twice(v) for k, v in params.items())
    with urllib.request.urlopen("http://127.0.0.1:%d%s?%s" % (port, path, query), timeout=10) as r:
        return json.loads(r.read().decode("utf-8", "replace"))


class PageServer(http.server.ThreadingHTTPServer):
    daemon_threads = True


def make_page_handler(root):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            if url.path != "/late":
                return super().do_GET()
            # A JSONP reply that comes after the caller has given up.
            query = urllib.parse.parse_qs(url.query)
            time.sleep(int(query.get("ms", ["0"])[0]) / 1000.0)
            body = ("%s({\"errorcode\":\"0\",\"message\":\"late\"}\n)"
                    % query.get("jsoncallback", [""])[0]).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/javascript")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    return Handler


class SilentListener:
    """Accepts connections and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)


class Browser:
    """Headless Chromium driven through the DevTools protocol on fds 3 and 4."""

    def __init__(self, chromium, profile, stderr_path):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        args = [chromium] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile, "about:blank"]
        self.proc = subprocess.Popen(
            ["bash", "-c", 'exec "$@" 3<&%d 4>&%d' % (to_browser_r, from_browser_w), "bash"] + args,
            pass_fds=(to_browser_r, from_browser_w), stdout=subprocess.DEVNULL,
            stderr=open(stderr_path, "wb"), start_new_session=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None
        self.events = []

    def _receive(self, deadline):
        while b"\0" not in self.buffer:
            import select
            left = deadline - time.time()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise TimeoutError("the browser did not answer in time")
            data = os.read(self.from_browser, 1 << 20)
            if not data:
                raise EOFError("the browser closed its DevTools pipe")
            self.buffer += data
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def send(self, method, params=None, seconds=30, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.time() + seconds
        while True:
            reply = self._receive(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def open_tab(self):
        target = self.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = self.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True}, session=False)
        self.session = attached["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")

    def navigate(self, url, seconds=30):
        self.events = []
        self.send("Page.navigate", {"url": url})
        deadline = time.time() + seconds
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            event = self._receive(deadline)
            if "method" in event:
                self.events.append(event)

    def evaluate(self, expression, seconds=60):
        result = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
        }, seconds=seconds)
        if "exceptionDetails" in result:
            raise RuntimeError("page script failed: %s" % json.dumps(result["exceptionDetails"])[:2000])
        return result["result"].get("value")

    def screenshot(self, path, width, height):
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        shot = self.send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))

    def console_errors(self):
        return [e for e in self.events
                if e.get("method") == "Runtime.exceptionThrown"]

    def close(self):
        try:
            self.send("Browser.close", session=False, seconds=5)
        except Exception:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


def end_programs_under(folder):
    """Ends every process whose program file lies below folder."""
    def pids():
        found = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    if os.readlink("/proc/%s/exe" % entry).startswith(folder):
                        found.append(int(entry))
                except OSError:
                    pass
        return found
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids():
            try:
                os.kill(pid, sig)
            except OSError:
                pass
        deadline = time.time() + 2
        while pids() and time.time() < deadline:
            time.sleep(0.05)


class Run:
    def __init__(self, args):
        self.args = args
        self.failures = []
        self.tmp = tempfile.mkdtemp(prefix="vndweb")
        self.procs = []

    def check(self, name, ok, detail=""):
        log(("ok    " if ok else "FAIL  ") + name + ("" if ok else "  " + detail))
        if not ok:
            self.failures.append(name)

    def start(self, argv, **kwargs):
        proc = subprocess.Popen(argv, **kwargs)
        self.procs.append(proc)
        return proc

    def setup(self):
        a = self.args
        self.program = os.path.join(self.tmp, "program dir") + "/"
        root = os.path.join(self.tmp, "root")
        for d in ("UserClient", "SupportClient"):
            os.makedirs(self.program + d)
        os.makedirs(root)
        for src, rel in ((a.server, "VarnidoAPIServer"),
                         (a.user_client, "UserClient/UserClient.exe"),
                         (a.support_client, "SupportClient/SupportClient.exe"),
                         (a.terminate, "UserClient/TerminateProcess.exe"),
                         (a.terminate, "SupportClient/TerminateProcess.exe")):
            shutil.copy2(src, self.program + rel)

        self.vendor = self.start([a.vendor, "--port", "0", "--journal",
                                  os.path.join(self.tmp, "vendor.journal")],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.vendor.stdout.readline().decode()
        assert line.startswith("PORT="), "the vendor look-up stand-in did not start: %r" % line
        vendor_port = int(line[5:])

        self.secret = "web test secret"
        self.salted = __import__("hashlib").md5(self.secret.encode()).hexdigest()
        with open(self.program + "VarnidoAPIServer.conf", "w") as f:
            f.write("[main]\nServerSecureKey=%s\nSessionKeyExpire=7200\n"
                    "AgentInitHost=127.0.0.1:%d\nAgentVerifyHost=127.0.0.1:%d\n"
                    % (self.secret, vendor_port, vendor_port))
        self.port = free_port()
        self.server = self.start([self.program + "VarnidoAPIServer", "-p", str(self.port)],
                                 cwd=self.program, env=dict(os.environ, VND_SYSTEM_ROOT=root),
                                 stdout=subprocess.DEVNULL,
                                 stderr=open(os.path.join(a.out, "server.stderr"), "wb"))
        assert wait_listening(self.port, self.server), "the server did not start"

        self.pages = PageServer(("127.0.0.1", 0), make_page_handler(a.source))
        threading.Thread(target=self.pages.serve_forever, daemon=True).start()
        self.pages_url = "http://127.0.0.1:%d" % self.pages.server_address[1]
        self.silent = SilentListener()
        self.closed_port = free_port()

    def session_key(self):
        window = int(time.time()) // 7200
        return __import__("hashlib").md5(("_%s_%d_" % (self.secret, window)).encode()).hexdigest()

    def read_report(self, browser):
        cases = browser.evaluate("JSON.stringify(window.report)")
        for case in json.loads(cases):
            self.check(case["name"], case["ok"], case.get("detail", ""))

    def run(self):
        a = self.args
        self.setup()
        server_url = "http://127.0.0.1:%d" % self.port
        query = urllib.parse.urlencode({
            "server": server_url, "key": self.session_key(), "salted": self.salted,
            "port": str(self.port), "closed": "http://127.0.0.1:%d" % self.closed_port,
            "silent": "http://127.0.0.1:%d" % self.silent.port, "late": self.pages_url,
        })
        browser = Browser(a.chromium, os.path.join(self.tmp, "profile"),
                          os.path.join(a.out, "chromium.stderr"))
        try:
            browser.open_tab()
            browser.navigate(self.pages_url + "/tests/web/browser_test.html?" + query)
            browser.evaluate("window.testsReady")
            log("== the client's cases in the browser")
            browser.evaluate("window.runMain()", seconds=90)
            self.read_report(browser)
            self.check("no uncaught script error in the test page",
                       not browser.console_errors(), json.dumps(browser.console_errors())[:2000])

            log("== the stored values, read without the browser")
            expected = browser.evaluate("JSON.stringify(window.lastStored)")
            expected = json.loads(expected)
            for name, value in expected.items():
                reply = api_get(self.port, "/apiQueryConfig", ConfName=name,
                                SessionKey=self.session_key())
                self.check("%s as stored by the page, read by another caller" % name,
                           reply.get("data") == value, "%r != %r" % (reply.get("data"), value))

            agent = json.loads(browser.evaluate("JSON.stringify(window.lastAgent)"))
            with open(os.path.join(self.tmp, "vendor.journal")) as f:
                lookups = [urllib.parse.parse_qs(urllib.parse.urlsplit(line.strip()).query)
                           for line in f]
            self.check("the look-up stand-in got the agent's name and code exactly",
                       {"vendorID": [agent["AgentName"]], "AuthCode": [agent["AuthCode"]]} in lookups,
                       repr(lookups))

            log("== the demo page")
            self.demo(browser, server_url)

            log("== quitting through the client")
            browser.navigate(self.pages_url + "/tests/web/browser_test.html?" + query)
            browser.evaluate("window.testsReady")
            browser.evaluate("window.runQuit()", seconds=30)
            self.read_report(browser)
            try:
                code = self.server.wait(15)
            except subprocess.TimeoutExpired:
                code = None
            self.check("the server ended with exit code 0 after /apiQuitServer", code == 0,
                       "exit code %r" % code)
        finally:
            browser.close()

    def demo(self, browser, server_url):
        a = self.args
        browser.navigate(self.pages_url + "/web/demo.html?server=" +
                         urllib.parse.quote(server_url, safe=""))
        value = 'Tom & "Jerry" <b>x</b>'
        result = browser.evaluate("""(async () => {
          const $ = (id) => document.getElementById(id);
          // Each action ends with one line in the log.
          const click = async (id) => {
            const lines = $("log").childElementCount;
            $(id).click();
            while ($("log").childElementCount === lines) await new Promise((r) => setTimeout(r, 20));
          };
          $("salted").value = %s;
          await click("get-key");
          await click("show-status");
          $("password").value = %s;
          await click("set-password");
          await click("read-password");
          await click("list-items");
          return {
            key: $("session-key").value,
            password: $("password-read").textContent,
            items: $("items").querySelectorAll("tbody tr").length,
            injected: document.querySelectorAll("#items b, #password-read b, #log b").length,
            status: $("status").textContent,
            log: $("log").textContent,
          };
        })()""" % (json.dumps(self.salted), json.dumps(value)), seconds=30)
        self.check("demo: the salted secret gives the session key",
                   result["key"] == self.session_key(), json.dumps(result)[:2000])
        self.check("demo: RemotePassword set and read back as text", result["password"] == value,
                   json.dumps(result)[:2000])
        self.check("demo: the items are listed with their values", result["items"] == 14,
                   json.dumps(result)[:2000])
        self.check("demo: values are never markup", result["injected"] == 0,
                   json.dumps(result)[:2000])
        self.check("demo: status shows the listening port", str(self.port) in result["status"],
                   json.dumps(result)[:2000])
        shot = os.path.join(a.out, "demo.png")
        browser.screenshot(shot, 1100, 600)
        browser.screenshot(shot, 1100, browser.evaluate("document.documentElement.scrollHeight"))
        log("       screenshot: " + shot)
        if a.screenshot:
            shutil.copyfile(shot, a.screenshot)

    def cleanup(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if getattr(self, "program", None):
            end_programs_under(self.program)
            # The stand-ins' journals, for reading after a failure.
            for name in ("UserClient/UserClient.journal", "SupportClient/SupportClient.journal"):
                if os.path.exists(self.program + name):
                    shutil.copy(self.program + name, self.args.out)
        if getattr(self, "pages", None):
            self.pages.shutdown()
        shutil.rmtree(self.tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True, help="the source tree (served to the browser)")
    parser.add_argument("--out", required=True, help="folder for logs and the screenshot")
    parser.add_argument("--server", required=True)
    parser.add_argument("--user-client", required=True)
    parser.add_argument("--support-client", required=True)
    parser.add_argument("--terminate", required=True)
    parser.add_argument("--vendor", required=True)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "/usr/bin/chromium")
    parser.add_argument("--screenshot", help="also copy the demo page's screenshot here")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    if not os.path.exists(args.chromium):
        log("FAIL  Debian's chromium is not installed (bash scripts/install-deps.sh chromium)")
        return 1

    started = time.time()
    run = Run(args)
    try:
        run.run()
    except Exception as e:  # a broken harness step fails the test with its reason
        run.check("the test ran to its end", False, "%s: %s" % (type(e).__name__, e))
    finally:
        run.cleanup()
    log("%d failed, %.1f s" % (len(run.failures), time.time() - started))
    if run.failures:
        log("logs: " + args.out)
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
