#!/usr/bin/env python3
"""Tests of the layering check on trees planted in a temporary folder: each wrong include is reported
with its file, line and rule, and each allowed one passes."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_layering  # noqa: E402

# (including file, include line, the rule's words when it is wrong, or None when it is allowed)
CASES = [
    ("platform/base/url/url.cpp", '#include "platform/app/application.hpp"', "platform/base includes nothing"),
    ("platform/base/url/url.cpp", '#include "platform/base/utf8/utf8.hpp"', None),
    ("platform/access/x.hpp", '#include "platform/ipc/call_reading.hpp"', "platform/access includes only"),
    ("platform/access/x.hpp", '#include "platform/base/glob/glob_pattern.hpp"', None),
    ("platform/access/x.hpp", '#include "platform/access/origin_class.hpp"', None),
    ("platform/ipc/x.cpp", '#  include "platform/access/origin_class.hpp"', "platform/ipc includes only"),
    ("platform/app/x.cpp", '#include "platform/gtk/gtk_backend.hpp"', "platform/app includes nothing"),
    ("platform/app/x.cpp", '#include "platform/plugins/app/app_plugin.hpp"', "platform/app includes nothing"),
    ("platform/app/x.cpp", '#include "platform/ipc/call_reading.hpp"', None),
    ("platform/plugins/opener/x.cpp", '#include "platform/gtk/gobject_ptr.hpp"', "platform/plugins includes nothing"),
    ("platform/plugins/opener/x.cpp", '#include "platform/app/application.hpp"', None),
    ("platform/plugins/opener/x.cpp", '#include "platform/glib/glib_ptr.hpp"', None),
    ("platform/glib/x.hpp", '#include "platform/app/application.hpp"', "platform/glib includes only"),
    ("platform/gtk/x.cpp", '#include "config/app_config.hpp"', "nothing of the application"),
    ("platform/app/x.cpp", '#include "src/main/user_agent.hpp"', "nothing of the application"),
    ("platform/plugins/app/x.cpp", "#include <gtk/gtk.h>", "only platform/gtk and the executable"),
    ("config/x.cpp", "#include <webkit2/webkit2.h>", "only platform/gtk and the executable"),
    ("platform/gtk/x.cpp", "#include <webkit2/webkit2.h>", None),
    ("src/main/x.cpp", "#include <gtk/gtk.h>", None),
    ("platform/plugins/opener/x.cpp", "#include <glib.h>", None),
    ("src/main/x.cpp", '#include "platform/gtk/gtk_backend.hpp"', None),
]


class LayeringCheck(unittest.TestCase):
    def test_each_planted_include(self):
        for file, line, rule in CASES:
            with self.subTest(file=file, line=line), tempfile.TemporaryDirectory() as folder:
                root = Path(folder)
                planted = root / file
                planted.parent.mkdir(parents=True)
                planted.write_text(f"// A planted file.\n#pragma once\n{line}\n", encoding="utf-8")
                problems = check_layering.problems_in(root)
                if rule is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertTrue(problems[0].startswith(f"{file}:3: includes "), problems[0])
                    self.assertIn(rule, problems[0])

    def test_a_wrong_include_fails_the_run(self):
        with tempfile.TemporaryDirectory() as folder:
            root = Path(folder)
            (root / "platform/base/url").mkdir(parents=True)
            (root / "platform/base/url/url.cpp").write_text('#include "platform/app/application.hpp"\n')
            self.assertEqual(check_layering.main(["check_layering.py", str(root)]), 1)
            (root / "platform/base/url/url.cpp").write_text('#include "platform/base/url/url.hpp"\n')
            self.assertEqual(check_layering.main(["check_layering.py", str(root)]), 0)


if __name__ == "__main__":
    unittest.main()
