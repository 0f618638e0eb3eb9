"""The silent update at start-up: the real test-settings binary, started from a bundle folder, finds a newer
signed version on the loopback site, replaces its bundle while it keeps running, and the next launch runs the
new version; folders that interrupted installations left beside the bundle go. A package with a foreign
signature, a signed package that is no bundle, a version that is not newer, and an executable outside any
bundle change nothing."""

import base64
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

SITE = "https://vildra.test"
MANIFEST_PATH = "/desktop/latest.json"
PACKAGE_PATH = "/desktop/vildra-1.2.0.tar.gz"
NEW_VERSION_LINE = "Vildra AI 1.2.0 (installed by the update test)"
# The executable of the new bundle: a script anyone can recognise by what it prints.
NEW_EXECUTABLE = f"#!/bin/sh\necho '{NEW_VERSION_LINE}'\n".encode()
FRONT_PAGE = "<!doctype html><html><head><title>Vildra</title></head><body><p>site</p></body></html>"


def secret_key_file():
    """The secret half of the key the test binary carries: $VILDRA_TEST_UPDATER_SECRET_KEY_FILE, else the
    build folder's test-update-key/minisign.key above the binary."""
    path = os.environ.get("VILDRA_TEST_UPDATER_SECRET_KEY_FILE")
    if path:
        return path
    folder = os.path.dirname(os.path.realpath(harness.binary()))
    while folder != os.path.dirname(folder):
        candidate = os.path.join(folder, "test-update-key", "minisign.key")
        if os.path.exists(candidate):
            return candidate
        folder = os.path.dirname(folder)
    raise harness.HarnessError("no test update key: set VILDRA_TEST_UPDATER_SECRET_KEY_FILE")


