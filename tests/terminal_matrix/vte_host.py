#!/usr/bin/python3
# A VTE terminal (the engine of GNOME Terminal and its relatives) in a GTK
# window of its own, for the terminal matrix: it runs one command and reads
# its cells on request. Commands come one per line on standard input and
# are answered with one line of JSON on standard output:
#
#   cells            the screen: {"rows": [[[char, fg, bg], ...], ...]}
#                    with the colours as "#rrggbb" as VTE shows them (fg
#                    null where VTE has no cell, only a colour)
#   resize COLS ROWS the terminal's new size (the window follows)
#   window           {"xid": the X window's id}
#   quit
#
# The default colours are the PC's light grey on black and the palette the
# VGA's, so the colours read back name PC colours.
import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Vte", "2.91")
from gi.repository import Gdk, GLib, Gtk, Pango, Vte  # noqa: E402

# The VGA's colours in ANSI order (red and blue, brown and cyan swapped).
PALETTE = ["#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA", "#00AAAA", "#AAAAAA",
           "#555555", "#FF5555", "#55FF55", "#FFFF55", "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"]


def rgba(hex_rgb):
    colour = Gdk.RGBA()
    colour.parse(hex_rgb)
    return colour


def hex_colour(colour):
    return "#%02x%02x%02x" % (colour.red >> 8, colour.green >> 8, colour.blue >> 8)


def main():
    command = sys.argv[1:]
    window = Gtk.Window()
    terminal = Vte.Terminal()
    terminal.set_font(Pango.FontDescription("Monospace 10"))
    terminal.set_colors(rgba("#AAAAAA"), rgba("#000000"), [rgba(c) for c in PALETTE])
    terminal.set_scrollback_lines(0)
    terminal.set_cursor_blink_mode(Vte.CursorBlinkMode.OFF)
    terminal.set_cursor_shape(Vte.CursorShape.UNDERLINE)
    terminal.set_audible_bell(False)
    terminal.set_size(80, 25)
    window.add(terminal)
    window.move(0, 0)
    window.show_all()
    terminal.spawn_async(Vte.PtyFlags.DEFAULT, None, command, None, GLib.SpawnFlags.DEFAULT,
                         None, None, -1, None, None, None)

    def answer(value):
        sys.stdout.write(json.dumps(value) + "\n")
        sys.stdout.flush()

    def cells():
        # The rows on the screen: the first attribute of the visible text
        # says where they start (the alternate screen counts on from the
        # normal one).
        _, visible = terminal.get_text(None, None)
        top = visible[0].row if visible else 0
        rows, cols = terminal.get_row_count(), terminal.get_column_count()
        # VTE gives no cells after a row's last character (a row erased in a
        # colour from there on): their colour is read off the window, at the
        # top of each cell, where no glyph or the (underline) cursor is.
        allocation = terminal.get_allocation()
        picture = Gdk.pixbuf_get_from_window(terminal.get_window(), allocation.x, allocation.y,
                                             allocation.width, allocation.height)
        pixels, stride = picture.get_pixels(), picture.get_rowstride()
        channels = picture.get_n_channels()
        width, height = terminal.get_char_width(), terminal.get_char_height()
        padding = terminal.get_style_context().get_padding(terminal.get_state_flags())

        def background(row, col):
            x = padding.left + col * width + width // 2
            y = padding.top + row * height + 1
            at = y * stride + x * channels
            return "#%02x%02x%02x" % (pixels[at], pixels[at + 1], pixels[at + 2])

        screen = []
        for row in range(rows):
            text, attributes = terminal.get_text_range(top + row, 0, top + row, cols, None, None)
            line = []
            at = 0  # the attributes come one per byte of the text's UTF-8
            for ch in text:
                if ch == "\n" or len(line) == cols or at >= len(attributes or []):
                    break
                attr = attributes[at]
                line.append([ch, hex_colour(attr.fore), hex_colour(attr.back)])
                at += len(ch.encode("utf-8"))
            while len(line) < cols:
                line.append([" ", None, background(row, len(line))])
            screen.append(line)
        return {"rows": screen}

    def on_command(source, condition):
        line = sys.stdin.readline()
        words = line.split()
        if not words or words[0] == "quit":
            Gtk.main_quit()
            return False
        if words[0] == "cells":
            answer(cells())
        elif words[0] == "resize":
            cols, rows = int(words[1]), int(words[2])
            terminal.set_size(cols, rows)
            # The window to the same size, or the widget would take the
            # window's size again.
            padding = terminal.get_style_context().get_padding(terminal.get_state_flags())
            window.resize(padding.left + padding.right + cols * terminal.get_char_width(),
                          padding.top + padding.bottom + rows * terminal.get_char_height())
            answer({})
        elif words[0] == "window":
            answer({"xid": window.get_window().get_xid()})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_command)
    Gtk.main()


if __name__ == "__main__":
    main()
