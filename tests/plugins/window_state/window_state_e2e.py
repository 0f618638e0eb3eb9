"""The real application remembers its window between runs in .window-state.json."""

import json
import os
import re
import signal
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
IDENTIFIER = "test.vildra.desktop"
TITLE = "Vildra AI"
MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
PANEL_HEIGHT = 60


def state_file(s):
    return os.path.join(s.env["XDG_CONFIG_HOME"], IDENTIFIER, ".window-state.json")


def read_state(s):
    with open(state_file(s), encoding="utf-8") as f:
        return json.load(f)


def write_state(s, text):
    os.makedirs(os.path.dirname(state_file(s)), exist_ok=True)
    with open(state_file(s), "w", encoding="utf-8") as f:
        f.write(text)


def size_of(s, window):
    geometry = s.display.geometry(window)
    return (geometry.width, geometry.height)


def quit_app(s, app, window):
    s.display.key("ctrl+q", window=window)
    if app.wait_exit(15) != 0:
        raise AssertionError("the application did not end with status 0")


def add_top_panel(s, height=PANEL_HEIGHT):
    """Puts a panel of `height` pixels along the top of the screen and waits until openbox keeps the
    work area below it."""
    width = s.display.width
    s.launch("/usr/bin/python3", ["-B", os.path.join(HERE, "top_panel.py"), width, height],
             inside_namespace=False, name="top panel")
    panel = s.wait_for_window("vildra-e2e-panel", 30)
    # left, right, top, bottom, then the start and end of each edge's span
    strut = f"0,0,{height},0,0,0,0,0,0,{width - 1},0,0"
    s.display.tool("xprop", "-id", str(panel), "-f", "_NET_WM_STRUT_PARTIAL", "32c",
                   "-set", "_NET_WM_STRUT_PARTIAL", strut)
    expected = (0, height, width, s.display.height - height)

    def work_area():
        numbers = re.findall(r"-?\d+", s.display.xprop_root("_NET_WORKAREA").split("=", 1)[-1])
        return tuple(int(n) for n in numbers[:4]) == expected
    harness.wait_until(work_area, 15, lambda: f"the work area {expected}; {s.display.xprop_root('_NET_WORKAREA')}")


def frame_position(s, window):
    """The top-left corner of the window's frame, within the frame's one-pixel border of the position
    the store records."""
    geometry = s.display.geometry(window)
    left, _, top, _ = s.display.frame_extents(window) or (0, 0, 0, 0)
    return (geometry.x - left, geometry.y - top)


def client_position(s, window):
    geometry = s.display.geometry(window)
    return (geometry.x, geometry.y)


def near(a, b, slack=2):
    return all(abs(p - q) <= slack for p, q in zip(a, b))


def settled(read, timeout, what):
    """Waits until `read()` gives the same value twice, 0.5 s apart, and returns it."""
    seen = []

    def same():
        seen.append(read())
        return len(seen) > 1 and seen[-1] == seen[-2]
    harness.wait_until(same, timeout, lambda: f"{what} to settle; seen {seen[-5:]}", interval=0.5)
    return seen[-1]