def make_package(executable_name, marker=True):
    """A gzip-compressed tar of a bundle folder named "Vildra AI.app": the marker (unless told otherwise), the
    new executable, an icon."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz", format=tarfile.PAX_FORMAT) as archive:
        def add(name, data, mode):
            info = tarfile.TarInfo(name)
            info.size = len(data) if data is not None else 0
            info.mode = mode
            info.mtime = int(time.time()) - 3600
            if data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                archive.addfile(info, io.BytesIO(data))
        add("Vildra AI.app", None, 0o755)
        if marker:
            add("Vildra AI.app/.vildra-bundle", b"", 0o644)
        add(f"Vildra AI.app/{executable_name}", NEW_EXECUTABLE, 0o755)
        add("Vildra AI.app/icons", None, 0o755)
        add("Vildra AI.app/icons/icon.png", b"new icon", 0o644)
    return buffer.getvalue()


def sign(package, key_file):
    """The base64 text of the package's minisign signature file, made by the minisign tool."""
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "package.tar.gz")
        with open(data, "wb") as f:
            f.write(package)
        subprocess.run(["minisign", "-S", "-s", key_file, "-m", data, "-x", data + ".minisig"], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        with open(data + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()


def foreign_key(folder):
    """A key pair of the test's own, which the binary does not trust."""
    subprocess.run(["minisign", "-G", "-W", "-f", "-p", os.path.join(folder, "other.pub"), "-s",
                    os.path.join(folder, "other.key")], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(folder, "other.key")


def manifest(version, signature):
    return json.dumps({
        "version": version,
        "notes": "update test",
        "pub_date": "2026-12-01T08:00:00Z",
        "platforms": {"linux-x86_64": {"url": SITE + PACKAGE_PATH, "signature": signature}},
    })


def read(path):
    with open(path, "rb") as f:
        return f.read()


class UpdateTest(unittest.TestCase):
    def make_bundle(self, session, marker=True):
        """A bundle folder in the session's folder holding a copy of the binary (and the marker)."""
        bundle = os.path.join(session.folder, "apps", "Vildra AI")
        os.makedirs(bundle)
        executable = os.path.join(bundle, os.path.basename(harness.binary()))
        shutil.copy2(harness.binary(), executable)
        if marker:
            with open(os.path.join(bundle, ".vildra-bundle"), "w") as f:
                f.write("bundle\n")
        return bundle, executable

    def serve(self, session, version, signature, package):
        session.site.page("/", FRONT_PAGE)
        session.site.page(MANIFEST_PATH, manifest(version, signature), content_type="application/json")
        session.site.page(PACKAGE_PATH, package, content_type="application/octet-stream")

    def assert_untouched(self, bundle, executable, original):
        self.assertEqual(read(executable), original)
        self.assertEqual(sorted(os.listdir(os.path.dirname(bundle))), [os.path.basename(bundle)])

    def test_a_newer_signed_version_replaces_the_bundle_and_runs_next_time(self):
        with harness.Session() as s:
            bundle, executable = self.make_bundle(s)
            package = make_package(os.path.basename(executable))
            self.serve(s, "1.2.0", sign(package, secret_key_file()), package)
            # What an installation killed half-way through left: no running installation holds them.
            apps = os.path.dirname(bundle)
            os.makedirs(os.path.join(apps, ".vildra-update-Ab3dE9", "icons"))
            os.makedirs(os.path.join(apps, ".vildra-backup-Zz0Yy1"))
            app = s.launch(executable)
            window = s.wait_for_window("Vildra AI", 60)

            check = s.site.wait_for_request(MANIFEST_PATH, 60)
            self.assertEqual(check.header("Accept"), "application/json")
            self.assertEqual(check.user_agent, "vildra-updater/1.1.2")
            download = s.site.wait_for_request(PACKAGE_PATH, 60)
            self.assertEqual(download.header("Accept"), "application/octet-stream")
            self.assertEqual(download.user_agent, "vildra-updater/1.1.2")
            self.assertIsNone(download.header("Cookie"))

            harness.wait_until(lambda: os.path.exists(executable) and read(executable) == NEW_EXECUTABLE, 60,
                               "the bundle's executable to be the new one")
            harness.wait_until(lambda: sorted(os.listdir(os.path.dirname(bundle))) == ["Vildra AI"], 30,
                               "the temporary folders beside the bundle to be removed")
            self.assertEqual(read(os.path.join(bundle, "icons", "icon.png")), b"new icon")
            self.assertTrue(os.path.exists(os.path.join(bundle, ".vildra-bundle")))
            self.assertTrue(os.access(executable, os.X_OK))

            # The running application keeps working from the program it started with.
            self.assertTrue(app.running)
            self.assertEqual(s.display.find_windows("Vildra AI"), [window])
            s.display.key("ctrl+q", window=window)
            self.assertEqual(app.wait_exit(20), 0)
            # Exactly one check per launch, and no second download.
            self.assertEqual(len(s.site.requests(MANIFEST_PATH)), 1)
            self.assertEqual(len(s.site.requests(PACKAGE_PATH)), 1)

            # The next launch runs the new version.
            result = s.run([executable], timeout=20)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stdout.strip(), NEW_VERSION_LINE)

    def test_a_package_signed_with_another_key_is_downloaded_and_dropped(self):
        with harness.Session() as s:
            bundle, executable = self.make_bundle(s)
            original = read(executable)
            package = make_package(os.path.basename(executable))
            self.serve(s, "1.2.0", sign(package, foreign_key(s.folder)), package)
            app = s.launch(executable)
            s.wait_for_window("Vildra AI", 60)
            s.site.wait_for_request(PACKAGE_PATH, 60)
            # Verification of a small package takes milliseconds; give the task ample time to act wrongly.
            time.sleep(3)
            self.assert_untouched(bundle, executable, original)
            self.assertTrue(app.running)

    def test_a_signed_package_that_is_no_bundle_is_not_installed(self):
        with harness.Session() as s:
            bundle, executable = self.make_bundle(s)
            original = read(executable)
            package = make_package(os.path.basename(executable), marker=False)
            self.serve(s, "1.2.0", sign(package, secret_key_file()), package)
            app = s.launch(executable)
            s.wait_for_window("Vildra AI", 60)
            s.site.wait_for_request(PACKAGE_PATH, 60)
            # Extracting and checking a small package takes milliseconds; give the task ample time to act wrongly.
            time.sleep(3)
            self.assert_untouched(bundle, executable, original)
            self.assertTrue(os.path.exists(os.path.join(bundle, ".vildra-bundle")))
            self.assertTrue(app.running)

    def test_a_version_that_is_not_newer_downloads_nothing(self):
        with harness.Session() as s:
            bundle, executable = self.make_bundle(s)
            original = read(executable)
            package = make_package(os.path.basename(executable))
            self.serve(s, "v1.1.2", sign(package, secret_key_file()), package)
            app = s.launch(executable)
            s.wait_for_window("Vildra AI", 60)
            s.site.wait_for_request(MANIFEST_PATH, 60)
            time.sleep(3)
            self.assertEqual(s.site.requests(PACKAGE_PATH), [])
            self.assert_untouched(bundle, executable, original)
            self.assertTrue(app.running)

    def test_an_executable_outside_a_bundle_never_asks(self):
        with harness.Session() as s:
            bundle, executable = self.make_bundle(s, marker=False)
            original = read(executable)
            package = make_package(os.path.basename(executable))
            self.serve(s, "1.2.0", sign(package, secret_key_file()), package)
            app = s.launch(executable)
            s.wait_for_window("Vildra AI", 60)
            s.site.wait_for_request("/", 60)
            time.sleep(3)
            self.assertEqual(s.site.requests(MANIFEST_PATH), [])
            self.assert_untouched(bundle, executable, original)
            self.assertTrue(app.running)


if __name__ == "__main__":
    harness.main()
