#!/usr/bin/env python3
"""End-to-end tests of the real program, driven through WebKitWebDriver under an X display.

Usage: orvel_e2e.py --program bin/orvel --documents page|fixture --artifacts DIR TEST

Each run starts its own WebKitWebDriver, which starts the program with automation allowed.
Tests that need the real window document exit with SKIP when the fixture set is embedded.
Every wait is bounded.
"""

import argparse
import base64
import json
import os
import shutil
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77
TESTDATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testdata")
STRONG_PHRASE = "correct-horse-battery-staple-42"
LOCKED_TEXT = "Locked! Save the box file and remember your secret phrase."


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_until(probe, timeout, what, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Session:
    """One WebKitWebDriver, one program, one WebDriver session."""

    def __init__(self, program, workdir, extra_env=None, args=()):
        self.workdir = workdir
        self.status_file = os.path.join(workdir, "status")
        self.pid_file = os.path.join(workdir, "pid")
        # The wrapper records the program's exit status, which the driver does not report.
        wrapper = os.path.join(workdir, "orvel-under-test")
        with open(wrapper, "w") as f:
            f.write(
                "#!/bin/sh\n"
                f'"{program}" {" ".join(shlex.quote(a) for a in args)} &\n'
                f'echo $! > "{self.pid_file}"\n'
                "wait $!\n"
                f'echo $? > "{self.status_file}.tmp" && mv "{self.status_file}.tmp" "{self.status_file}"\n'
            )
        os.chmod(wrapper, 0o755)
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        env = dict(os.environ, ORVEL_ALLOW_AUTOMATION="1", NO_AT_BRIDGE="1", **(extra_env or {}))
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", f"--port={port}"],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        wait_until(self._driver_ready, 15, "WebKitWebDriver to listen")
        caps = {"webkitgtk:browserOptions": {"binary": wrapper, "args": []}}
        created = self.request("POST", "/session", {"capabilities": {"alwaysMatch": caps}}, 60)
        self.id = created["sessionId"]
        self.path = f"/session/{self.id}"

    def _driver_ready(self):
        try:
            self.request("GET", "/status", timeout=2)
            return True
        except (OSError, Failure):
            return False

    def request(self, method, path, body=None, timeout=90):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(
            self.base + path, data=data, method=method, headers={"Content-Type": "application/json"}
        )
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read())["value"]
        except urllib.error.HTTPError as e:
            detail = json.loads(e.read() or b"{}").get("value", {})
            raise Failure(f"{method} {path}: {detail.get('error')}: {detail.get('message')}")

    def run(self, script, *args):
        return self.request("POST", self.path + "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        """`script` ends by calling `done(value)`."""
        body = "const done = arguments[arguments.length - 1];\n" + script
        return self.request("POST", self.path + "/execute/async", {"script": body, "args": list(args)})

    def element(self, css):
        found = self.request(
            "POST", self.path + "/element", {"using": "css selector", "value": css}
        )
        return next(iter(found.values()))

    def text(self, css):
        return self.run("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", css)

    def click(self, css):
        self.request("POST", f"{self.path}/element/{self.element(css)}/click", {})

    def type(self, css, text):
        self.request("POST", f"{self.path}/element/{self.element(css)}/value", {"text": text})

    def screenshot(self, target):
        png = base64.b64decode(self.request("GET", self.path + "/screenshot"))
        with open(target, "wb") as f:
            f.write(png)

    def exit_status(self, timeout):
        def read():
            try:
                with open(self.status_file) as f:
                    return f.read().strip()
            except FileNotFoundError:
                return None

        return int(wait_until(read, timeout, "the program to exit"))

    def close(self):
        try:
            self.request("DELETE", self.path, timeout=10)
        except (OSError, Failure):
            pass
        self.driver.terminate()
        try:
            self.driver.wait(10)
        except subprocess.TimeoutExpired:
            self.driver.kill()
        # The program, should it have outlived its window; only the one this session started.
        try:
            with open(self.pid_file) as f:
                pid = int(f.read())
            if not os.path.exists(self.status_file):
                os.kill(pid, signal.SIGTERM)
        except (FileNotFoundError, ValueError, ProcessLookupError):
            pass


def wait_for_document(s):
    wait_until(
        lambda: s.run("return document.readyState === 'complete' && location.href;"),
        60,
        "the window document to load",
    )


# --- tests ---


def test_bridge(s, opts):
    """The bridge is there before the page's scripts, accepts the three commands, refuses others."""
    wait_for_document(s)
    check(s.run("return location.href;") == "orvel://app/index.html", "the window shows the app origin")
    shape = s.run(
        "const b = window.__ORVEL__;"
        "const d = Object.getOwnPropertyDescriptor(window, '__ORVEL__');"
        "return [typeof b.invoke, Object.isFrozen(b), d.writable, d.configurable];"
    )
    check(shape == ["function", True, False, False], f"the bridge is a frozen, fixed global: {shape}")
    if opts.documents == "fixture":
        check(s.run("return window.fixtureSawBridge;") is True, "the first script saw the bridge")

    def outcome(cmd, args):
        return s.run_async(
            "window.__ORVEL__.invoke(arguments[0], arguments[1]).then("
            "  (v) => done(['resolved', v]), (e) => done(['rejected', typeof e, e]));",
            cmd,
            args,
        )

    refusals = [
        ("not_a_command", {}, "unknown command: not_a_command"),
        ("Copy_To_Clipboard", {"text": "x"}, "unknown command: Copy_To_Clipboard"),
        ("copy_to_clipboard", {}, "command copy_to_clipboard is missing argument text"),
        ("save_vault_file", {"payload": {"text": "x"}},
         "command save_vault_file is missing argument payload.filename"),
    ]
    for cmd, args, message in refusals:
        got = outcome(cmd, args)
        check(got == ["rejected", "string", message], f"{cmd} {args} is refused with a plain text: {got}")

    got = outcome("copy_to_clipboard", {"text": "bridge-check-1"})
    check(got == ["resolved", None], f"copy_to_clipboard resolves with null: {got}")
    check(read_clipboard() == "bridge-check-1", "the text reached the system clipboard")


def read_clipboard():
    done = subprocess.run(
        ["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True, timeout=5
    )
    return done.stdout


def test_policy(s, opts):
    """The header policy blocks inline scripts, style attributes in markup and outside connections;
    the host keeps the window on the app origin."""
    wait_for_document(s)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    listener.settimeout(0.2)
    port = listener.getsockname()[1]
    contacts = []

    stop = threading.Event()

    def accept():
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not stop.is_set():
            try:
                conn, _ = listener.accept()
                contacts.append(conn)
            except socket.timeout:
                pass

    watcher = threading.Thread(target=accept)
    watcher.start()
    try:
        result = s.run_async(
            """
            const port = arguments[0];
            (async () => {
            const violations = [];
            document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
            const nonce = document.querySelector('style[nonce]').nonce;
            const host = document.createElement('div');
            document.body.append(host);
            // A style element with the document's nonce is the control: it must apply.
            const allowed = document.createElement('style');
            allowed.nonce = nonce;
            allowed.textContent = '#e2e-nonced { display: block; width: 33px; }';
            document.head.append(allowed);
            host.innerHTML = '<span id="e2e-nonced"></span>' +
                '<span id="e2e-attr" style="display: block; width: 44px"></span>';
            const script = document.createElement('script');
            script.textContent = 'window.e2eInlineRan = true;';
            document.body.append(script);
            const dataScript = document.createElement('script');
            const dataScriptDone = new Promise((r) => { dataScript.onload = r; dataScript.onerror = r; });
            dataScript.src = 'data:text/javascript,window.e2eDataRan=true';
            document.body.append(dataScript);
            await dataScriptDone;
            let fetchOutcome = 'resolved';
            try {
              await fetch('http://127.0.0.1:' + port + '/probe', { cache: 'no-store' });
            } catch (e) {
              fetchOutcome = 'rejected';
            }
            await new Promise((r) => setTimeout(r, 300));
            const width = (id) => getComputedStyle(document.getElementById(id)).width;
            done({
              nonced: width('e2e-nonced'),
              attribute: width('e2e-attr'),
              inlineRan: window.e2eInlineRan === true,
              dataRan: window.e2eDataRan === true,
              fetch: fetchOutcome,
              violations,
            });
            })();
            """,
            port,
        )
        # Navigation and new windows outside the app origin are refused by the host, not the policy.
        s.run(
            "const url = 'http://127.0.0.1:' + arguments[0] + '/';"
            "window.open(url + 'window');"
            "setTimeout(() => { location.href = url + 'navigation'; }, 0);",
            port,
        )
        time.sleep(1.5)
        location = s.run("return location.href;")
    finally:
        stop.set()
        watcher.join()
        for conn in contacts:
            conn.close()
        listener.close()
    check(result["nonced"] == "33px", f"a style element with the document's nonce applies: {result}")
    check(result["attribute"] != "44px", f"a style attribute in markup is refused: {result}")
    check(not result["inlineRan"], f"an inline script does not run: {result}")
    check(not result["dataRan"], f"a data: script does not run: {result}")
    check(result["fetch"] == "rejected", f"a fetch to a loopback address fails: {result}")
    check(not contacts, "nothing reached the loopback listener")
    check(location == "orvel://app/index.html", f"the window stayed on the app origin: {location}")
    for directive in ("style-src", "script-src", "connect-src"):
        check(any(v.startswith(directive) for v in result["violations"]), f"{directive} reported: {result}")


def test_window(s, opts):
    """Geometry and title; closing the window ends the process with status 0."""
    wait_for_document(s)
    size = s.run("return [innerWidth, innerHeight];")
    check(size == [1100, 820], f"the web view starts at 1100 x 820: {size}")
    titles = subprocess.run(
        ["xwininfo", "-root", "-tree"], capture_output=True, text=True, timeout=10
    ).stdout
    check('"Orvel": (' in titles, "a window titled Orvel is on the display")
    s.screenshot(os.path.join(opts.artifacts, f"window-{opts.documents}.png"))

    # Zoom shortcuts and Ctrl with the wheel leave the page's scale alone.
    xdotool("search", "--sync", "--onlyvisible", "--name", "^Orvel$", "windowfocus", "--sync")
    origin = s.request("GET", s.path + "/window/rect")
    xdotool("mousemove", origin["x"] + 500, origin["y"] + 400)
    for keys in ("ctrl+plus", "ctrl+equal", "ctrl+KP_Add", "ctrl+minus", "ctrl+minus"):
        xdotool("key", keys)
    xdotool("keydown", "ctrl", "click", "--repeat", 3, 4, "click", "--repeat", 6, 5, "keyup", "ctrl")
    time.sleep(0.5)
    scale = s.run("return [innerWidth, innerHeight, devicePixelRatio, visualViewport.scale];")
    check(scale == [1100, 820, 1, 1], f"the page did not zoom: {scale}")

    # A right click opens no menu: no new window appears on the display.
    before = visible_windows()
    xdotool("click", 3)
    time.sleep(1)
    check(visible_windows() == before, "a right click opened no context menu")

    s.request("POST", s.path + "/window/rect", {"width": 300, "height": 300})
    rect = s.request("GET", s.path + "/window/rect")
    inner = wait_until(
        lambda: (lambda v: v if v[0] < 1100 else None)(s.run("return [innerWidth, innerHeight];")),
        5,
        "the window to shrink",
    )
    check(rect["width"] >= 520 and rect["height"] >= 560, f"the window stops at 520 x 560: {rect}")
    check(inner == [520, 560], f"the web view stops at 520 x 560: {inner}")

    s.request("DELETE", s.path + "/window")
    status = s.exit_status(15)
    check(status == 0, f"the process exits with status 0 when its window closes, not {status}")


def needs_page(opts):
    if opts.documents != "page":
        print("SKIP: the embedded document set is the host's fixture, not the window document")
        sys.exit(SKIP)


def wait_ready(s):
    wait_for_document(s)
    wait_until(lambda: s.text("#vault-load-status") == "Ready", 60, 'the load line to read "Ready"', 0.25)


def settle_paint(s):
    """Lets the view paint what the document shows before a screenshot is taken."""
    s.run_async("requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => done(true), 200)));")


def page_theme(s):
    return s.run(
        "return [matchMedia('(prefers-color-scheme: dark)').matches, getComputedStyle(document.body).backgroundColor];"
    )


def test_ready(s, opts):
    """The window document starts up inside the host, light while GTK asks for nothing else."""
    needs_page(opts)
    wait_ready(s)
    check(page_theme(s) == [False, "rgb(255, 255, 255)"], f"the page is light: {page_theme(s)}")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-ready.png"))


def prefer_dark_theme(home, opts):
    """GTK's own dark preference, as a desktop's settings file sets it."""
    folder = os.path.join(home, "config", "gtk-3.0")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")


def read_line(stream, timeout, what):
    got = []
    reader = threading.Thread(target=lambda: got.append(stream.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    check(got, f"timed out after {timeout}s waiting for {what}")
    return got[0]


class FakePortal:
    """The desktop's settings portal asking for dark, on the test's own session bus."""

    def __init__(self, home, opts):
        check(opts.fake_portal, "--fake-portal is needed")
        check(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "a session bus of its own: run under dbus-run-session")
        self.process = subprocess.Popen(
            [opts.fake_portal, "1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
        )
        check(read_line(self.process.stdout, 10, "the portal") == "ready\n", "the portal owns its name")

    def announce(self, scheme):
        self.process.stdin.write(f"{scheme}\n")
        self.process.stdin.flush()
        check(read_line(self.process.stdout, 10, "the change") == "changed\n", "the portal announced the change")

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def test_dark(s, opts):
    """With GTK's dark preference set, the page in the window takes its dark theme."""
    needs_page(opts)
    wait_ready(s)
    theme = wait_until(lambda: (lambda t: t if t[0] else None)(page_theme(s)), 10, "the page to turn dark")
    check(theme == [True, "rgb(21, 23, 28)"], f"the page shows its dark background: {theme}")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-dark.png"))


def test_portal(s, opts):
    """The desktop's colour-scheme preference, from its settings portal, reaches the page, at
    start-up and when it changes."""
    needs_page(opts)
    wait_ready(s)
    check(page_theme(s) == [True, "rgb(21, 23, 28)"], f"the page starts dark: {page_theme(s)}")
    s.prepared.announce(2)
    theme = wait_until(lambda: (lambda t: t if not t[0] else None)(page_theme(s)), 10, "the page to turn light")
    check(theme == [False, "rgb(255, 255, 255)"], f"the page follows to light: {theme}")


def test_lock_copy(s, opts):
    """A lock, then "Copy as text", puts the text form on the system clipboard."""
    needs_page(opts)
    lock_message(s, "meet at the usual place")
    s.run("document.getElementById('vault-encrypt-status').scrollIntoView({block: 'center'});")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-locked.png"))
    s.click("#vault-copy-btn")
    copied = wait_until(
        lambda: (lambda t: t if t.startswith("ZEL-VAULT-V2.") else None)(read_clipboard()),
        10,
        "the text form on the clipboard",
    )
    check("\n" not in copied.strip(), "the text form is one line")


def visible_windows():
    found = set()
    for what in ("--name", "--class"):
        found.update(search_windows(what, ".*"))
    return found


def run_xdotool(args):
    """A search looks at every window on the display, and one that goes away meanwhile (a
    tooltip, a closing dialog) ends it with BadWindow: such a search is asked again."""
    for _ in range(5):
        done = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=10)
        if done.returncode == 0 or args[0] != "search" or "BadWindow" not in done.stderr:
            break
        time.sleep(0.2)
    return done


def xdotool(*args):
    done = run_xdotool(args)
    check(done.returncode == 0, f"xdotool {' '.join(map(str, args))}: {done.stderr.strip()}")


def search_windows(*args):
    """The visible windows that match, by id."""
    return run_xdotool(("search", "--onlyvisible", *args)).stdout.split()


def drag_file(opts, path, to_x, to_y):
    """Drags `path` from a stand-in file manager to a point of the screen, as a user would."""
    source = subprocess.Popen(
        [opts.drag_source, path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
    )
    try:
        ready = []
        reader = threading.Thread(target=lambda: ready.append(source.stdout.readline()), daemon=True)
        reader.start()
        reader.join(10)
        check(ready == ["ready\n"], "the drag source window appeared")
        time.sleep(0.3)
        xdotool("mousemove", 100, 50)
        xdotool("mousedown", 1)
        steps = 12
        for i in range(1, steps + 1):
            xdotool("mousemove", 100 + (to_x - 100) * i // steps, 50 + (to_y - 50) * i // steps)
            time.sleep(0.05)
        time.sleep(0.3)
        xdotool("mouseup", 1)
    finally:
        time.sleep(0.5)
        source.terminate()
        source.wait(10)


def test_drop(s, opts):
    """A file dropped from outside reaches the page's drop handler as a file; one that is not
    UTF-8 reaches it with its stray bytes read as U+FFFD, as the page reads a file itself."""
    wait_for_document(s)
    vault = os.path.join(s.workdir, "box.vault.json")
    with open(vault, "w", encoding="utf-8") as f:
        f.write('{"dropped": "caf\u00e9"}\n')
    latin1 = os.path.join(s.workdir, "latin1.vault.json")
    with open(latin1, "wb") as f:
        f.write(b'{"dropped": "caf\xe9"}')
    window = s.request("GET", s.path + "/window/rect")
    if opts.documents == "page":
        s.click("[data-app-tab=open]")
        zone = s.run(
            "const r = document.getElementById('vault-decrypt-dropzone').getBoundingClientRect();"
            "return [r.x + r.width / 2, r.y + r.height / 2];"
        )
    else:
        zone = [550, 410]
    target = (window["x"] + int(zone[0]), window["y"] + int(zone[1]))

    drag_file(opts, vault, *target)
    if opts.documents == "page":
        # The file is no vault: refused as it arrives, with its name and the engine's reason.
        reason = engine_refusal(s, '{"dropped": "caf\u00e9"}\n')
        wait_until(
            lambda: s.text("#vault-decrypt-status") == f"box.vault.json: {reason}",
            10,
            "the open panel to judge the dropped file",
        )
        value = s.run("return document.getElementById('vault-decrypt-input').value;")
        check(value == '{"dropped": "caf\u00e9"}\n', "the input area holds the dropped file's text")
        check(s.run("return document.activeElement.id;") == "vault-decrypt-password", "the phrase field has focus")
        s.run("document.getElementById('vault-decrypt-input').value = 'unchanged';")
        drag_file(opts, latin1, *target)
        repaired = '{"dropped": "caf\ufffd"}'
        latin1_reason = engine_refusal(s, repaired)
        wait_until(
            lambda: s.text("#vault-decrypt-status") == f"latin1.vault.json: {latin1_reason}",
            10,
            "the open panel to judge the dropped file that is not UTF-8",
        )
        value = s.run("return document.getElementById('vault-decrypt-input').value;")
        check(value == repaired, f"a dropped file that is not UTF-8 arrives repaired: {value!r}")
        s.run("document.getElementById('vault-decrypt-input').value = 'unchanged';")
        # Dropped onto the input area itself, a file's location is not typed into it.
        area = s.run(
            "const r = document.getElementById('vault-decrypt-input').getBoundingClientRect();"
            "return [r.x + r.width / 2, r.y + r.height / 2];"
        )
        drag_file(opts, vault, window["x"] + int(area[0]), window["y"] + int(area[1]))
        time.sleep(1.5)
        value = s.run("return document.getElementById('vault-decrypt-input').value;")
        check(value == "unchanged", f"a file dropped on the input area inserts nothing: {value!r}")
    else:
        drops = wait_until(
            lambda: (lambda d: d if any(d) else None)(s.run("return window.fixtureDrops;")),
            10,
            "the dropped file to reach the page",
        )
        check({"name": "box.vault.json", "text": '{"dropped": "caf\u00e9"}\n'} in drops, f"the page got the file: {drops}")
        s.run("window.fixtureDrops = [];")
        drag_file(opts, latin1, *target)
        drops = wait_until(
            lambda: (lambda d: d if any(d) else None)(s.run("return window.fixtureDrops;")),
            10,
            "the dropped file that is not UTF-8 to reach the page",
        )
        check({"name": "latin1.vault.json", "text": '{"dropped": "caf\ufffd"}'} in drops,
              f"a file that is not UTF-8 reaches the page repaired: {drops}")


def title_pattern(title):
    """xdotool matches window names by regular expression; a title is matched as written."""
    return "^" + "".join("\\" + c if c in ".?*+()[]{}|^$\\" else c for c in title) + "$"


def answer_dialog(title, *keys):
    """Waits for the host's dialog titled `title`, then types `keys` into it."""
    found = wait_until(
        lambda: search_windows("--name", title_pattern(title)),
        15,
        f'the dialog "{title}"',
    )
    time.sleep(0.5)
    xdotool("windowfocus", "--sync", found[0])
    for key in keys:
        if key.startswith("type:"):
            xdotool("type", "--delay", 20, key[5:])
        else:
            xdotool("key", key)
        time.sleep(0.2)


def start_invoke(s, slot, cmd, args=None):
    s.run(
        "const slot = arguments[0]; window[slot] = undefined;"
        "window.__ORVEL__.invoke(arguments[1], arguments[2] === null ? undefined : arguments[2]).then("
        "  (v) => { window[slot] = ['resolved', v]; }, (e) => { window[slot] = ['rejected', e]; });",
        slot, cmd, args,
    )


def invoke_outcome(s, slot):
    return wait_until(lambda: s.run("return window[arguments[0]] || null;", slot), 20, f"the answer to {slot}")


def test_dialogs(s, opts):
    """The save and open dialogs on the display: a save writes exactly the text into Downloads, a
    cancel resolves with saved false, and the open dialog reads the file back."""
    wait_for_document(s)
    downloads = os.path.join(s.home, "Downloads")
    text = '{\n  "note": "caf\u00e9 \u2014 \U0001f512"\n}\n'
    start_invoke(s, "e2eSave", "save_vault_file", {"payload": {"filename": "vault-e2e.vault.json", "text": text}})
    answer_dialog("Save vault file", "Return")
    saved = os.path.join(downloads, "vault-e2e.vault.json")
    got = invoke_outcome(s, "e2eSave")
    check(got == ["resolved", {"saved": True, "path": saved}], f"the save resolves with its path: {got}")
    with open(saved, "rb") as f:
        check(f.read() == text.encode("utf-8"), "the file holds exactly the UTF-8 bytes of the text")
    check(os.listdir(downloads) == ["vault-e2e.vault.json"], "nothing else was left in the folder")

    start_invoke(s, "e2eCancel", "save_vault_file", {"payload": {"filename": "other.txt", "text": "x"}})
    answer_dialog("Save vault file", "Escape")
    got = invoke_outcome(s, "e2eCancel")
    check(got == ["resolved", {"saved": False, "path": None}], f"a cancelled save resolves: {got}")

    start_invoke(s, "e2ePick", "pick_vault_file")
    answer_dialog("Open a vault", "ctrl+l", "type:" + saved, "Return")
    got = invoke_outcome(s, "e2ePick")
    expected = {"loaded": True, "text": text, "filename": "vault-e2e.vault.json"}
    check(got == ["resolved", expected], "the open dialog returns the file's text and name")

    # Neither the save nor the pick left a trace in the desktop's recently-used list.
    time.sleep(2)
    recent = os.path.join(s.home, "data", "recently-used.xbel")
    if os.path.exists(recent):
        with open(recent, encoding="utf-8") as f:
            listed = f.read()
        check("vault-e2e" not in listed, "the saved and picked file are not in recently-used.xbel")

    # Closing the window while a dialog is open ends the process all the same.
    start_invoke(s, "e2eAbandoned", "save_vault_file", {"payload": {"filename": "late.json", "text": "x"}})
    answer_dialog("Save vault file")
    s.request("DELETE", s.path + "/window")
    status = s.exit_status(15)
    check(status == 0, f"the process exits with status 0 despite the open dialog, not {status}")


def lock_message(s, message):
    wait_ready(s)
    s.type("#vault-encrypt-message", message)
    s.type("#vault-encrypt-password", STRONG_PHRASE)
    s.click("#vault-lock-preset-quick")
    wait_until(
        lambda: s.run("return !document.getElementById('vault-encrypt-submit').disabled;"),
        10,
        "the lock button to be enabled",
    )
    s.click("#vault-encrypt-submit")
    wait_until(lambda: s.text("#vault-encrypt-status") == LOCKED_TEXT, 60, "the lock to finish", 0.25)


def test_round_trip(s, opts):
    """Lock, save the vault file and the recovery sheet through the host's dialog, then choose
    the saved vault in the open panel through the host's open dialog and open it."""
    needs_page(opts)
    message = "meet at the usual place \u2014 <b>not</b> markup"
    lock_message(s, message)
    downloads = os.path.join(s.home, "Downloads")
    shown = s.text("#vault-encrypt-result-json")

    s.click("#vault-download-btn")
    answer_dialog("Save vault file", "Return")
    vaults = wait_until(
        lambda: [n for n in os.listdir(downloads) if n.endswith(".vault.json")], 10, "the vault file"
    )
    vault = os.path.join(downloads, vaults[0])
    with open(vault, encoding="utf-8") as f:
        check(f.read() == shown, "the saved vault file is the vault the panel shows")

    s.click("#vault-recovery-btn")
    answer_dialog("Save vault file", "Return")
    sheets = wait_until(
        lambda: [n for n in os.listdir(downloads) if n.endswith(".txt")], 10, "the recovery sheet"
    )
    with open(os.path.join(downloads, sheets[0]), "rb") as f:
        sheet = f.read()
    check(b"\r\n" not in sheet and not sheet.startswith(b"\xef\xbb\xbf"), "the sheet has LF ends, no mark")

    # Ctrl+O from the lock panel: the open panel and its file chooser.
    xdotool("search", "--sync", "--onlyvisible", "--name", "^Orvel$", "windowfocus", "--sync")
    xdotool("key", "ctrl+o")
    answer_dialog("Open a vault", "ctrl+l", "type:" + vault, "Return")
    check(open_panel_shown(s), "Ctrl+O turned to the open panel")
    loaded = f"Loaded {vaults[0]}. Now type the password."
    wait_until(lambda: s.text("#vault-decrypt-status") == loaded, 10, "the chosen file to load")
    s.type("#vault-decrypt-password", STRONG_PHRASE)
    s.click("#vault-decrypt-submit")
    wait_until(
        lambda: s.text("#vault-decrypt-status") == "Decrypted successfully", 60, "the vault to open", 0.25
    )
    # No screenshot here: an opened message is never stored, not even a test's.
    check(s.text("#vault-decrypt-result-text") == message, "the opened message is the locked one")


def answers_during_lock(s, message, timed_call):
    """Locks `message` with the vault preset and calls the page while its key derivation runs.
    Returns the times of the calls answered while the page still showed the derivation."""
    s.type("#vault-encrypt-message", message)
    s.type("#vault-encrypt-password", STRONG_PHRASE)
    s.click("#vault-lock-preset-vault")
    wait_until(
        lambda: s.run("return !document.getElementById('vault-encrypt-submit').disabled;"),
        10,
        "the lock button to be enabled",
    )
    s.click("#vault-encrypt-submit")
    deriving = "return document.getElementById(arguments[0]).hasAttribute('aria-valuenow');"
    wait_until(lambda: s.run(deriving, "vault-encrypt-progress"), 60, "the lock's key derivation", 0.05)
    during = []
    while True:
        state, took = timed_call()
        if state != ["Encrypting...", True]:
            break
        during.append(took)
        time.sleep(0.05)
    wait_until(lambda: s.text("#vault-encrypt-status") == LOCKED_TEXT, 60, "the lock to finish", 0.25)
    return during


RESPONSIVE_PROBE = (
    "return [document.getElementById('vault-encrypt-status').textContent, "
    "document.getElementById('vault-encrypt-progress').hasAttribute('aria-valuenow')];"
)


def timed_probe(s):
    started = time.monotonic()
    answer = s.run(RESPONSIVE_PROBE)
    return answer, time.monotonic() - started


def test_responsive(s, opts):
    """The page answers script calls while a vault-preset lock's key derivation still runs, and an
    open's busy text is read from the page while the open runs. Nothing here depends on the
    machine's speed; how fast the answers come is measured by make bench."""
    needs_page(opts)
    message = "a message for a window that keeps answering"
    wait_ready(s)
    during = answers_during_lock(s, message, lambda: timed_probe(s))
    # Each answer showed the derivation still running, so the page answered in the middle of it.
    check(len(during) >= 3, f"the page answered while the lock derived its key: {len(during)} answers")

    vault = s.text("#vault-encrypt-result-json")
    s.click("[data-app-tab=open]")
    s.run("document.getElementById('vault-decrypt-input').value = arguments[0];", vault)
    s.type("#vault-decrypt-password", STRONG_PHRASE)
    s.click("#vault-decrypt-submit")
    running = wait_until(
        lambda: (lambda v: v if v[1] else None)(
            s.run("return [document.getElementById('vault-decrypt-status').textContent, "
                  "document.getElementById('vault-decrypt-progress').hasAttribute('aria-valuenow')];")
        ),
        60,
        "the open's key derivation",
        0.05,
    )
    check(running[0] == "Decrypting...", f'the status reads "Decrypting..." while the open runs: {running}')
    wait_until(
        lambda: s.text("#vault-decrypt-status") == "Decrypted successfully", 60, "the vault to open", 0.25
    )
    check(s.text("#vault-decrypt-result-text") == message, "the opened message is the locked one")


def bench_responsive(s, opts):
    """For make bench: how long the page takes to answer a script call when idle and while a
    vault-preset lock derives its key, side by side. Asserts nothing about the times."""
    needs_page(opts)
    wait_ready(s)
    idle = []
    for _ in range(20):
        idle.append(timed_probe(s)[1])
        time.sleep(0.05)
    during = answers_during_lock(s, "a message for the responsiveness bench", lambda: timed_probe(s))
    ms = lambda v: f"{v * 1000:.0f} ms"
    idle.sort()
    during.sort()
    if not during:
        print("no call was answered during the lock")
        return
    print(f"{'':24}{'median':>10}{'slowest':>10}{'calls':>8}")
    print(f"{'page idle':24}{ms(idle[len(idle) // 2]):>10}{ms(idle[-1]):>10}{len(idle):>8}")
    print(f"{'during a vault lock':24}{ms(during[len(during) // 2]):>10}{ms(during[-1]):>10}{len(during):>8}")


LOAD_IN_PAGE = """
const [kind, size] = arguments;
const bytes = new Uint8Array(size).fill(kind === 'ff' ? 0xff : kind === 'spaces' ? 0x20 : 0x41);
const file = new File([bytes], kind + '.bin');
const status = document.getElementById('vault-decrypt-status');
status.textContent = '';
const started = performance.now();
const dt = new DataTransfer();
dt.items.add(file);
document.getElementById('vault-decrypt-dropzone')
  .dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: dt }));
const waitStatus = () => new Promise((resolve) => {
  const check = () => (status.textContent ? resolve(performance.now() - started) : setTimeout(check, 10));
  check();
});
waitStatus().then((ms) => requestAnimationFrame(() => done(ms)));
"""


def bench_load(s, opts):
    """For make bench: in the window, the time from a file reaching the open panel to the page's
    answer, for a small file and the hostile ones, side by side; and a keyboard paste of 20 MiB
    and 200 MiB into the message field, with the slowest answer to a script call meanwhile."""
    needs_page(opts)
    wait_ready(s)
    s.click("[data-app-tab=open]")
    rows = []
    for label, kind, size in (
        ("a 1 KiB file", "A", 1024),
        ("1 MiB of 0xFF", "ff", 1 << 20),
        ("32 MiB of 0xFF", "ff", 32 << 20),
        ("32 MiB of spaces", "spaces", 32 << 20),
        ("1 MiB unbroken run", "A", 1 << 20),
    ):
        rows.append((f"open: {label}", s.run_async(LOAD_IN_PAGE, kind, size), None))
    s.click("[data-app-tab=lock]")
    for mib in (20, 200):
        big = os.path.join(s.workdir, "paste.txt")
        with open(big, "w") as f:
            f.write("p" * (mib << 20))
        subprocess.run(["xclip", "-selection", "clipboard", "-i", big], check=True, timeout=120)
        os.remove(big)
        s.run("document.getElementById('vault-encrypt-message').value = '';")
        s.click("#vault-encrypt-message")
        focus_window()
        started = time.monotonic()
        xdotool("key", "ctrl+v")
        slowest = 0.0
        while True:
            before = time.monotonic()
            shown = s.text("#vault-message-size") or ""
            slowest = max(slowest, time.monotonic() - before)
            if shown.startswith("Not pasted") or time.monotonic() - started > 300:
                break
            time.sleep(0.05)
        rows.append((f"paste {mib} MiB message", (time.monotonic() - started) * 1000, slowest * 1000))
    base = rows[0][1] or 1
    print(f"{'':28}{'answered':>10}{'x 1 KiB':>10}{'slowest call':>14}")
    for label, ms, slowest in rows:
        call = f"{slowest:.0f} ms" if slowest is not None else ""
        print(f"{label:28}{ms:>7.0f} ms{ms / base:>10.1f}{call:>14}")


STORED_VAULT = os.path.join(os.path.dirname(__file__), "../../../testdata/lone_surrogate.vault.json")


def test_stored_vault(s, opts):
    """A vault from another writer whose created_at holds an escaped unpaired surrogate opens in
    the window; the summary shows the surrogate as U+FFFD."""
    needs_page(opts)
    wait_ready(s)
    with open(STORED_VAULT, encoding="utf-8") as f:
        text = f.read()
    envelope = s.run("return computeEnvelopeId(parseVaultInput(arguments[0]));", text)
    check(envelope == "23c585dc4977227ec4e6dc35102371aff9e0dbf768d694951cd0d7e03cba9f4f", f"envelope ID {envelope}")
    s.click("[data-app-tab=open]")
    s.run("document.getElementById('vault-decrypt-input').value = arguments[0];", text)
    s.type("#vault-decrypt-password", "amber-lantern-violet-harbor")
    s.click("#vault-decrypt-submit")
    wait_until(
        lambda: s.text("#vault-decrypt-status") == "Decrypted successfully", 60, "the vault to open", 0.25
    )
    check(s.text("#vault-decrypt-result-text") == "kept under an odd time stamp", "the opened message")
    meta = s.text("#vault-decrypt-result-meta")
    check("Created: 2026-12-16T10:00:00.000Z \ufffd  |" in meta, f"the summary: {meta!r}")


def launch_vault(workdir):
    """`orvel FILE` with the known-answer vault, under a name of its own."""
    target = os.path.join(workdir, "launched.vault.json")
    shutil.copyfile(os.path.join(TESTDATA, "kat_v2.vault.json"), target)
    return [target]


def launch_latin1(workdir):
    target = os.path.join(workdir, "latin1.vault.json")
    with open(target, "wb") as f:
        f.write(b'{"note": "caf\xe9"}')
    return [target]


def engine_refusal(s, text):
    """What the page's engine says of `text` as a vault, before any phrase; None if it passes."""
    return s.run(
        "try { checkInputWithoutPhrase(arguments[0]); return null; } catch (e) { return e.message; }", text
    )


def open_panel_shown(s):
    return s.run(
        "return [document.getElementById('app-panel-open').classList.contains('app-panel-hidden'),"
        " document.getElementById('app-panel-lock').classList.contains('app-panel-hidden')];"
    ) == [False, True]


def test_launch_file(s, opts):
    """`orvel FILE` shows the open panel from its first paint, never the lock panel; the file is
    loaded, the phrase field focused, the vault opens with its phrase, and Clear wipes the message."""
    # As early as the driver lets us see the window: the lock panel is not drawn.
    early = s.run(
        "const lock = document.getElementById('app-panel-lock');"
        "return [document.readyState, lock ? getComputedStyle(lock).display : null,"
        " document.getElementById('vault-load-status') ? document.getElementById('vault-load-status').textContent : null];"
    )
    s.screenshot(os.path.join(opts.artifacts, "window-launch-first-paint.png"))
    check(early[1] in (None, "none"), f"the lock panel is hidden from the start: {early}")
    wait_ready(s)
    check(s.run("return document.querySelector('.app-tab-active').id;") == "app-tab-open",
          "at Ready the active tab is Open a vault")
    loaded = "Loaded launched.vault.json. Now type the password."
    wait_until(lambda: s.text("#vault-decrypt-status") == loaded, 20, "the launch file to load")
    check(open_panel_shown(s), "the window shows the open panel")
    with open(os.path.join(TESTDATA, "kat_v2.vault.json"), encoding="utf-8") as f:
        check(s.run("return document.getElementById('vault-decrypt-input').value;") == f.read(),
              "the input area holds the file's text")
    check(s.run("return document.activeElement.id;") == "vault-decrypt-password", "the phrase field has focus")
    check(s.text("#app-file-notice") == "", "no notice for a file that loaded")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-launch-file.png"))
    s.type("#vault-decrypt-password", STRONG_PHRASE)
    s.click("#vault-decrypt-submit")
    wait_until(
        lambda: s.text("#vault-decrypt-status") == "Decrypted successfully", 60, "the vault to open", 0.25
    )
    # Compared, never printed: an opened message stays out of the test's output.
    with open(os.path.join(TESTDATA, "engine_cases.json"), encoding="utf-8") as f:
        expected = json.load(f)["kat"][0]["options"]["plaintext"]
    check(s.text("#vault-decrypt-result-text") == expected, "the opened message is the known one")

    s.click("#vault-decrypt-clear")
    cleared = s.run(
        "return [document.getElementById('vault-decrypt-result-text').textContent,"
        " document.getElementById('vault-decrypt-result-meta').textContent,"
        " document.getElementById('vault-decrypt-result').classList.contains('vault-hidden'),"
        " document.activeElement.id];"
    )
    check(cleared == ["", "", True, "vault-decrypt-input"], f"Clear wipes the message and summary: {cleared}")


def test_launch_refused(s, opts):
    """`orvel FILE` with a file that is not UTF-8: its stray bytes read as U+FFFD, and the open
    panel judges the text as it judges any file, naming it."""
    wait_ready(s)
    repaired = '{"note": "caf\ufffd"}'
    reason = engine_refusal(s, repaired)
    wait_until(
        lambda: s.text("#vault-decrypt-status") == f"latin1.vault.json: {reason}",
        20,
        "the open panel to judge the launched file",
    )
    check(open_panel_shown(s), "the window shows the open panel")
    value = s.run("return document.getElementById('vault-decrypt-input').value;")
    check(value == repaired, f"the input area holds the repaired text: {value!r}")
    check(s.text("#app-file-notice") == "", "no refusal notice")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-launch-refused.png"))


def dialogs_titled(title):
    return search_windows("--name", title_pattern(title))


def test_save_notices(s, opts):
    """A save into a folder that cannot be written shows the host's failure beside the actions; a
    request while the dialog is open gets no second dialog; a good save shows where it went."""
    needs_page(opts)
    lock_message(s, "notice check")
    downloads = os.path.join(s.home, "Downloads")
    notice = lambda: s.text("#app-save-notice")

    s.click("#vault-download-btn")
    answer_dialog("Save vault file")
    # The dialog is modal, so a second request can only come from the page itself.
    start_invoke(s, "e2eSecond", "save_vault_file", {"payload": {"filename": "second.json", "text": "x"}})
    got = invoke_outcome(s, "e2eSecond")
    check(got == ["resolved", {"saved": False, "path": None}], f"a second request is answered as cancelled: {got}")
    time.sleep(1)
    check(len(dialogs_titled("Save vault file")) == 1, "only one save dialog is open")
    # /proc takes no new files, not even from root.
    answer_dialog("Save vault file", "ctrl+a", "type:/proc/vault-e2e.vault.json", "Return")
    failed = wait_until(notice, 15, "the failure notice")
    check(failed.startswith("write failed: "), f"the notice gives the host's error: {failed}")
    check(s.run("return document.getElementById('app-save-notice').className;") == "app-notice app-notice-err",
          "the failure has the error look")
    check(s.text("#vault-encrypt-status") == LOCKED_TEXT, "the status line keeps its text")
    s.run("document.getElementById('app-save-notice').scrollIntoView({block: 'center'});")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-save-failed.png"))

    s.click("#vault-download-btn")
    wait_until(lambda: notice() == "", 10, "a new save to clear the old notice")
    answer_dialog("Save vault file", "Escape")
    time.sleep(1)
    check(notice() == "", "a cancelled dialog shows nothing")

    s.click("#vault-download-btn")
    answer_dialog("Save vault file", "Return")
    saved = wait_until(lambda: [n for n in os.listdir(downloads) if n.endswith(".vault.json")], 10, "the file")
    path = os.path.join(downloads, saved[0])
    wait_until(lambda: notice() == f"Saved to {path}", 15, "the saved notice")
    check(s.run("return document.getElementById('app-save-notice').className;") == "app-notice app-notice-ok",
          "the saved notice has the success look")


def test_shortcut_close(s, opts):
    """Ctrl+W closes the window and the process exits with status 0."""
    wait_for_document(s)
    xdotool("search", "--sync", "--onlyvisible", "--name", "^Orvel$", "windowfocus", "--sync")
    xdotool("key", "ctrl+w")
    status = s.exit_status(15)
    check(status == 0, f"Ctrl+W ends the process with status 0, not {status}")


CLOSE_QUESTION = "Close without saving the locked vault?"


def focus_window():
    xdotool("search", "--sync", "--onlyvisible", "--name", "^Orvel$", "windowfocus", "--sync")


def test_close_unsaved(s, opts):
    """With a locked vault neither saved nor copied, closing asks first; Cancel (the default) keeps
    the window and the vault, and once the vault is saved Ctrl+W closes at once."""
    needs_page(opts)
    lock_message(s, "a vault that exists only on screen")
    shown = s.text("#vault-encrypt-result-json")
    for keys in ("ctrl+w", "ctrl+q"):
        focus_window()
        xdotool("key", keys)
        wait_until(lambda: dialogs_titled(CLOSE_QUESTION), 15, f"the question after {keys}")
        # Enter takes the default answer, which must be Cancel.
        answer_dialog(CLOSE_QUESTION, "Return")
        wait_until(lambda: not dialogs_titled(CLOSE_QUESTION), 10, "the question to go")
        time.sleep(0.5)
        check(not os.path.exists(s.status_file), f"Cancel after {keys} keeps the program running")
        check(s.text("#vault-encrypt-result-json") == shown, "the vault is still on screen")

    s.click("#vault-download-btn")
    answer_dialog("Save vault file", "Return")
    wait_until(lambda: (s.text("#app-save-notice") or "").startswith("Saved to "), 15, "the save")
    focus_window()
    xdotool("key", "ctrl+w")
    status = s.exit_status(15)
    check(status == 0, f"after a save Ctrl+W ends the process with status 0, not {status}")
    check(not dialogs_titled(CLOSE_QUESTION), "nothing asked")


def test_close_confirmed(s, opts):
    """A lock after a save makes the new vault unsaved again: closing asks, and Close ends the
    process with status 0."""
    needs_page(opts)
    lock_message(s, "the first vault, saved")
    s.click("#vault-download-btn")
    answer_dialog("Save vault file", "Return")
    wait_until(lambda: (s.text("#app-save-notice") or "").startswith("Saved to "), 15, "the save")
    s.run("document.getElementById('vault-encrypt-status').textContent = '';")
    lock_message(s, "the second vault, not saved")
    focus_window()
    xdotool("key", "ctrl+q")
    wait_until(lambda: dialogs_titled(CLOSE_QUESTION), 15, "the question")
    # From the default, Cancel, the next button is Close.
    answer_dialog(CLOSE_QUESTION, "Tab", "Return")
    status = s.exit_status(15)
    check(status == 0, f"Close ends the process with status 0, not {status}")


def test_busy_in_view(s, opts):
    """At the window's own size, a vault-preset lock scrolls its submit, progress bar and Cancel
    into view, without moving focus."""
    needs_page(opts)
    wait_ready(s)
    size = s.run("return [window.innerWidth, window.innerHeight];")
    check(size == [1100, 820], f"the window has its default size: {size}")
    s.type("#vault-encrypt-message", "a message locked at the slowest preset")
    s.type("#vault-encrypt-password", STRONG_PHRASE)
    s.click("#vault-lock-preset-vault")
    s.run("document.querySelector('.app-panel-wrap').scrollTop = 0;")
    focused = s.run("return document.activeElement.id;")
    s.run("document.getElementById('vault-encrypt-form').requestSubmit();")
    wait_until(
        lambda: s.run("return document.getElementById('vault-encrypt-progress').hasAttribute('aria-valuenow');"),
        20, "the lock's progress",
    )
    settle_paint(s)
    seen = s.run(
        "const wrap = document.querySelector('.app-panel-wrap').getBoundingClientRect();"
        "return ['vault-encrypt-submit', 'vault-encrypt-progress', 'vault-encrypt-cancel'].map((id) => {"
        "  const r = document.getElementById(id).getBoundingClientRect();"
        "  return [id, r.top >= wrap.top && r.bottom <= wrap.bottom && r.height > 0];"
        "});"
    )
    s.screenshot(os.path.join(opts.artifacts, "window-busy-in-view.png"))
    scrolled = s.run("return document.querySelector('.app-panel-wrap').scrollTop;")
    check(all(inside for _, inside in seen), f"the busy area is in view: {seen}, scrolled by {scrolled}")
    check(s.run("return document.activeElement.id;") == focused, "focus stayed where it was")
    s.click("#vault-encrypt-cancel")
    wait_until(lambda: s.run("return !document.getElementById('vault-encrypt-submit').disabled;"), 10,
               "the cancelled lock to end")


class FakeSessionManager:
    """The desktop's session manager, on the test's own session bus, printing each inhibitor
    asked of it."""

    def __init__(self, home, opts):
        check(opts.fake_session_manager, "--fake-session-manager is needed")
        check(os.environ.get("DBUS_SESSION_BUS_ADDRESS"), "a session bus of its own: run under dbus-run-session")
        self.process = subprocess.Popen(
            [opts.fake_session_manager], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True
        )
        check(read_line(self.process.stdout, 10, "the session manager") == "ready\n", "the session manager owns its name")

    def next_request(self, what):
        return read_line(self.process.stdout, 30, what).rstrip("\n")

RELOCK_QUESTION = "Replace the locked vault that is not saved yet?"
MESSAGE_QUESTION = "Close without locking the message?"
FIELDS = (
    "return [document.getElementById('vault-encrypt-message').value,"
    " document.getElementById('vault-encrypt-password').value,"
    " document.getElementById('vault-encrypt-result-json').textContent];"
)


def page_question(s):
    """The page's own question, while it is on screen: its title and what has the keyboard."""
    return s.run(
        "const d = document.getElementById('app-question');"
        "return d && d.open ? [document.getElementById('app-question-title').textContent,"
        " document.activeElement.id] : null;"
    )


def test_relock(s, opts):
    """A lock while the last vault is neither saved nor copied asks in the page; Cancel, the default,
    keeps that vault, the new message and the phrase, and derives nothing; Replace locks."""
    needs_page(opts)
    lock_message(s, "the first vault, not saved")
    first = s.text("#vault-encrypt-result-json")
    s.type("#vault-encrypt-message", "message B")
    s.type("#vault-encrypt-password", STRONG_PHRASE)
    s.click("#vault-encrypt-submit")
    asked = wait_until(lambda: page_question(s), 10, "the page's question")
    check(asked == [RELOCK_QUESTION, "app-question-cancel"], f"the question, Cancel focused: {asked}")
    centred = s.run(
        "const r = document.getElementById('app-question').getBoundingClientRect();"
        "return [Math.abs(r.left + r.width / 2 - innerWidth / 2) < 2, Math.abs(r.top + r.height / 2 - innerHeight / 2) < 2];"
    )
    check(centred == [True, True], f"the question is in the middle of the window: {centred}")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-relock-question.png"))
    focus_window()
    xdotool("key", "Return")
    wait_until(lambda: page_question(s) is None, 10, "the question to go")
    time.sleep(1)
    check(s.run(FIELDS) == ["message B", STRONG_PHRASE, first], "Cancel keeps the vault, the message and the phrase")
    check(s.text("#vault-encrypt-status") == LOCKED_TEXT, "no lock started")

    s.click("#vault-encrypt-submit")
    wait_until(lambda: page_question(s), 10, "the question again")
    s.click("#app-question-accept")
    wait_until(lambda: s.text("#vault-encrypt-result-json") not in ("", first), 60, "the new vault", 0.25)
    check(s.run(FIELDS)[:2] == ["", ""], "Replace locked the new message")


def clear_message(s):
    s.run(
        "const f = document.getElementById('vault-encrypt-message'); f.value = '';"
        "f.dispatchEvent(new Event('input', { bubbles: true }));"
    )


def cancel_close(s, keys, title):
    """Asks to close with `keys`, expects the host's question titled `title`, and answers Cancel."""
    focus_window()
    xdotool("key", keys)
    wait_until(lambda: dialogs_titled(title), 15, f'the question "{title}" after {keys}')
    answer_dialog(title, "Return")
    wait_until(lambda: not dialogs_titled(title), 10, "the question to go")
    time.sleep(0.5)
    check(not os.path.exists(s.status_file), f"Cancel after {keys} keeps the program running")


def test_close_typed(s, opts):
    """A message typed and not locked: closing asks, naming the message; Cancel keeps it; with the
    field empty again the window closes at once."""
    needs_page(opts)
    wait_ready(s)
    s.type("#vault-encrypt-message", "a long message, typed and not locked yet")
    for keys in ("ctrl+w", "ctrl+q"):
        cancel_close(s, keys, MESSAGE_QUESTION)
    check(s.run(FIELDS)[0] == "a long message, typed and not locked yet", "the message is still there")
    clear_message(s)
    time.sleep(0.5)
    focus_window()
    xdotool("key", "ctrl+w")
    check(s.exit_status(15) == 0, "with nothing typed Ctrl+W ends the process with status 0")
    check(not dialogs_titled(MESSAGE_QUESTION), "nothing asked")


def test_close_busy(s, opts):
    """While a vault-preset lock derives its key, closing asks; Cancel lets the lock finish; once its
    vault is saved, the window closes at once."""
    needs_page(opts)
    wait_ready(s)
    s.type("#vault-encrypt-message", "locked while the window is asked to close")
    s.type("#vault-encrypt-password", STRONG_PHRASE)
    s.click("#vault-lock-preset-vault")
    s.click("#vault-encrypt-submit")
    wait_until(
        lambda: s.run("return document.getElementById('vault-encrypt-progress').hasAttribute('aria-valuenow');"),
        30, "the lock's key derivation",
    )
    cancel_close(s, "ctrl+q", MESSAGE_QUESTION)
    wait_until(lambda: s.text("#vault-encrypt-status") == LOCKED_TEXT, 60, "the lock to finish", 0.25)
    s.click("#vault-download-btn")
    answer_dialog("Save vault file", "Return")
    wait_until(lambda: (s.text("#app-save-notice") or "").startswith("Saved to "), 15, "the save")
    focus_window()
    xdotool("key", "ctrl+q")
    check(s.exit_status(15) == 0, "after the save Ctrl+Q ends the process with status 0")


def copy_vault(s):
    lock_message(s, "a vault kept only as a copy")
    s.click("#vault-copy-btn")
    return wait_until(
        lambda: (lambda t: t if t.startswith("ZEL-VAULT-V2.") else None)(read_clipboard()), 10, "the copy"
    )


def test_close_copy_lost(s, opts):
    """Without a clipboard manager a copy ends with Orvel, so it keeps nothing: closing asks, and
    after Close the clipboard is indeed empty."""
    needs_page(opts)
    copy_vault(s)
    focus_window()
    xdotool("key", "ctrl+q")
    wait_until(lambda: dialogs_titled(CLOSE_QUESTION), 15, "the question")
    answer_dialog(CLOSE_QUESTION, "Tab", "Return")
    check(s.exit_status(15) == 0, "Close ends the process with status 0")
    check(not read_clipboard().startswith("ZEL-VAULT-V2."), "the copy ended with the program")


class ClipboardManager:
    """The stand-in clipboard manager, on the test's display, before the program starts."""

    def __init__(self, home, opts):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clipboard_manager.py")
        # Debian's python3-xlib belongs to the system's interpreter, whichever one runs the tests.
        python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        self.process = subprocess.Popen(
            [python, script], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True
        )
        said = read_line(self.process.stdout, 10, "the clipboard manager")
        check(said == "ready\n", f"the clipboard manager owns its selection: {said!r}")

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def test_session_end(s, opts):
    """While closing would lose work, and only then, the session manager is asked to hold a logout,
    with a reason naming that work; the reason follows the work, and a saved vault lets the logout
    go. On this display no clipboard manager runs, so a copy alone keeps nothing."""
    needs_page(opts)
    manager = s.prepared
    lock_message(s, "a vault that exists only on screen")
    # The first request of all: the typed message, before anything was locked.
    held = manager.next_request("the logout to be held")
    check(held.startswith("inhibit 1 com.brenvik.Orvel A typed message is not locked yet"),
          f"the first request: {held}")
    requests = [held]
    while not (requests[-1].startswith("inhibit ") and "A locked vault is not saved" in requests[-1]):
        requests.append(manager.next_request("the locked vault to hold the logout"))
    check(all(r.startswith("inhibit ") or r == "uninhibit known" for r in requests),
          f"every change held before it let go: {requests}")
    s.click("#vault-copy-btn")
    wait_until(lambda: s.text("#vault-encrypt-status") == "Copied vault text to clipboard", 10, "the copy")
    s.click("#vault-download-btn")
    answer_dialog("Save vault file", "Return")
    released = manager.next_request("the logout to be let go")
    check(released == "uninhibit known", f"after the save: {released}")
    s.run("document.getElementById('vault-encrypt-status').textContent = '';")
    lock_message(s, "a second vault")
    held = manager.next_request("the logout to be held again")
    check(held.startswith("inhibit "), f"after a second lock: {held}")


def test_close_copy_kept(s, opts):
    """With a clipboard manager on the display, a copy outlives Orvel: closing does not ask, and the
    text form is still on the clipboard once the program has ended."""
    needs_page(opts)
    copied = copy_vault(s)
    focus_window()
    xdotool("key", "ctrl+q")
    check(s.exit_status(20) == 0, "the process ends with status 0")
    check(not dialogs_titled(CLOSE_QUESTION), "nothing asked")
    check(read_clipboard() == copied, "the manager kept the copied vault")


def test_load_focus(s, opts):
    """Every file chosen in the open panel leaves the keyboard in the phrase field; a file that is no
    vault is refused at once with its name, and stays in the input area."""
    needs_page(opts)
    wait_ready(s)
    notes = os.path.join(s.workdir, "notes.txt")
    with open(notes, "w", encoding="utf-8") as f:
        f.write("milk, eggs\n")
    vault = os.path.join(s.workdir, "mine.vault.json")
    shutil.copyfile(os.path.join(TESTDATA, "kat_v2.vault.json"), vault)
    focus_window()
    xdotool("key", "ctrl+o")
    answer_dialog("Open a vault", "ctrl+l", "type:" + notes, "Return")
    refused = wait_until(
        lambda: (lambda t: t if t.startswith("notes.txt: ") else None)(s.text("#vault-decrypt-status")), 10,
        "the refusal",
    )
    check(s.run("return document.getElementById('vault-decrypt-status').className;") == "vault-status vault-status-err",
          f"the refusal has the error look: {refused}")
    check(s.run("return document.getElementById('vault-decrypt-input').value;") == "milk, eggs\n",
          "the refused file stays in the input area")
    check(s.run("return document.activeElement.id;") == "vault-decrypt-password", "the phrase field has focus")

    s.click("label[for=vault-decrypt-file]")
    answer_dialog("Open a vault", "ctrl+l", "type:" + vault, "Return")
    wait_until(lambda: s.text("#vault-decrypt-status") == "Loaded mine.vault.json. Now type the password.", 10,
               "the vault to load")
    check(s.run("return document.activeElement.id;") == "vault-decrypt-password", "the phrase field has focus")
    # What is typed next goes into the phrase field, out of sight, not into the vault's text.
    focus_window()
    xdotool("type", "--delay", 20, "typed-next")
    time.sleep(0.5)
    with open(vault, encoding="utf-8") as f:
        check(s.run("return document.getElementById('vault-decrypt-input').value;") == f.read(), "the input is as loaded")
    check(s.run("return document.getElementById('vault-decrypt-password').value;") == "typed-next",
          "the keys went to the phrase field")


def test_over_limit(s, opts):
    """Over the size limit "Lock it" is disabled with the reason as its tooltip; a paste that would
    take the message over it never reaches the field."""
    needs_page(opts)
    wait_ready(s)
    s.type("#vault-encrypt-password", STRONG_PHRASE)
    gate = "const b = document.getElementById('vault-encrypt-submit'); return [b.disabled, b.title];"
    check(s.run(gate) == [False, ""], "a strong phrase opens the gate")
    s.run(
        "const f = document.getElementById('vault-encrypt-message'); f.value = 'x'.repeat(262145);"
        "f.dispatchEvent(new Event('input', { bubbles: true }));"
    )
    check(s.run(gate) == [True, "Message too large (max 256 KiB)"], f"over the limit: {s.run(gate)}")
    clear_message(s)
    check(s.run(gate) == [False, ""], "within the limit again")

    s.type("#vault-encrypt-message", "kept")
    # 300 KiB on the system clipboard, served by xclip, pasted with the keyboard.
    big = os.path.join(s.workdir, "big.txt")
    with open(big, "w") as f:
        f.write("y" * (300 * 1024))
    subprocess.run(["xclip", "-selection", "clipboard", "-i", big], check=True, timeout=10)
    s.click("#vault-encrypt-message")
    focus_window()
    xdotool("key", "ctrl+v")
    counter = wait_until(
        lambda: (lambda t: t if t.startswith("Not pasted") else None)(s.text("#vault-message-size")), 10,
        "the refusal in the counter",
    )
    check(s.run(FIELDS)[0] == "kept", f"the field keeps what it held: {counter}")
    check(s.run(gate) == [False, ""], "the gate stays open for the message as it is")


def test_generated_note(s, opts):
    """A generated phrase carries a note, read out to screen readers, that it is kept nowhere; an
    edit of the phrase, or the lock, takes the note away."""
    needs_page(opts)
    wait_ready(s)
    note = "return [document.getElementById('vault-pw-generated-note').textContent,"\
        " document.getElementById('vault-pw-generated-note').getAttribute('aria-live')];"
    written = ("Write this phrase down before you lock: it is kept nowhere else, and the lock clears it "
               "from this field.")
    s.click("#vault-pw-generate")
    check(s.run(note) == [written, "polite"], f"the note: {s.run(note)}")
    settle_paint(s)
    s.screenshot(os.path.join(opts.artifacts, "window-generated-note.png"))
    s.type("#vault-encrypt-password", "x")
    check(s.run(note)[0] == "", "an edited phrase has no note")
    s.click("#vault-pw-generate")
    check(s.run(note)[0] == written, "a new phrase has it again")
    s.type("#vault-encrypt-message", "locked under a generated phrase")
    s.click("#vault-lock-preset-quick")
    s.click("#vault-encrypt-submit")
    wait_until(lambda: s.text("#vault-encrypt-status") == LOCKED_TEXT, 60, "the lock to finish", 0.25)
    check(s.run(note)[0] == "", "the lock took the note with the phrase")


def launch_hostile(workdir):
    """A megabyte of U+FFFD in UTF-8: what a megabyte of 0xFF becomes once decoded leniently."""
    target = os.path.join(workdir, "hostile.txt")
    with open(target, "w", encoding="utf-8") as f:
        f.write("\ufffd" * (1024 * 1024))
    return [target]


def test_launch_hostile(s, opts):
    """A large file that is no vault: the input area shows one line naming it, the refusal names
    it, and the page answers."""
    wait_ready(s)
    refused = wait_until(
        lambda: (lambda t: t if t.startswith("hostile.txt: ") else None)(s.text("#vault-decrypt-status")), 30,
        "the refusal",
    )
    shown = s.run("return document.getElementById('vault-decrypt-input').value;")
    check(shown.startswith("hostile.txt (3 MiB) is loaded but too long to show here."), f"one line: {shown!r}")
    check(s.run("return 6 * 7;") == 42, f"the page answers after {refused}")


def launch_big_vault(workdir):
    """The known-answer vault with a member the reader does not know, of two mebibytes."""
    with open(os.path.join(TESTDATA, "kat_v2.vault.json"), encoding="utf-8") as f:
        vault = json.load(f)
    vault["x_attachment"] = "A" * (2 * 1024 * 1024)
    target = os.path.join(workdir, "big.vault.json")
    with open(target, "w", encoding="utf-8") as f:
        json.dump(vault, f, indent=2)
    return [target]


def test_launch_big_vault(s, opts):
    """A vault too large to show in the input area still loads, and opens with its phrase."""
    wait_ready(s)
    loaded = "Loaded big.vault.json. Now type the password."
    wait_until(lambda: s.text("#vault-decrypt-status") == loaded, 30, "the vault to load")
    check(s.run("return document.getElementById('vault-decrypt-input').value;").startswith("big.vault.json ("),
          "the input area names the file")
    s.type("#vault-decrypt-password", STRONG_PHRASE)
    s.click("#vault-decrypt-submit")
    wait_until(lambda: s.text("#vault-decrypt-status") == "Decrypted successfully", 60, "the vault to open", 0.25)
    with open(os.path.join(TESTDATA, "engine_cases.json"), encoding="utf-8") as f:
        expected = json.load(f)["kat"][0]["options"]["plaintext"]
    check(s.text("#vault-decrypt-result-text") == expected, "the opened message is the known one")


GUESSABLE_PHRASES = ["a a a a a", "password password password password", "P@ssw0rd123456"]

QUESTION_PROBE = (
    "const d = document.querySelector('dialog[open]');"
    "if (!d) return null;"
    "return [document.getElementById(d.getAttribute('aria-labelledby')).textContent,"
    " Array.from(d.querySelectorAll('button')).map((b) => b.textContent),"
    " document.activeElement.textContent];"
)

LOCK_PANEL_PROBE = (
    "return [document.getElementById('vault-encrypt-message').value,"
    " document.getElementById('vault-encrypt-password').value,"
    " document.getElementById('vault-encrypt-status').textContent,"
    " document.getElementById('vault-encrypt-result').classList.contains('vault-hidden'),"
    " document.activeElement.id];"
)


def ask_to_lock(s, phrase):
    """Types `phrase` and presses "Lock it"; returns the question the page asks."""
    s.run("const f = document.getElementById('vault-encrypt-password'); f.value = ''; f.focus();")
    s.type("#vault-encrypt-password", phrase)
    wait_until(lambda: s.run("return !document.getElementById('vault-encrypt-submit').disabled;"), 10,
               "the lock button to be enabled")
    s.click("#vault-encrypt-submit")
    return wait_until(lambda: s.run(QUESTION_PROBE), 15, "the question")


def test_guessable_question(s, opts):
    """A phrase that passes the gate but is easy to guess asks before it locks: the default,
    "Change phrase", locks nothing, keeps both fields and returns to the phrase; "Lock anyway"
    locks. A generated phrase locks without a question."""
    needs_page(opts)
    wait_ready(s)
    # The title of every question shown, however it is answered.
    s.run("window.__questionsShown = []; const show = HTMLDialogElement.prototype.showModal;"
          "HTMLDialogElement.prototype.showModal = function () {"
          " window.__questionsShown.push(document.getElementById(this.getAttribute('aria-labelledby')).textContent);"
          " return show.apply(this, arguments); };")
    message = "a message for a guessable phrase"
    s.type("#vault-encrypt-message", message)
    s.click("#vault-lock-preset-quick")
    for phrase in GUESSABLE_PHRASES:
        title, buttons, focused = ask_to_lock(s, phrase)
        words = s.run("return phraseEstimateWords(arguments[0]);", phrase)
        check(words["guessable"] and title == words["question"], f"the question names the reason: {title}")
        check(title.startswith("This phrase is easy to guess (") and title.endswith("). Lock with it anyway?"),
              f"the question's words: {title}")
        check(buttons == ["Change phrase", "Lock anyway"] and focused == "Change phrase",
              f"the buttons, the first the default: {buttons}, focus on {focused}")
        if phrase == GUESSABLE_PHRASES[0]:
            settle_paint(s)
            s.screenshot(os.path.join(opts.artifacts, "window-guessable-question.png"))
        # Enter, typed into the window, takes the default.
        focus_window()
        xdotool("key", "Return")
        wait_until(lambda: s.run(QUESTION_PROBE) is None, 10, "the question to close")
        state = s.run(LOCK_PANEL_PROBE)
        check(state == [message, phrase, "", True, "vault-encrypt-password"],
              f"Change phrase locked nothing and kept the fields: {state[2:]}")

    ask_to_lock(s, GUESSABLE_PHRASES[1])
    s.click("#app-question-accept")
    wait_until(lambda: s.text("#vault-encrypt-status") == LOCKED_TEXT, 60, "the lock to finish", 0.25)
    vault = s.text("#vault-encrypt-result-json")
    opened = s.run("return decryptVault({vault: JSON.parse(arguments[0]), password: arguments[1]});",
                   vault, GUESSABLE_PHRASES[1])
    check(opened == message, "Lock anyway locked with that phrase")

    s.type("#vault-encrypt-message", message)
    s.click("#vault-pw-generate")
    s.click("#vault-encrypt-submit")
    # The vault on screen is not saved: the one question is whether to replace it.
    title = wait_until(lambda: s.run(QUESTION_PROBE), 15, "the question about the unsaved vault")[0]
    check(title == RELOCK_QUESTION, f"only the unsaved vault is asked about: {title}")
    s.click("#app-question-accept")
    wait_until(lambda: s.run("return document.getElementById('vault-encrypt-message').value === '';"), 60,
               "the generated phrase's lock to finish", 0.25)
    check(s.text("#vault-encrypt-status") == LOCKED_TEXT, "the generated phrase locked")
    shown = s.run("return window.__questionsShown;")
    check(len(shown) == len(GUESSABLE_PHRASES) + 2 and shown[-1] == RELOCK_QUESTION,
          f"no question about a generated phrase: {len(shown)} questions")


# Prepares the test's own home before the program starts.
SETUP = {"dark": prefer_dark_theme, "portal": FakePortal, "session_end": FakeSessionManager,
         "close_copy_kept": ClipboardManager}

# Command-line arguments for the program, made in the test's scratch folder.
LAUNCH_ARGS = {
    "launch_file": launch_vault,
    "launch_refused": launch_latin1,
    "launch_hostile": launch_hostile,
    "launch_big_vault": launch_big_vault,
}

TESTS = {
    "stored_vault": test_stored_vault,
    "launch_file": test_launch_file,
    "launch_refused": test_launch_refused,
    "save_notices": test_save_notices,
    "shortcut_close": test_shortcut_close,
    "close_unsaved": test_close_unsaved,
    "close_confirmed": test_close_confirmed,
    "busy_in_view": test_busy_in_view,
    "round_trip": test_round_trip,
    "responsive": test_responsive,
    "responsive_bench": bench_responsive,
    "load_bench": bench_load,
    "dialogs": test_dialogs,
    "drop": test_drop,
    "bridge": test_bridge,
    "policy": test_policy,
    "window": test_window,
    "ready": test_ready,
    "dark": test_dark,
    "portal": test_portal,
    "lock_copy": test_lock_copy,
    "session_end": test_session_end,
    "relock": test_relock,
    "close_typed": test_close_typed,
    "close_busy": test_close_busy,
    "close_copy_lost": test_close_copy_lost,
    "close_copy_kept": test_close_copy_kept,
    "load_focus": test_load_focus,
    "over_limit": test_over_limit,
    "generated_note": test_generated_note,
    "launch_hostile": test_launch_hostile,
    "launch_big_vault": test_launch_big_vault,
    "guessable_question": test_guessable_question,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--documents", choices=["page", "fixture"], required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--drag-source", help="the stand-in file manager, for the drop test")
    parser.add_argument("--fake-portal", help="the stand-in settings portal, for the portal test")
    parser.add_argument("--fake-session-manager", help="the stand-in session manager, for the session_end test")
    parser.add_argument("test", choices=sorted(TESTS))
    opts = parser.parse_args()
    if opts.test in ("ready", "dark", "portal", "lock_copy", "round_trip", "stored_vault", "launch_file",
                     "launch_refused", "save_notices", "responsive", "close_unsaved", "close_confirmed", "busy_in_view",
                     "session_end", "relock", "close_typed", "close_busy", "close_copy_lost", "close_copy_kept",
                     "load_focus", "over_limit", "launch_hostile", "launch_big_vault", "generated_note",
                     "guessable_question"):
        needs_page(opts)
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display; run under xvfb-run -a")
        return 1
    os.makedirs(opts.artifacts, exist_ok=True)
    workdir = tempfile.mkdtemp(prefix="orvel-e2e-")
    session = None
    prepared = None
    # The page's theme follows GTK's; a theme forced from outside would decide it for the tests.
    os.environ.pop("GTK_THEME", None)
    try:
        # A home of its own, so the save dialog starts in a Downloads folder the test can inspect.
        home = os.path.join(workdir, "home")
        os.makedirs(os.path.join(home, "Downloads"))
        # The web view's profile goes there too, not into the user's own folders.
        scratch = {"HOME": home}
        for name, folder in (("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"), ("XDG_CONFIG_HOME", "config")):
            scratch[name] = os.path.join(home, folder)
        if opts.test in SETUP:
            prepared = SETUP[opts.test](home, opts)
        args = LAUNCH_ARGS[opts.test](workdir) if opts.test in LAUNCH_ARGS else []
        session = Session(os.path.abspath(opts.program), workdir, scratch, args)
        session.home = home
        session.prepared = prepared
        TESTS[opts.test](session, opts)
        print(f"PASS: {opts.test}")
        return 0
    except Failure as e:
        print(f"FAIL: {opts.test}: {e}")
        return 1
    finally:
        if session:
            session.close()
        if hasattr(prepared, "close"):
            prepared.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
