#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into fuzz/corpus/<harness>/.

Small BMP files of every depth and compression the reader takes (and a few
it refuses), built here from the file format's own layout, then wrapped in
each harness's option bytes. Run from anywhere; rewrites the seed files
(files named by the fuzzer, and regression inputs, are left alone).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def bmp(width, height, bits, pixels, palette=None, compression=0, offset=None,
        masks=b"", header_size=40):
    """A BMP: file header, information header (40 bytes, or header_size bytes
    with the fields past the 40th zero), palette or masks, pixels."""
    if palette is None:
        palette = b""
        if bits <= 8:
            n = 1 << bits
            palette = b"".join(bytes((i * 37 % 256, i * 91 % 256, 255 - i * 13 % 256, 0))
                               for i in range(n))
    head = 14 + max(header_size, 40) + len(palette) + len(masks)
    if offset is None:
        offset = head
    gap = b"\0" * max(0, offset - head)
    info = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits,
                       0, len(pixels), 2835, 2835, 0, 0)
    if isinstance(compression, bytes):
        info = info[:16] + compression + info[20:]
    else:
        info = info[:16] + struct.pack("<I", compression) + info[20:]
    info += b"\0" * max(0, header_size - 40)
    size = offset + len(pixels)
    return (b"BM" + struct.pack("<IHHI", size, 0, 0, offset) + info + palette + masks
            + gap + pixels)


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def plain(width, height, bits):
    s = stride(width, bits)
    return bytes((x * 7 + y * 29 + 3) % 256 for y in range(height) for x in range(s))


def rle8(width, height):
    out = bytearray()
    for y in range(height):
        out += bytes((2, y * 17 % 256))                      # a run
        out += bytes((0, 3, 1, 2, 3, 0))                     # a literal with filler
        out += bytes((width - 5, 9)) if width > 5 else b""
        out += b"\0\0"                                       # end of line
    out += b"\0\1"
    return bytes(out)


def rle4(width, height):
    out = bytearray()
    for y in range(height):
        out += bytes((5, 0x12))
        out += bytes((0, 5, 0x34, 0x56, 0x70, 0))
        out += bytes((width - 10, 0xAB)) if width > 10 else b""
        out += b"\0\0"
    out += b"\0\1"
    return bytes(out)


def rle24(width, height):
    """OS/2 run-length coded 24-bit rows: the RLE8 codes over B, G, R pixels."""
    out = bytearray()
    for y in range(height):
        out += bytes((2, y * 17 % 256, 40, 200))              # a run
        out += bytes((0, 3)) + bytes(range(9)) + b"\0"         # a literal with filler
        out += bytes((width - 5, 9, 99, 199)) if width > 5 else b""
        out += b"\0\0"                                        # end of line
    out += b"\0\1"
    return bytes(out)


def dxt(width, height, block):
    blocks = (width // 4) * (height // 4)
    colour = struct.pack("<HH4B", 0xF800, 0x07E0, 0x1B, 0xE4, 0x4E, 0xB1)
    alpha = bytes(range(8))
    return (alpha + colour if block == 16 else colour) * blocks


def bmp_files():
    f = {}
    f["pal1"] = bmp(13, 5, 1, plain(13, 5, 1))
    f["pal4"] = bmp(7, 4, 4, plain(7, 4, 4))
    f["pal8"] = bmp(5, 3, 8, plain(5, 3, 8))
    f["pal8-topdown"] = bmp(5, -3, 8, plain(5, 3, 8))
    f["rle8"] = bmp(8, 4, 8, rle8(8, 4), compression=1)
    f["rle4"] = bmp(16, 3, 4, rle4(16, 3), compression=2)
    f["rgb16-555"] = bmp(6, 3, 16, plain(6, 3, 16), offset=54)
    f["rgb16-565"] = bmp(6, 3, 16, plain(6, 3, 16),
                         masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F), compression=3)
    f["rgb16-444"] = bmp(6, 3, 16, plain(6, 3, 16),
                         masks=struct.pack("<III", 0x0F00, 0x00F0, 0x000F), compression=3)
    f["rgb24"] = bmp(5, 4, 24, plain(5, 4, 24))
    f["rgb24-1x1"] = bmp(1, 1, 24, plain(1, 1, 24))
    f["rgb24-wide-short"] = bmp(40, 2, 24, plain(40, 2, 24))
    f["rgb32"] = bmp(4, 3, 32, plain(4, 3, 32))
    f["dxt1"] = bmp(8, 8, 16, dxt(8, 8, 8), compression=b"DXT1")
    f["dxt3"] = bmp(8, 4, 16, dxt(8, 4, 16), compression=b"DXT3")
    f["dxt5"] = bmp(4, 8, 16, dxt(4, 8, 16), compression=b"DXT5")
    f["bits2"] = bmp(4, 2, 2, plain(4, 2, 2))
    f["pal2"] = bmp(9, 3, 2, plain(9, 3, 2))
    f["rle24"] = bmp(8, 4, 24, rle24(8, 4), compression=4, header_size=64)
    f["rgba64"] = bmp(5, 3, 64, plain(5, 3, 64))
    f["rgb16-zero-masks"] = bmp(6, 3, 16, plain(6, 3, 16),
                                masks=struct.pack("<III", 0, 0, 0), compression=3)
    f["short"] = bmp(64, 64, 24, plain(64, 64, 24))[:120]
    f["huge-header"] = bmp(1 << 20, 1 << 20, 24, b"\0" * 16)
    return f


