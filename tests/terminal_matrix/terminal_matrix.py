#!/usr/bin/python3
"""The terminal matrix: tovirelan in real terminal emulators.

Each terminal runs one scripted run under its own TERM and one under
TERM=xterm-256color: the user's screen; the main screen; 300 values
received from the far end of a pseudo-terminal port while 30 values are
typed (both panes scroll); the adapter pulled out, its dialog answered OK
and the "Gerät nicht verfügbar" dialog over the panes dragged with the
mouse (where the dialog reports it: not in GNU screen); OK; suspended
(SIGTSTP) and continued; a resize below 80 x 25 and back; Alt+A and
Alt+B in the dialog, which answer nothing; Esc in the dialog; the user's
screen back, and its cursor shown where the terminal can say; the next key
the shell's alone. Every key goes through the terminal's own input: tmux
send-keys into the pane (GNU screen's terminal is a tmux pane), X key and
mouse events (xdotool) to the graphical ones. Where the terminal says
(tmux, and screen's own terminal), the mouse is reported in the dialog as
expected and no longer after the end.

Where the terminal reads its own cells back (tmux capture-pane, screen
through the tmux pane it runs in, kitty's remote control, VTE's text and
colours) every cell, character and colours, is compared with the screen
expected at each step, which the golden-screen fixtures build
(terminal_matrix_screens); on a terminal without an alternate screen
(screen as it comes) the program's end leaves a cleared screen. Where it cannot, two screenshots
of the same window are compared: the screen as the run left it, and the
same screen after SIGTSTP and SIGCONT made the program paint everything
anew; the user's screen before the start and after the end likewise.

Prints one line per terminal and TERM with the time from sending Esc in
the dialog to the program's end (a run fails only where it does not end
within 10 s), the differing cells at each step (steps of the graphical
terminals without cells: the screenshot pairs), and the closing line
"matrix: N passed, N failed"; fails when any run showed a difference or a
problem. A terminal that is not installed is skipped with a line.
"""
import argparse
import concurrent.futures
import json
import os
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROWS, COLS = 25, 80
STATUS = " COM1:1200,N,8,1"
PROMPT_ROW = 8
RECEIVED = [(i * 37 + 11) % 256 for i in range(300)]
TYPED = [(i * 53 + 7) % 256 for i in range(30)]
PULLED_TEXT = "Gerätefehler bei Ein- Ausgabe"
MISSING_TEXT = "Gerät nicht verfügbar"
FIRST_DIALOG = (7, 23)   # where the error dialog opens
DRAG = [(7, 40), (6, 35), (5, 30)]  # pressed on the title line, moved, released
MOVED_DIALOG = (5, 13)   # where the drag leaves it
SMALL = (23, 78)         # rows, columns below 80 x 25
LINE_RATE = 120          # values per second: 1200 baud, 8N1
BEEP = 1.2               # seconds enough for the beep before a dialog