class WindowStateTest(unittest.TestCase):
    def test_first_launch_writes_one_main_record_on_quit(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>first</body>")
            self.assertFalse(os.path.exists(state_file(s)))
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            quit_app(s, app, window)
            with open(state_file(s), encoding="utf-8") as f:
                text = f.read()
            state = json.loads(text)
            self.assertEqual(list(state), ["main"])
            record = state["main"]
            self.assertEqual(list(record), ["width", "height", "x", "y", "prev_x", "prev_y",
                                            "maximized", "visible", "decorated", "fullscreen"])
            self.assertEqual((record["width"], record["height"]), (1280, 840))
            self.assertEqual((record["maximized"], record["fullscreen"], record["decorated"], record["visible"]),
                             (False, False, True, True))
            self.assertTrue(text.startswith('{\n  "main": {\n    "width": 1280,\n'), text)
            self.assertFalse(text.endswith("\n"))

    def test_a_moved_and_resized_window_is_restored_at_the_next_launch(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>moved</body>")
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            s.display.resize(window, 1000, 700)
            harness.wait_until(lambda: (s.display.geometry(window).width, s.display.geometry(window).height)
                               == (1000, 700), 10, "the window to take its new size")
            s.display.move(window, 150, 120)
            quit_app(s, app, window)
            first = read_state(s)["main"]
            self.assertEqual((first["width"], first["height"]), (1000, 700))
            # Far from the centred place: the frame's corner, within a title bar of where it was sent.
            self.assertLess(abs(first["x"] - 150) + abs(first["y"] - 120), 80, first)

            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            harness.wait_until(lambda: (s.display.geometry(window).width, s.display.geometry(window).height)
                               == (1000, 700), 10,
                               lambda: f"the saved size 1000 x 700; the window is {s.display.geometry(window)}")
            quit_app(s, app, window)
            second = read_state(s)["main"]
            # Read back from the application's own file: put back where it was, it records the same place.
            self.assertEqual((second["width"], second["height"], second["x"], second["y"]),
                             (first["width"], first["height"], first["x"], first["y"]))

    def test_a_window_closed_maximised_reopens_maximised_with_its_last_size(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>maximised</body>")
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            s.display.change_wm_state(window, add=sorted(MAXIMIZED))
            harness.wait_until(lambda: MAXIMIZED <= s.display.wm_state(window), 10, "openbox to maximise the window")
            quit_app(s, app, window)
            record = read_state(s)["main"]
            self.assertTrue(record["maximized"])
            self.assertEqual((record["width"], record["height"]), (1280, 840))

            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            harness.wait_until(lambda: MAXIMIZED <= s.display.wm_state(window), 10,
                               lambda: f"the window to open maximised; its state is {s.display.wm_state(window)}")
            quit_app(s, app, window)

    def test_unmaximising_after_two_maximised_runs_returns_where_the_window_was(self):
        with harness.Session(screen="1920x1080x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>maximised under a panel</body>")
            add_top_panel(s)
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            s.display.move(window, 200, 150)
            before = settled(lambda: client_position(s, window), 15, "the moved window")
            frame_before = frame_position(s, window)
            s.display.change_wm_state(window, add=sorted(MAXIMIZED))
            harness.wait_until(lambda: MAXIMIZED <= s.display.wm_state(window), 10, "openbox to maximise the window")
            maximised = settled(lambda: frame_position(s, window), 15, "the maximised window")
            self.assertTrue(near(maximised, (0, PANEL_HEIGHT)), f"maximised below the panel: {maximised}")
            quit_app(s, app, window)
            first = read_state(s)["main"]
            self.assertTrue(first["maximized"], first)
            self.assertTrue(near((first["prev_x"], first["prev_y"]), frame_before), (first, frame_before))
            self.assertTrue(near((first["x"], first["y"]), maximised), (first, maximised))

            # The restore puts the window at its place from before maximising, then maximises it: neither
            # is a move of the user's, so the record keeps that place.
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            harness.wait_until(lambda: MAXIMIZED <= s.display.wm_state(window), 10, "the window to open maximised")
            settled(lambda: frame_position(s, window), 15, "the restored window")
            quit_app(s, app, window)
            self.assertEqual(read_state(s)["main"], first)

            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            harness.wait_until(lambda: MAXIMIZED <= s.display.wm_state(window), 10, "the window to open maximised")
            settled(lambda: frame_position(s, window), 15, "the restored window")
            s.display.change_wm_state(window, remove=sorted(MAXIMIZED))
            harness.wait_until(lambda: not MAXIMIZED & s.display.wm_state(window), 10, "openbox to unmaximise")
            self.assertEqual(settled(lambda: client_position(s, window), 15, "the unmaximised window"), before)
            quit_app(s, app, window)
            third = read_state(s)["main"]
            self.assertEqual((third["x"], third["y"], third["maximized"]), (first["prev_x"], first["prev_y"], False),
                             third)

    def test_a_corrupt_file_is_ignored_and_replaced(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>corrupt</body>")
            write_state(s, '{"main": [900, 600, 10, 10, 0, 0, false, true, true, false]} and more')
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            geometry = s.display.geometry(window)
            self.assertEqual((geometry.width, geometry.height), (1280, 840))
            quit_app(s, app, window)
            self.assertEqual((read_state(s)["main"]["width"], read_state(s)["main"]["height"]), (1280, 840))

    def test_closing_the_window_writes_its_last_size(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>closed</body>")
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            s.display.resize(window, 1100, 760)
            harness.wait_until(lambda: size_of(s, window) == (1100, 760), 10, "the window to take its new size")
            s.display.close(window)
            self.assertEqual(app.wait_exit(15), 0)
            record = read_state(s)["main"]
            self.assertEqual((record["width"], record["height"], record["maximized"]), (1100, 760, False))

    def test_sizes_are_saved_in_physical_pixels(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>scaled</body>")
            app = s.launch(harness.binary(), env_extra={"GDK_SCALE": "2"})
            window = s.wait_for_window(TITLE, 30)
            quit_app(s, app, window)
            record = read_state(s)["main"]
            self.assertEqual((record["width"], record["height"]), (2560, 1680))

    def test_a_record_on_no_display_opens_centred_with_its_size(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>off screen</body>")
            write_state(s, '{"main": [900, 600, 9000, 9000, 0, 0, false, true, true, false]}')
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            harness.wait_until(lambda: size_of(s, window) == (900, 600), 10,
                               lambda: f"the saved size 900 x 600; the window is {s.display.geometry(window)}")
            geometry = s.display.geometry(window)
            # The position stays the one the window was created with: centred for its first size
            # (1280 x 840), then the saved size applied from that corner.
            self.assertLess(abs(geometry.x - (3840 - 1280) // 2), 60, geometry)
            self.assertLess(abs(geometry.y - (2400 - 840) // 2), 60, geometry)
            quit_app(s, app, window)

    def test_an_undecorated_record_opens_without_a_title_bar(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>undecorated</body>")
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            top = harness.wait_until(lambda: (s.display.frame_extents(window) or (0, 0, 0, 0))[2], 10,
                                     "openbox to give the window a title bar")
            self.assertGreater(top, 0)
            quit_app(s, app, window)

            write_state(s, '{"main": [1100, 700, 200, 200, 0, 0, false, true, false, false]}')
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            harness.wait_until(lambda: size_of(s, window) == (1100, 700), 10, "the saved size")
            self.assertEqual((s.display.frame_extents(window) or (0, 0, 0, 0))[2], 0)
            quit_app(s, app, window)
            self.assertFalse(read_state(s)["main"]["decorated"])

    def test_the_default_record_counts_as_none(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>default</body>")
            write_state(s, '{"main": [0, 0, 0, 0, 0, 0, false, true, true, false]}')
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            self.assertEqual(size_of(s, window), (1280, 840))
            quit_app(s, app, window)
            record = read_state(s)["main"]
            self.assertEqual((record["width"], record["height"]), (1280, 840))

    def test_a_killed_run_leaves_the_previous_file_whole(self):
        with harness.Session(screen="3840x2400x24", window_manager=True) as s:
            s.site.page("/", "<title>page</title><body>killed</body>")
            before = '{"main": [1000, 700, 100, 100, 0, 0, false, true, true, false]}'
            write_state(s, before)
            app = s.launch(harness.binary())
            window = s.wait_for_window(TITLE, 30)
            s.display.move(window, 400, 300)
            os.kill(app.pid, signal.SIGKILL)
            app.wait_exit(15)
            with open(state_file(s), encoding="utf-8") as f:
                self.assertEqual(f.read(), before)
            self.assertEqual(os.listdir(os.path.dirname(state_file(s))), [".window-state.json"])


if __name__ == "__main__":
    harness.main()
