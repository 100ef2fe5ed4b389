#!/usr/bin/env python3
"""Writes the seed corpus of the decoders' fuzz driver into tests/data/imagefiles/corpus/:
one small valid file per readable format (made with ImageMagick, or by code for the formats
it does not write) and the malformed cases, made by code from those. Run it from anywhere;
it needs ImageMagick's convert. The files are committed; rerun only to change them."""

import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "data", "imagefiles", "corpus"))
W, H = 16, 12


def pixels():
    """RGB triples of a small deterministic picture, top row first."""
    return [((x * 16) & 0xFF, (y * 21) & 0xFF, (x * y * 7 + 30) & 0xFF) for y in range(H) for x in range(W)]


def convert(args, name, prefix=""):
    """The bytes of a file ImageMagick writes from the picture; prefix names its format."""
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "src.rgb")
        with open(raw, "wb") as f:
            f.write(bytes(c for p in pixels() for c in p))
        out = os.path.join(tmp, name)
        subprocess.run(["convert", "-size", f"{W}x{H}", "-depth", "8", "rgb:" + raw] + args + [prefix + out],
                       check=True)
        with open(out, "rb") as f:
            return f.read()


def lzw_blocks(codes, size):
    """Codes of one size, least significant bit first, in data sub-blocks."""
    accum, bits, data = 0, 0, bytearray()
    for code in codes:
        accum |= code << bits
        bits += size
        while bits >= 8:
            data.append(accum & 0xFF)
            accum >>= 8
            bits -= 8
    if bits:
        data.append(accum & 0xFF)
    blocks = bytearray()
    for at in range(0, len(data), 255):
        chunk = data[at:at + 255]
        blocks += bytes([len(chunk)]) + chunk
    return bytes(blocks) + b"\0"


def gif_lzw_literals(indexes, min_size):
    """Every index a literal code, with clear codes often enough that the code size stays."""
    clear = 1 << min_size
    codes = []
    for i, index in enumerate(indexes):
        if i % (clear - 2) == 0:
            codes.append(clear)
        codes.append(index)
    return lzw_blocks(codes + [clear + 1], min_size + 1)


def gif(width=4, height=2, min_size=2, indexes=None, data=None, global_map=True):
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x81 if global_map else 0, 0, 0)
    if global_map:
        head += bytes(range(12))
    desc = b"," + struct.pack("<HHHHB", 0, 0, width, height, 0) + bytes([min_size])
    if data is None:
        data = gif_lzw_literals(indexes or [i % 4 for i in range(width * height)], min_size)
    return head + desc + data + b";"


def sgi(magic=474, storage=1, bpc=1, x=4, y=1, z=1, offsets=(520,), lengths=(3,), data=b"\x04\x07\x00"):
    h = struct.pack(">HBBHHHHII", magic, storage, bpc, 3, x, y, z, 0, 255).ljust(512, b"\0")
    return h + b"".join(struct.pack(">I", o) for o in offsets) + b"".join(struct.pack(">I", v) for v in lengths) + data


def tiff_size(data, width, height):
    """The file with its width and height tags rewritten as LONG values."""
    b = bytearray(data)
    assert b[:2] == b"II"
    ifd = struct.unpack_from("<I", b, 4)[0]
    for i in range(struct.unpack_from("<H", b, ifd)[0]):
        e = ifd + 2 + 12 * i
        tag = struct.unpack_from("<H", b, e)[0]
        if tag in (256, 257):
            struct.pack_into("<HHII", b, e, tag, 4, 1, width if tag == 256 else height)
    return bytes(b)


def tiff_strip_cut(data):
    """The file with its single strip moved to 10 bytes before the end."""
    b = bytearray(data)
    ifd = struct.unpack_from("<I", b, 4)[0]
    for i in range(struct.unpack_from("<H", b, ifd)[0]):
        e = ifd + 2 + 12 * i
        if struct.unpack_from("<H", b, e)[0] == 273:
            struct.pack_into("<HHII", b, e, 273, 4, 1, len(b) - 10)
    return bytes(b)