SIGNATURES = {
    "gif": b"GIF89a\x01\x00\x01\x00\x00\x00",
    "ppm": b"P6\n1 1\n255\n\0\0\0",
    "jpeg": b"\xff\xd8\xff\xe0\0\x10JFIF\0",
    "tiff-mm": b"MM\0*\0\0\0\x08",
    "tiff-ii": b"II*\0\x08\0\0\0",
    "pcx": b"\x0a\x05\x01\x08",
    "png": b"\x89PNG\r\n\x1a\n",
    "iff": b"FORM\0\0\0\x04ILBM",
    "dds": b"DDS |\0\0\0",
    "ace": b"SIMISA@@",
    "dtx": b"\0\0\0\0\xfb\xff\xff\xff",
    "wmf": b"\xd7\xcd\xc6\x9a\0\0",
    "psd": b"8BPS\0\1",
    "psp": b"Paint Shop Pro",
    "eps": b"\xc5\xd0\xd3\xc6",
}

def pe_file(pe32_plus=False, resource_type=16, extra=0, tree=True, languages=(0x409,)):
    """A PE image: DOS header, "PE\\0\\0", COFF and optional header, one ".rsrc"
    section. With `tree`, the section holds a resource directory of three
    levels (type, id 1, each language) whose data entries point to one
    VS_VERSIONINFO block carrying a VS_FIXEDFILEINFO and `extra` more bytes."""
    rva, raw_offset = 0x1000, 0x200
    optional_size = 240 if pe32_plus else 224
    count_at = 108 if pe32_plus else 92
    b = bytearray(raw_offset)
    b[0:2] = b"MZ"
    struct.pack_into("<I", b, 0x3C, 0x40)
    b[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HH", b, 0x44, 0x8664 if pe32_plus else 0x14C, 1)
    struct.pack_into("<HH", b, 0x54, optional_size, 0x2102)
    optional = 0x58
    struct.pack_into("<H", b, optional, 0x20B if pe32_plus else 0x10B)
    struct.pack_into("<I", b, optional + count_at, 16)
    section = optional + optional_size

    # Resource tree: type directory, name directory, language directory,
    # one data entry per language, then the block.
    directory = 16 + 8
    languages_at = 2 * directory
    entries_at = languages_at + 16 + 8 * len(languages)
    block_at = entries_at + 16 * len(languages)
    block_size = 92 + extra
    t = bytearray(block_at + block_size)
    struct.pack_into("<HII", t, 14, 1, resource_type, 0x80000000 | directory)
    struct.pack_into("<HII", t, directory + 14, 1, 1, 0x80000000 | languages_at)
    struct.pack_into("<H", t, languages_at + 14, len(languages))
    for i, language in enumerate(languages):
        struct.pack_into("<II", t, languages_at + 16 + 8 * i, language, entries_at + 16 * i)
        struct.pack_into("<II", t, entries_at + 16 * i, rva + block_at, block_size)
    struct.pack_into("<HHH", t, block_at, block_size, 52, 0)
    key = "VS_VERSION_INFO\0".encode("utf-16-le")
    t[block_at + 6:block_at + 6 + len(key)] = key
    struct.pack_into("<IIIIII", t, block_at + 40, 0xFEEF04BD, 0x00010000, 0x00090009,
                     0x00080008, 0x00040003, 0x00020001)
    for i in range(extra):
        t[block_at + 92 + i] = (i * 7 + 1) & 255
    if not tree:
        t = bytearray(16)

    raw_size = (len(t) + 0x1FF) & ~0x1FF
    struct.pack_into("<II", b, optional + count_at + 4 + 2 * 8, rva if tree else 0,
                     len(t) if tree else 0)
    b[section:section + 8] = b".rsrc\0\0\0"
    struct.pack_into("<IIII", b, section + 8, len(t), rva, raw_size, raw_offset)
    return bytes(b + t + bytes(raw_size - len(t)))


PE_FILES = {
    "pe32-version": pe_file(),
    "pe32plus-version": pe_file(pe32_plus=True),
    "pe32-version-long": pe_file(extra=400),
    "pe32-version-two-languages": pe_file(languages=(0x409, 0x407)),
    "pe32-icons-only": pe_file(resource_type=3),
    "pe32-no-resources": pe_file(tree=False),
    "dos-only": b"MZ" + bytes(62),
}


NAMES = [".bmp", ".gif", ".PPM", ".jpeg", ".pcd", ".tiff", ".tga", ".pcx", ".png", ".lbm",
         ".r8", ".raf", ".XAF", ".chr", ".dds", ".ace", ".dtx", ".msh", ".wmf", ".emf",
         ".ico", ".jbg", ".xif", ".psd", ".psp", ".eps", "", ".", "x.dir_picture", "bmp"]


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def identify_input(name, content, flags=0):
    raw = name.encode("latin-1")
    return bytes(((len(raw) & 31) | flags,)) + raw + content


def process_input(function, args=b"", second=b"", flags=0):
    options = bytearray(16)
    options[0] = function
    options[1:1 + len(args)] = args
    options[12:14] = struct.pack("<H", len(second))
    options[14] = flags
    return bytes(options)


def main():
    for key, data in PE_FILES.items():
        write("pe_version", key, data)
    files = bmp_files()
    for key, data in files.items():
        write("identify", key, identify_input(".bmp", data, 32))
        write("export", key, bytes((3 | 4,)) + data)
    for i, name in enumerate(NAMES):
        write("identify", "name%02d" % i, identify_input(name, b"no signature here"))
    for key, data in SIGNATURES.items():
        write("identify", "sig-" + key, identify_input(".dat", data))
    write("identify", "empty", identify_input(".jpeg", b""))
    write("identify", "fs-texture", identify_input(".bin", b"\x01" * 65536))

    # bmprocess: every fixed code and a few effects, on a palette and an RGB picture.
    codes = [0, 100, 1, 101, 2, 102, 3, 103, 104, 105, 106, 107, 108, 200, 201, 4, 17, 27]
    def code_byte(code):
        return code + 8 if code < 120 else code - 100 + 128
    for code in codes:
        for key in ("pal8", "rgb24", "pal1"):
            write("process", "bmprocess-%d-%s" % (code, key),
                  process_input(0, bytes((code_byte(code),)), flags=1) + files[key])
    def s16(v):
        return struct.pack("<H", v + 3)
    for key in ("pal4", "rgb24", "rle8", "dxt1", "rgb16-565", "pal2", "rle24", "rgba64"):
        data = files[key]
        write("process", "bmpprocess-" + key, process_input(1, bytes((10, 250, 5, 20, 240))) + data)
        write("process", "bmpresize-" + key, process_input(2, s16(9) + s16(2)) + data)
        write("process", "bmprotate-" + key, process_input(3, bytes((30,))) + data)
        write("process", "bmpcrop-" + key, process_input(4, bytes((1, 1, 3, 2))) + data)
        write("process", "bmpsharpen-" + key, process_input(5, bytes((24, 4))) + data)
        second = files["pal8"] if key != "pal8" else files["rgb24"]
        write("process", "bmpremap-" + key, process_input(6, b"", second) + data + second)
        write("process", "bmpinsert-" + key,
              process_input(7, s16(101) + s16(99), second) + data + second)
        write("process", "bmpmerge-" + key, process_input(8, b"", second) + data + second)
        write("process", "anyto-" + key, process_input(11, bytes((ord(key[-1]) % 4,))) + data)
    # Pic_Convert and bmptoanys over every save code (option byte 1 is the code + 1).
    for code in range(-1, 27):
        key = ("pal1", "pal4", "pal8", "rgb24")[code % 4]
        write("process", "convert-%d-%s" % (code, key), process_input(9, bytes((code + 1,))) + files[key])
        write("process", "bmptoanys-%d-%s" % (code, key), process_input(10, bytes((code + 1,))) + files[key])


if __name__ == "__main__":
    main()
