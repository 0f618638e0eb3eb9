"""No page zoom by pinching: a touchpad pinch and a two-finger touch-screen pinch, delivered to the real
web view by the pinch module (tests/e2e/pinch_module.cpp, loaded through GTK_MODULES), leave the
page's scale at 1."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness.site import Site  # noqa: E402

TITLE = "Vildra AI"
# The page counts the fingers it was shown at once; the module calls reportScale() after the pinch.
PAGE = ("<!doctype html><meta charset=utf-8><script>" + Site.report_script() + "</script>"
        "<p style='font-size:40px'>pinch here</p><script>"
        "let fingers = 0;"
        "addEventListener('touchstart', e => { fingers = Math.max(fingers, e.touches.length); });"
        "window.reportScale = () => vildraReport('scale', {scale: visualViewport.scale, width: innerWidth,"
        " fingers: fingers});"
        "</script>")


def pinch_module():
    module = os.environ.get("VILDRA_E2E_PINCH_MODULE", "")
    if not os.path.isfile(module):
        raise unittest.SkipTest("VILDRA_E2E_PINCH_MODULE does not name the built pinch module "
                                "(CTest sets it to vildra_e2e_pinch_module)")
    return module


class PinchZoomTest(unittest.TestCase):
    def pinch(self, device):
        module = pinch_module()
        with harness.Session() as s:
            s.site.page("/", PAGE)
            app = s.launch(harness.binary(), env_extra={"GTK_MODULES": module, "VILDRA_E2E_PINCH": device})
            window = s.wait_for_window(TITLE, 30)
            report = s.wait_for_report("scale", 60)
            s.display.key("ctrl+q", window=window)
            self.assertEqual(app.wait_exit(15), 0)
            return report

    def test_a_touchpad_pinch_leaves_the_page_unzoomed(self):
        report = self.pinch("touchpad")
        self.assertEqual((report["scale"], report["width"]), (1, 1280), report)

    def test_a_touch_screen_pinch_leaves_the_page_unzoomed_and_one_finger_reaches_it(self):
        report = self.pinch("touchscreen")
        self.assertEqual((report["scale"], report["width"]), (1, 1280), report)
        # The first finger is the page's, as for scrolling and tapping; the second never reaches it.
        self.assertEqual(report["fingers"], 1, report)


if __name__ == "__main__":
    harness.main()