def main():
    os.makedirs(OUT, exist_ok=True)
    rgb = b"".join(bytes(p) for p in pixels())
    jpeg = convert(["-quality", "80"], "x.jpg")
    tiff_none = convert(["-compress", "None"], "x.tif")
    files = {
        # One valid file per format.
        "valid.tga": convert(["-compress", "RLE"], "x.tga"),
        "valid.bmp": convert(["-type", "Palette", "-compress", "None"], "x.bmp", "BMP3:"),
        "valid.jpg": jpeg,
        "valid_progressive.jpg": convert(["-interlace", "Plane"], "x.jpg"),
        "valid.gif": convert(["-interlace", "GIF"], "x.gif"),
        "valid.tif": convert(["-compress", "LZW"], "x.tif"),
        "valid.rgb": convert(["-compress", "RLE"], "x.rgb", "sgi:"),
        "valid.dat": struct.pack(">HH", W, H) + rgb,
        "valid.aro": struct.pack(">HH", W, H) + b"".join(bytes((p[2], p[1], p[0], 0x80)) for p in pixels()),
        "valid.prw": b"\xDD\xDD" + struct.pack(">HH", W, H) + b"".join(
            bytes([W]) + rgb[y * W * 3:(y + 1) * W * 3] for y in range(H)),
        # The malformed cases.
        "jpeg_cut_100.jpg": jpeg[:100],
        "jpeg_cut_in_scan.jpg": jpeg[:(jpeg.index(b"\xFF\xDA") + len(jpeg)) // 2],
        "tiff_100000x100000.tif": tiff_size(tiff_none, 100000, 100000),
        "tiff_40000x1.tif": tiff_size(tiff_none, 40000, 1),
        "tiff_strip_cut.tif": tiff_strip_cut(tiff_none),
        "gif_code_size_1.gif": gif(min_size=1, data=b"\x01\x00\x00"),
        "gif_code_size_12.gif": gif(min_size=12, data=b"\x01\x00\x00"),
        "gif_cut_in_block.gif": gif(width=40, height=10, indexes=[i % 4 for i in range(400)])[:120],
        "gif_cut_in_map.gif": gif()[:18],
        "gif_code_beyond_next.gif": gif(width=5, height=1, min_size=4, data=lzw_blocks([16, 1, 30, 2, 20, 17], 5)),
        "gif_literals_above_255.gif": gif(min_size=11, indexes=[5, 300, 2047, 255, 0, 256, 1000, 1]),
        "gif_width_32001.gif": gif(width=32001, height=1, indexes=[0]),
        "gif_no_map.gif": gif(global_map=False),
        "sgi_wrong_magic.rgb": sgi(magic=475),
        "sgi_no_channels.rgb": sgi(z=0),
        "sgi_x_32769.rgb": sgi(x=32769),
        "sgi_offset_beyond.rgb": sgi(offsets=(100000,)),
        "sgi_length_beyond_buffer.rgb": sgi(lengths=(100,), data=b"\x04\x07\x00".ljust(200, b"\0")),
        "sgi_table_2gb.rgb": sgi(y=32768, z=8192),
        "aro_size_0.aro": struct.pack(">HH", 0, 5) + bytes(20),
        "aro_size_32001.aro": struct.pack(">HH", 32001, 1) + bytes(20),
        "dat_size_0.dat": struct.pack(">HH", 5, 0) + bytes(15),
        "dat_size_32001.dat": struct.pack(">HH", 1, 32001) + bytes(15),
        "prw_mark_size_0.prw": b"\xDD\xDD\x00\x00\x00\x05" + bytes(8),
        "prw_cut_short.prw": b"\xDD\xDD\x00\x10\x00\x0C\x83\x01\x02",
    }
    for name, data in sorted(files.items()):
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(files)} files in {OUT}")


if __name__ == "__main__":
    main()
