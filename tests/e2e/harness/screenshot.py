"""An RGB picture of the X screen: read from a binary PPM, sampled by pixel, saved as PNG for a person to look at."""

import struct
import zlib

from .waiting import HarnessError


class Screenshot:
    """Width, height and 8-bit RGB rows of a screen capture."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise HarnessError(f"{width}x{height} picture needs {width * height * 3} bytes, got {len(rgb)}")
        self.width = width
        self.height = height
        self.rgb = rgb

    @classmethod
    def from_ppm(cls, data):
        """Parses a binary (P6) PPM with 8-bit samples."""
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise HarnessError(f"expected an 8-bit P6 picture, got header {fields!r}")
        width, height = int(fields[1]), int(fields[2])
        return cls(width, height, data[pos + 1:pos + 1 + width * height * 3])

    def pixel(self, x, y):
        """(red, green, blue) of the pixel at column x, row y."""
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise HarnessError(f"pixel ({x}, {y}) outside the {self.width}x{self.height} picture")
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def colors(self, x, y, width, height):
        """How many pixels of each colour the rectangle holds: {(r, g, b): count}."""
        counts = {}
        for row in range(y, y + height):
            start = (row * self.width + x) * 3
            line = self.rgb[start:start + width * 3]
            for i in range(0, len(line), 3):
                key = (line[i], line[i + 1], line[i + 2])
                counts[key] = counts.get(key, 0) + 1
        return counts

    def save_png(self, path):
        """Writes the picture as an 8-bit RGB PNG."""
        stride = self.width * 3
        raw = b"".join(b"\0" + self.rgb[r * stride:(r + 1) * stride] for r in range(self.height))

        def chunk(kind, payload):
            return (struct.pack(">I", len(payload)) + kind + payload
                    + struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))