# The PC colours as the VGA showed them; ANSI index to PC colour.
VGA = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
       (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
       (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
       (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15]
# A read attribute whose foreground the terminal did not say (a blank).
UNKNOWN_FG = 0x100


def fixed_colour(index):
    """The colour of entry 16 to 255 of a 256-colour palette."""
    if index >= 232:
        grey = 8 + 10 * (index - 232)
        return (grey, grey, grey)
    levels = (0, 95, 135, 175, 215, 255)
    cube = index - 16
    return (levels[cube // 36], levels[cube // 6 % 6], levels[cube % 6])


def nearest_pc(rgb):
    return min(range(16), key=lambda pc: sum((a - b) ** 2 for a, b in zip(VGA[pc], rgb)))


def indexed_pc(index):
    return ANSI_TO_PC[index] if index < 16 else nearest_pc(fixed_colour(index))


# --- Screens ---------------------------------------------------------------

class Screen:
    """25 x 80 cells: characters, and PC attributes where they were read."""

    def __init__(self, chars, attrs=None):
        self.chars = chars  # list of rows, each a list of one-character strings
        self.attrs = attrs  # list of rows of attribute bytes, or None

    def dump(self):
        return "\n".join("".join(row) for row in self.chars)


def blank_screen():
    return Screen([[" "] * COLS for _ in range(ROWS)], [[0x07] * COLS for _ in range(ROWS)])


def differing_cells(expected, got):
    """The number of cells that differ, and a few of them in words."""
    count, notes = 0, []
    for r in range(ROWS):
        for c in range(COLS):
            want_ch, got_ch = expected.chars[r][c], got.chars[r][c]
            want_attr = expected.attrs[r][c]
            got_attr = got.attrs[r][c] if got.attrs else want_attr
            if got_attr & UNKNOWN_FG:
                got_attr = (got_attr & 0xF0) | (want_attr & 0x0F)
            if want_ch == got_ch and want_attr == got_attr:
                continue
            count += 1
            if len(notes) < 6:
                notes.append("row %d col %d: want %r/%02X, got %r/%02X"
                             % (r + 1, c + 1, want_ch, want_attr, got_ch, got_attr))
    return count, notes


def parse_sgr_lines(lines, default=(7, 0)):
    """Rows of text with SGR colour sequences (tmux capture-pane -e, kitty's
    get-text --ansi) as a screen."""
    screen = blank_screen()
    fg, bg = default
    bold = reverse = False
    for r, line in enumerate(lines[:ROWS]):
        c = 0
        for token in re.findall(r"\x1b\[([0-9;:]*)m|\x1b[^a-zA-Z]*[a-zA-Z]|(.)", line):
            params, ch = token
            if ch:
                if c < COLS:
                    f = fg + 8 if bold and fg < 8 else fg
                    b = bg
                    if reverse:
                        f, b = b, f
                    screen.chars[r][c] = " " if ch == "\x00" else ch
                    screen.attrs[r][c] = (b << 4 | f) & 0xFF
                c += 1
                continue
            if params is None:
                continue
            values = [int(v) if v else 0 for v in re.split("[;:]", params)] if params else [0]
            i = 0
            while i < len(values):
                v = values[i]
                if v == 0:
                    fg, bg = default
                    bold = reverse = False
                elif v == 1:
                    bold = True
                elif v == 22:
                    bold = False
                elif v == 7:
                    reverse = True
                elif v == 27:
                    reverse = False
                elif 30 <= v <= 37:
                    fg = ANSI_TO_PC[v - 30]
                elif 90 <= v <= 97:
                    fg = ANSI_TO_PC[v - 90 + 8]
                elif 40 <= v <= 47:
                    bg = ANSI_TO_PC[v - 40]
                elif 100 <= v <= 107:
                    bg = ANSI_TO_PC[v - 100 + 8]
                elif v == 39:
                    fg = default[0]
                elif v == 49:
                    bg = default[1]
                elif v in (38, 48) and i + 1 < len(values):
                    if values[i + 1] == 5 and i + 2 < len(values):
                        colour = indexed_pc(values[i + 2])
                        i += 2
                    elif values[i + 1] == 2 and i + 4 < len(values):
                        colour = nearest_pc(values[i + 2:i + 5])
                        i += 4
                    else:
                        colour = None
                    if colour is not None:
                        if v == 38:
                            fg = colour
                        else:
                            bg = colour
                i += 1
    return screen


class Expected:
    """Expected screens from terminal_matrix_screens (the fixtures' golden
    screens); cached, since runs ask for the same ones."""

    def __init__(self, tool):
        self.tool = tool
        self.cache = {}
        self.lock = threading.Lock()

    def screen(self, *args):
        with self.lock:
            if args not in self.cache:
                out = subprocess.run([self.tool, *args], check=True, capture_output=True).stdout
                lines = out.decode("utf-8").split("\n")
                chars = [list(line) for line in lines[:ROWS]]
                attrs = [[int(line[2 * k:2 * k + 2], 16) for k in range(COLS)]
                         for line in lines[ROWS:2 * ROWS]]
                self.cache[args] = Screen(chars, attrs)
            return self.cache[args]

    def user_bytes(self):
        return subprocess.run([self.tool, "user-bytes", str(PROMPT_ROW)], check=True,
                              capture_output=True).stdout

    def user(self):
        return self.screen("user", str(PROMPT_ROW))

    def main(self, sent=(), received=(), entry=None, dialog=None):
        args = ["main", STATUS]
        if sent:
            args += ["--sent", ",".join(str(v) for v in sent[-20:])]
        if received:
            args += ["--received", ",".join(str(v) for v in received[-20:])]
        if entry:
            args += ["--entry", entry]
        if dialog:
            args += ["--dialog", "%d,%d,%s" % dialog]
        return self.screen(*args)


# --- Screenshots -------------------------------------------------------------

def xwd_pixels(data):
    """The width, height, bytes per row and pixel bytes of an XWD image."""
    header_size, = struct.unpack(">I", data[0:4])
    fields = struct.unpack(">25I", data[0:100])
    width, height, bytes_per_line, ncolours = fields[4], fields[5], fields[12], fields[19]
    start = header_size + 12 * ncolours
    return width, height, bytes_per_line, data[start:start + bytes_per_line * height]


def xwd_to_png(data):
    """An XWD screenshot (24-bit TrueColor, as Xvfb makes them) as PNG, to
    look at a failed run."""
    width, height, bpl, pixels = xwd_pixels(data)
    bpp = bpl // width
    rows = b"".join(b"\x00" + b"".join(bytes((pixels[y * bpl + x * bpp + 2],
                                              pixels[y * bpl + x * bpp + 1],
                                              pixels[y * bpl + x * bpp]))
                                       for x in range(width)) for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def differing_shot_cells(a, b):
    """Cells whose pixels differ between two screenshots of one window (a
    window of 80 x 25 cells with an even border)."""
    wa, ha, bpl, pa = xwd_pixels(a)
    wb, hb, _, pb = xwd_pixels(b)
    if (wa, ha) != (wb, hb):
        return ROWS * COLS
    cw, ch = wa // COLS, ha // ROWS
    ox, oy = (wa - COLS * cw) // 2, (ha - ROWS * ch) // 2
    bpp = bpl // wa if wa else 4
    cells = set()
    for y in range(ha):
        line_a, line_b = pa[y * bpl:(y + 1) * bpl], pb[y * bpl:(y + 1) * bpl]
        if line_a == line_b:
            continue
        for x in range(wa):
            if line_a[x * bpp:(x + 1) * bpp] != line_b[x * bpp:(x + 1) * bpp]:
                r = min(max((y - oy) // ch, 0), ROWS - 1)
                c = min(max((x - ox) // cw, 0), COLS - 1)
                cells.add((r, c))
    return len(cells)


# --- Terminals ----------------------------------------------------------------

def run(*command, **kwargs):
    return subprocess.run(list(command), capture_output=True, timeout=20, **kwargs)


class Xserver:
    """An Xvfb server of its own for one run."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            number = f.readline().strip()
        if not number:
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Terminal:
    """One terminal emulator running the wrapper script: how it is started,
    typed into, clicked, resized and read."""
    reads_cells = True
    packages = ()
    # Without an alternate screen the program leaves a cleared screen.
    has_alt_screen = True
    # Whether a resize moves the screen kept under the alternate screen
    # whatever the program does: the user's screen at the end is then
    # compared with the terminal's own through the same resize.
    resize_moves_saved_screen = False
    # Whether the dialog reports the mouse there.
    reports_mouse = True

    def __init__(self, work):
        self.work = work
        self.env = dict(PATH="/usr/bin:/bin", HOME=work, LANG="C.UTF-8",
                        XDG_CONFIG_HOME=work, XDG_RUNTIME_DIR=work)

    def stop(self):
        pass

    def cursor_visible(self):
        """Whether the terminal shows its cursor; None where it cannot say."""
        return None

    def mouse_reported(self):
        """Whether the program has the terminal report the mouse's button
        presses, releases and drags in SGR form; None where it cannot say."""
        return None


class Tmux(Terminal):
    name, own_term, packages = "tmux", "tmux-256color", ("tmux",)

    def start(self, command):
        self.socket = os.path.join(self.work, "tmux.sock")
        conf = os.path.join(self.work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g status off\nset -g default-size 80x25\n")
        self.tmux("-f", conf, "new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-s", "m",
                  shlex.join(command))

    def tmux(self, *args):
        return run("tmux", "-S", self.socket, *args, env=self.env)

    def keys(self, data):
        self.tmux("send-keys", "-t", "m", "-H", *["%02x" % b for b in data])

    def alt(self, letter):
        self.keys(b"\x1b" + letter.encode())

    def drag(self, points):
        # tmux takes no mouse from outside: the reports the mouse would send.
        (r0, c0), moves, (r1, c1) = points[0], points[1:-1], points[-1]
        data = "\x1b[<0;%d;%dM" % (c0, r0)
        data += "".join("\x1b[<32;%d;%dM" % (c, r) for r, c in moves)
        data += "\x1b[<0;%d;%dm" % (c1, r1)
        self.keys(data.encode())

    def resize(self, rows, cols):
        self.tmux("resize-window", "-t", "m", "-x", str(cols), "-y", str(rows))

    def cells(self):
        out = self.tmux("capture-pane", "-p", "-e", "-N", "-t", "m").stdout.decode("utf-8", "replace")
        return parse_sgr_lines(out.split("\n"))

    def cursor_visible(self):
        return self.tmux("display", "-p", "-t", "m", "#{cursor_flag}").stdout.strip() == b"1"

    def mouse_reported(self):
        # Any mode, drags (1002) and the SGR form: all or none.
        flags = self.tmux("display", "-p", "-t", "m",
                          "#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}").stdout.strip()
        return {b"111": True, b"000": False}.get(flags, flags.decode())

    def stop(self):
        self.tmux("kill-server")


class GnuScreen(Tmux):
    """GNU screen, its client in a tmux pane (a terminal for it to run on).
    The cells are read as screen shows them on that terminal: its own
    hardcopy keeps only the low byte of each character. Keys are typed on
    that terminal (tmux send-keys into the pane), so they pass screen's
    input handling, which holds a lone Esc for its maptimeout (300 ms as it
    comes); what screen asks of its terminal (the mouse) is the pane's."""
    name, own_term, packages = "screen", "screen", ("screen", "tmux")
    has_alt_screen = False  # as screen comes (altscreen off)
    # screen keeps a lone Esc back while its window reports the mouse.
    reports_mouse = False

    def start(self, command):
        rc = os.path.join(self.work, "screenrc")
        with open(rc, "w") as f:
            f.write("startup_message off\ndefutf8 on\n")
        self.env["SCREENDIR"] = os.path.join(self.work, "screens")
        os.makedirs(self.env["SCREENDIR"], mode=0o700)
        super().start(["screen", "-U", "-c", rc, "-S", "matrix", *command])

    def stop(self):
        # Without its terminal, screen would only detach and carry on.
        run("screen", "-S", "matrix", "-X", "quit", env=self.env)
        super().stop()


# What every graphical terminal needs: the X server, its keyboard and mouse,
# screenshots (xwd).
X_PACKAGES = ("xvfb", "xdotool", "x11-apps")


class XTerminal(Terminal):
    """A terminal emulator in an X window of a server of its own, driven
    with the X test extension's keyboard and mouse (xdotool)."""
    reads_cells = False

    def start(self, command):
        self.x = Xserver()
        self.env["DISPLAY"] = self.x.display
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.process = subprocess.Popen(self.command(command), env=self.env, cwd=self.work,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = None
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.window is None:
            time.sleep(0.2)
            self.window = self.find_window()
        if self.window is None:
            raise RuntimeError("no window appeared")
        self.geometry = self.window_size()
        # The pointer in the window: keys go where the pointer is.
        self.xdotool("mousemove", "--window", self.window, "5", "5")

    def find_window(self):
        out = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid),
                  env=self.env).stdout.split()
        sizes = []
        for wid in out:
            size = self.window_size(wid.decode())
            if size:
                sizes.append((size[0] * size[1], wid.decode()))
        return max(sizes)[1] if sizes and max(sizes)[0] > 10000 else None

    def window_size(self, wid=None):
        out = run("xdotool", "getwindowgeometry", wid or self.window, env=self.env).stdout.decode()
        m = re.search(r"Geometry: (\d+)x(\d+)", out)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def xdotool(self, *args):
        return run("xdotool", *args, env=self.env)

    def keys(self, data):
        # xdotool would type a line end as Linefeed: Enter and Esc are keys.
        for chunk in re.findall(rb"[^\r\x1b]+|\r|\x1b", data):
            if chunk in (b"\r", b"\x1b"):
                self.xdotool("key", "Return" if chunk == b"\r" else "Escape")
            else:
                self.xdotool("type", "--delay", "8", chunk.decode())

    def alt(self, letter):
        self.xdotool("key", "alt+" + letter)

    def pixel(self, row, col):
        w, h = self.geometry
        cw, ch = w // COLS, h // ROWS
        return ((w - COLS * cw) // 2 + (col - 1) * cw + cw // 2,
                (h - ROWS * ch) // 2 + (row - 1) * ch + ch // 2)

    def drag(self, points):
        args = []
        for k, (r, c) in enumerate(points):
            x, y = self.pixel(r, c)
            args += ["mousemove", "--window", self.window, str(x), str(y), "sleep", "0.1"]
            if k == 0:
                args += ["mousedown", "1", "sleep", "0.1"]
        args += ["mouseup", "1"]
        self.xdotool(*args)

    def resize(self, rows, cols):
        w, h = self.geometry
        cw, ch = w // COLS, h // ROWS
        self.xdotool("windowsize", self.window, str(w - (COLS - cols) * cw),
                     str(h - (ROWS - rows) * ch))

    def screenshot(self):
        return run("xwd", "-silent", "-id", self.window, env=self.env).stdout

    def cells(self):
        return None

    def stop(self):
        if getattr(self, "process", None):
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "x", None):
            self.x.stop()


class Xterm(XTerminal):
    name, own_term, packages = "xterm", "xterm", ("xterm",)

    def command(self, command):
        return ["xterm", "-geometry", "80x25+0+0", "-xrm", "XTerm*cursorBlink: false", "-e",
                *command]


class Urxvt(XTerminal):
    name, own_term, packages = "urxvt", "rxvt-unicode-256color", ("rxvt-unicode",)

    def command(self, command):
        return ["urxvt", "-geometry", "80x25+0+0", "+sb", "-pe", "", "-e", *command]


class St(XTerminal):
    name, own_term, packages = "st", "st-256color", ("stterm", "ncurses-term")

    def command(self, command):
        return ["st", "-g", "80x25+0+0", "-e", *command]


class Alacritty(XTerminal):
    name, own_term, packages = "alacritty", "alacritty", ("alacritty", "ncurses-term")
    resize_moves_saved_screen = True  # one row down after 25, 23, 25 rows

    def command(self, command):
        return ["alacritty", "--config-file", "/dev/null", "-o", "window.dimensions.columns=80",
                "-o", "window.dimensions.lines=25", "-e", *command]


class Kitty(XTerminal):
    """kitty: driven like the other X terminals, its cells read by its
    remote control."""
    name, own_term, packages = "kitty", "xterm-kitty", ("kitty",)
    reads_cells = True

    def command(self, command):
        self.socket = "unix:" + os.path.join(self.work, "kitty.sock")
        return ["kitty", "--config", "NONE", "-o", "allow_remote_control=yes", "--listen-on",
                self.socket, "-o", "initial_window_width=80c", "-o", "initial_window_height=25c",
                "-o", "remember_window_size=no", "-o", "cursor_blink_interval=0",
                "-o", "enable_audio_bell=no", "-o", "placement_strategy=top-left",
                "-o", "linux_display_server=x11", *command]

    def cursor_visible(self):
        # --add-cursor ends the text with the cursor's position and its
        # visibility (DECTCEM).
        out = run("kitty", "@", "--to", self.socket, "get-text", "--add-cursor", "--extent",
                  "screen", env=self.env).stdout
        return b"\x1b[?25l" not in out[-40:]

    def cells(self):
        out = run("kitty", "@", "--to", self.socket, "get-text", "--ansi", "--extent", "screen",
                  env=self.env).stdout.decode("utf-8", "replace")
        # Each row ends with a line end; no text means a blank row.
        return parse_sgr_lines(out.split("\n"))


class Vte(XTerminal):
    """A VTE widget in a GTK window (vte_host.py), driven like the X
    terminals; its cells and colours read through VTE itself. Its own TERM
    is VTE's description (GNOME Terminal sets xterm-256color, the other
    run)."""
    name, own_term, packages = "vte", "vte-256color", ("gir1.2-vte-2.91", "gir1.2-gtk-3.0",
                                                       "python3-gi", "ncurses-term")
    reads_cells = True

    def command(self, command):
        host = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vte_host.py")
        return ["/usr/bin/python3", host, *command]

    def start(self, command):
        self.x = Xserver()
        self.env["DISPLAY"] = self.x.display
        self.process = subprocess.Popen(self.command(command), env=self.env, cwd=self.work,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.window = str(self.ask("window")["xid"])
        self.geometry = self.window_size()
        self.xdotool("mousemove", "--window", self.window, "5", "5")

    def ask(self, line):
        self.process.stdin.write((line + "\n").encode())
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def resize(self, rows, cols):
        self.ask("resize %d %d" % (cols, rows))

    def cells(self):
        screen = blank_screen()
        for r, row in enumerate(self.ask("cells")["rows"][:ROWS]):
            for c, (ch, fg, bg) in enumerate(row[:COLS]):
                def pc(hex_rgb):
                    return nearest_pc(tuple(int(hex_rgb[k:k + 2], 16) for k in (1, 3, 5)))
                screen.chars[r][c] = ch if ch and ch != "\x00" else " "
                # A blank cell without a foreground: only its background.
                screen.attrs[r][c] = pc(bg) << 4 | (pc(fg) if fg else UNKNOWN_FG)
        return screen


TERMINALS = [Tmux, GnuScreen, Xterm, Vte, Kitty, Alacritty, Urxvt, St]


# --- The scripted run -----------------------------------------------------------

class Peer:
    """The far end of the program's serial port: a pseudo-terminal whose
    slave the program opens through a link (as under /dev/serial/by-id/).
    Sends values at the line's pace and collects what the program sends."""

    def __init__(self, work):
        self.master, slave = os.openpty()
        self.link = os.path.join(work, "adapter")
        os.symlink(os.ttyname(slave), self.link)
        os.close(slave)
        self.received = bytearray()
        self.closing = False
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        # Never blocked in read: the master must close at once when pulled.
        while not self.closing:
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                self.received += os.read(self.master, 256)
            except OSError:  # no slave open yet
                time.sleep(0.05)

    def send(self, values):
        start = time.monotonic()
        for k, v in enumerate(values):
            delay = start + k / LINE_RATE - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            os.write(self.master, bytes([v]))

    def pull(self):
        """The adapter pulled out: the line hangs up and its link goes."""
        self.close()
        os.unlink(self.link)

    def close(self):
        if self.master >= 0:
            self.closing = True
            self.reader.join()
            os.close(self.master)
            self.master = -1


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


class Run:
    """One scripted run of the program in one terminal under one TERM."""

    def __init__(self, terminal_class, term, expected, program, modem_lines, keep):
        self.terminal_class, self.term, self.keep = terminal_class, term, keep
        self.expected, self.program, self.modem_lines = expected, program, modem_lines
        self.results = []  # (step, differing cells, notes)
        self.problems = []
        self.esc_seconds = None  # Esc in the dialog to the program's end

    def check(self, step, expected, timeout=4.0):
        """Every cell against the expected screen: waits until they agree,
        or until the screen has stood still for a while."""
        deadline = time.monotonic() + timeout
        last, still_since = None, time.monotonic()
        while True:
            got = self.terminal.cells()
            count, notes = differing_cells(expected, got)
            if count == 0:
                break
            now = time.monotonic()
            if last is None or got.dump() != last.dump() or got.attrs != last.attrs:
                last, still_since = got, now
            if now > deadline or now - still_since > 1.5:
                break
            time.sleep(0.1)
        self.results.append((step, count, notes))
        if count and self.keep:
            with open(self.kept(step, "cells.txt"), "w") as f:
                f.write("expected:\n%s\nshown:\n%s\n" % (expected.dump(), got.dump()))

    def stable_shot(self, timeout=6.0):
        """A screenshot once the window has not changed for 0.4 s."""
        deadline = time.monotonic() + timeout
        shots = [self.terminal.screenshot()]
        while time.monotonic() < deadline:
            time.sleep(0.2)
            shots.append(self.terminal.screenshot())
            if len(shots) >= 3 and shots[-1] == shots[-2] == shots[-3]:
                break
        return shots[-1]

    def suspend_and_continue(self, step):
        """SIGTSTP, as Ctrl+Z sends it, then SIGCONT: the program gives the
        terminal back, takes it again and paints everything anew."""
        pid = self.program_pid()
        os.kill(pid, signal.SIGTSTP)
        if not wait_for(lambda: self.process_state(pid) == "T", 5):
            self.problems.append("%s: the program did not stop on SIGTSTP" % step)
        os.kill(pid, signal.SIGCONT)
        time.sleep(0.3)

    def repaint_check(self, step):
        """The screen as it is, and after a full repaint."""
        before = self.stable_shot()
        self.suspend_and_continue(step)
        after = self.stable_shot()
        self.shot_result(step, before, after)

    def shot_result(self, step, before, after):
        count = differing_shot_cells(before, after)
        self.results.append((step, count, []))
        if count and self.keep:
            for name, shot in (("before", before), ("after", after)):
                with open(self.kept(step, name + ".png"), "wb") as f:
                    f.write(xwd_to_png(shot))

    def keep_last_screen(self):
        try:
            if self.terminal.reads_cells:
                with open(self.kept("broken", "cells.txt"), "w") as f:
                    f.write(self.terminal.cells().dump() + "\n")
            else:
                with open(self.kept("broken", "screen.png"), "wb") as f:
                    f.write(xwd_to_png(self.terminal.screenshot()))
        except Exception:  # the terminal is gone: nothing to keep
            pass

    def kept(self, step, suffix):
        """A file for what a failed step showed, in the --keep directory."""
        os.makedirs(self.keep, exist_ok=True)
        return os.path.join(self.keep, "%s-%s-%s-%s" % (self.terminal_class.name, self.term,
                                                        step.replace("+", "-"), suffix))

    def step(self, step, expected, repaint=True, settle=0.0):
        """One step: every cell where they can be read; otherwise, after
        `settle` seconds (the screen stands still during the beep before a
        dialog), a repaint check or only a wait for a still window."""
        if self.terminal.reads_cells:
            self.check(step, expected)
            return
        time.sleep(settle)
        if repaint:
            self.repaint_check(step)
        else:
            self.stable_shot()

    def program_pid(self):
        return int(open(os.path.join(self.work, "pid")).read())

    @staticmethod
    def process_state(pid):
        try:
            return open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()[0]
        except OSError:
            return None

    def wrapper(self, peer):
        """The terminal's command: draws the user's screen, waits for the
        go, runs the program, then keeps the terminal open."""
        w = self.work
        with open(os.path.join(w, "user.bin"), "wb") as f:
            f.write(self.expected.user_bytes() + b"\r")
        os.mkfifo(os.path.join(w, "go"))
        env = ["TERM=" + self.term, "PATH=/usr/bin:/bin", "HOME=" + w,
               "TOVIRELAN_COM1=" + peer.link, "LD_PRELOAD=" + self.modem_lines,
               "TOVIRELAN_TEST_LINES=" + os.path.join(w, "lines")]
        env += ["TOVIRELAN_COM%d=%s/no-such-device" % (n, w) for n in (2, 3, 4)]
        script = "\n".join([
            "cd %s || exit 1" % shlex.quote(w),
            "cat user.bin",
            "read go < go",
            # Signals as a shell gives them to a program it starts (some
            # terminals leave SIGTSTP ignored); GNU screen's session name,
            # which a shell in its window has.
            "sh -c 'echo $$ > pid; exec env -i --default-signal \"$@\" 2>stderr' - %s "
            "${STY:+\"STY=$STY\"} %s"
            % (" ".join(shlex.quote(e) for e in env), shlex.quote(self.program)),
            "echo $? > rc",
            # What the shell gets first after the end.
            "stty raw -echo",
            "dd bs=16 count=1 2>/dev/null | od -An -tx1 > after",
            "exec sleep 600",
        ])
        path = os.path.join(w, "run.sh")
        with open(path, "w") as f:
            f.write(script + "\n")
        return ["/bin/sh", path]

    def go(self, fifo="go"):
        """Lets the wrapper start the program, once it waits for that."""
        deadline = time.monotonic() + 10
        while True:
            try:
                fd = os.open(os.path.join(self.work, fifo), os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:  # nobody reads yet
                if time.monotonic() > deadline:
                    raise RuntimeError("the terminal did not run the wrapper")
                time.sleep(0.05)
        os.write(fd, b"go\n")
        os.close(fd)

    def user_screen_through_resize(self):
        """The user's screen as the terminal itself keeps it under an
        alternate screen through the script's resize, in a window of its
        own: a program that does nothing but hold the alternate screen, with
        its cursor at the top."""
        os.mkfifo(os.path.join(self.work, "control"))
        script = os.path.join(self.work, "control.sh")
        with open(script, "w") as f:
            f.write("cd %s || exit 1\ncat user.bin\nprintf '\\033[?1049h\\033[H'\n"
                    "read go < control\nprintf '\\033[?1049l'\nexec sleep 600\n"
                    % shlex.quote(self.work))
        control = self.terminal_class(self.work)
        try:
            control.start(["/bin/sh", script])
            self.terminal, main = control, self.terminal
            self.stable_shot()
            control.resize(*SMALL)
            time.sleep(0.8)
            control.resize(ROWS, COLS)
            time.sleep(0.3)
            self.go("control")
            time.sleep(0.3)
            return self.stable_shot()
        finally:
            self.terminal = main
            control.stop()

    def lines_up(self):
        try:
            return open(os.path.join(self.work, "lines")).read().strip() == "DTR=1 RTS=1"
        except OSError:
            return False

    def execute(self):
        self.work = tempfile.mkdtemp(prefix="tov-matrix-")
        peer = Peer(self.work)
        self.terminal = self.terminal_class(self.work)
        try:
            self.terminal.start(self.wrapper(peer))
            self.script(peer)
        except Exception as e:  # a terminal that broke down counts as failed
            self.problems.append("%s: %s" % (type(e).__name__, e))
            if self.keep:
                self.keep_last_screen()
        finally:
            try:
                self.terminal.stop()
            except Exception as e:  # what could not be started need not stop
                self.problems.append("stopping it: %s: %s" % (type(e).__name__, e))
            peer.close()
            shutil.rmtree(self.work, ignore_errors=True)
        return self

    def script(self, peer):
        t, e = self.terminal, self.expected
        # The user's screen, then the program.
        if t.reads_cells:
            wait_for(lambda: differing_cells(e.user(), t.cells())[0] == 0, 5)
        user_shot = None if t.reads_cells else self.stable_shot()
        self.go()
        if not wait_for(self.lines_up, 10):
            raise RuntimeError("the port did not open (DTR and RTS not raised)")
        time.sleep(0.1)
        self.step("main", e.main(), repaint=False)

        # 300 values received while 30 are typed.
        sender = threading.Thread(target=peer.send, args=(RECEIVED,))
        start = time.monotonic()
        sender.start()
        spacing = len(RECEIVED) / LINE_RATE / len(TYPED)
        for k, v in enumerate(TYPED):
            t.keys(b"%d\r" % v)
            time.sleep(max(0.0, start + (k + 1) * spacing - time.monotonic()))
        sender.join()
        wait_for(lambda: len(peer.received) >= len(TYPED), 5)
        if bytes(peer.received) != bytes(TYPED):
            self.problems.append("the far end received %d of %d typed values%s"
                                 % (len(peer.received), len(TYPED),
                                    "" if len(peer.received) != len(TYPED) else ", not in order"))
        self.step("panes", e.main(TYPED, RECEIVED))

        # The adapter pulled out: 57 at once, without a key, and OK, which
        # opens the port again, 68.
        peer.pull()
        self.step("pulled", e.main(TYPED, RECEIVED, None, FIRST_DIALOG + (PULLED_TEXT,)),
                  repaint=False, settle=BEEP)
        t.keys(b"\r")
        self.step("68", e.main(TYPED, RECEIVED, None, FIRST_DIALOG + (MISSING_TEXT,)),
                  repaint=False, settle=BEEP)
        self.expect_mouse("in the dialog", t.reports_mouse)
        if t.reports_mouse:
            # Dragged with the mouse, then OK: the next 68 opens where it
            # was left.
            t.drag(DRAG)
            moved = e.main(TYPED, RECEIVED, None, MOVED_DIALOG + (MISSING_TEXT,))
            self.step("dragged", moved, repaint=False)
            t.keys(b"\r")
            self.step("dragged+OK", moved, settle=BEEP)
        else:
            moved = e.main(TYPED, RECEIVED, None, FIRST_DIALOG + (MISSING_TEXT,))
            t.keys(b"\r")
            self.step("68+OK", moved, settle=BEEP)
        if t.reads_cells:
            # Suspended and continued: painted anew, the same.
            self.suspend_and_continue("resumed")
            self.check("resumed", moved)

        # Smaller than 80 x 25, and back.
        t.resize(*SMALL)
        time.sleep(0.8)
        t.resize(ROWS, COLS)
        time.sleep(0.3)
        self.step("resized", moved)

        # Alt keys in the dialog answer nothing.
        pid = self.program_pid()
        for letter in "ab":
            t.alt(letter)
            time.sleep(0.1)
        self.step("alt", moved, repaint=False)
        if self.process_state(pid) is None:
            raise RuntimeError("the program ended on an Alt key")

        # Esc in the dialog: the program ends (timed from the key's sending
        # to the process's end) and the user's screen is back.
        ended = os.pidfd_open(pid)
        try:
            start = time.monotonic()
            t.keys(b"\x1b")
            if not select.select([ended], [], [], 10)[0]:
                raise RuntimeError("the program did not end on Esc in the dialog")
            self.esc_seconds = time.monotonic() - start
        finally:
            os.close(ended)
        wait_for(lambda: os.path.exists(os.path.join(self.work, "rc")), 5)
        if t.reads_cells:
            self.check("user", e.user() if t.has_alt_screen else blank_screen())
            if t.cursor_visible() is False:
                self.problems.append("the cursor is hidden after the end")
        else:
            if t.resize_moves_saved_screen:
                user_shot = self.user_screen_through_resize()
            self.shot_result("user", user_shot, self.stable_shot())
        self.expect_mouse("after the end", False)
        rc = open(os.path.join(self.work, "rc")).read().strip()
        if rc != "0":
            self.problems.append("exit code %s" % rc)
        # The next key reaches the shell alone: nothing of the program's
        # input (a kept-back Esc, an answer) is left for it.
        t.keys(b"x")
        after = os.path.join(self.work, "after")
        wait_for(lambda: os.path.exists(after) and os.path.getsize(after), 5)
        got = open(after).read().strip() if os.path.exists(after) else ""
        if got != "78":
            self.problems.append("the shell's first input after the end: %s, not 78 (x)"
                                 % (got or "nothing"))

    def expect_mouse(self, when, want):
        got = self.terminal.mouse_reported()
        if got is not None and got != want:
            self.problems.append("mouse reporting %s: %s, not %s" % (when, got, want))

    def report(self):
        label = "%-9s TERM=%-21s" % (self.terminal_class.name, self.term)
        how = "cells" if self.terminal_class.reads_cells else "repaint"
        steps = " ".join("%s:%d" % (step, count) for step, count, _ in self.results)
        total = sum(count for _, count, _ in self.results)
        ok = total == 0 and not self.problems and bool(self.results)
        esc = "esc %.3f s" % self.esc_seconds if self.esc_seconds is not None else "esc -"
        lines = ["%s %s  %s differing (%s)  %s  %s" % ("ok  " if ok else "FAIL", label, total,
                                                        how, esc, steps)]
        # The first cells of the first step that differed.
        for step, count, notes in self.results:
            if notes:
                lines += ["      %s: %s" % (step, note) for note in notes[:4]]
                break
        lines += ["      " + p for p in self.problems]
        return ok, "\n".join(lines)


def installed(packages):
    for package in packages:
        out = run("dpkg-query", "-W", "-f=${Status}", package).stdout.decode()
        if "install ok installed" not in out:
            return package
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="the build directory")
    parser.add_argument("--only", nargs="*", help="terminal names to run (all when none)")
    parser.add_argument("--keep", help="a directory for the screens of failed steps")
    parser.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2) // 2)),
                        help="runs at the same time (default: half the cores, at most 4)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, "tovirelan")
    tool = os.path.join(build, "tests", "terminal_matrix_screens")
    modem_lines = os.path.join(build, "tests", "libtov_pty_modem_lines.so")
    for path in (program, tool, modem_lines):
        if not os.path.exists(path):
            sys.exit("missing %s: build with -DTOVIRELAN_TESTS=ON first" % path)
    expected = Expected(tool)

    runs = []
    skipped = 0
    for terminal in TERMINALS:
        if args.only and terminal.name not in args.only:
            continue
        packages = terminal.packages
        if issubclass(terminal, XTerminal):
            packages += X_PACKAGES
        missing = installed(packages)
        if missing:
            print("skip %-9s %s is not installed" % (terminal.name, missing))
            skipped += 1
            continue
        for term in dict.fromkeys([terminal.own_term, "xterm-256color"]):
            runs.append(Run(terminal, term, expected, program, modem_lines, args.keep))

    started = time.monotonic()
    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for r in pool.map(Run.execute, runs):
            ok, text = r.report()
            print(text, flush=True)
            passed, failed = passed + ok, failed + (not ok)
    print("terminal matrix: %d runs in %.0f s" % (len(runs), time.monotonic() - started))
    print("matrix: %d passed, %d failed%s" % (passed, failed,
                                             ", %d skipped" % skipped if skipped else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
