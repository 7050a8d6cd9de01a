#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into the folders beside this script.

The seeds are small, valid inputs of each kind (frames as a device sends them, an XML
document of the definition-database shape, container files, command lines); libFuzzer
mutates from there. Run it again after a format change: it rewrites every seed.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def crc16_reflected(data, init, xorout):
    reg = int("{:016b}".format(init)[::-1], 2)
    for b in data:
        reg ^= b
        for _ in range(8):
            reg = (reg >> 1) ^ 0x8408 if reg & 1 else reg >> 1
    return reg ^ xorout


def nms_crc(data):  # CRC-16/MCRF4XX
    return crc16_reflected(data, 0xFFFF, 0)


def container_crc(data):
    return crc16_reflected(data, 0x1234, 0xEEEE)


assert nms_crc(b"123456789") == 0x6F91
assert container_crc(b"123456789") == 0xDB5C


def frame(packet):
    crc = nms_crc(packet)
    return b"\x02" + struct.pack(">H", len(packet)) + packet + struct.pack(">H", crc)


def header(ftype=0, req=2, dest=0, src=1, ttl=0):
    return struct.pack(">BHHHB", ftype, req, dest, src, ttl)


# --- frames from the line -------------------------------------------------------------
FT_FILE_NAME, FT_FILE_BLOCK, FT_MISSING, MAX_BLOCK = 0x1C1C, 0x1C1F, 0x1C20, 0x1C24
getval = header() + bytes([0x3A]) + struct.pack(">H", MAX_BLOCK)
setval_name = header() + bytes([0x45, 2 + 6]) + struct.pack(">H", FT_FILE_NAME) + b"FW.BIN"
block = struct.pack(">HH", 0x216A, 3) + bytes(range(40))
setval_block = header(ftype=0x20) + bytes([0x45, 2 + len(block)]) + struct.pack(">H", FT_FILE_BLOCK) + block
ack = header(dest=1, src=0) + bytes([0x22, 0x45, 0x01])
ack_sent = header(dest=1, src=0) + bytes([0x22, 0x3A, 0x02])
value = header(dest=1, src=0) + bytes([0x4D, 4]) + struct.pack(">HH", MAX_BLOCK, 249)
missing = header(dest=1, src=0) + bytes([0x4D, 6]) + struct.pack(">HHH", FT_MISSING, 5, 9)
error = header(dest=1, src=0) + bytes([0x2B, 0x45, 0x00, 0x02])
multi = header(dest=1, src=0) + bytes([0x35, 0x00, 0x00])
# The first byte of every seed picks the accepted packet length (odd: 1000 bytes).
write("fuzz_nms_frame", "getval", b"\x01" + frame(getval))
write("fuzz_nms_frame", "answers-ack-value", b"\x01" + frame(ack) + frame(value))
write("fuzz_nms_frame", "answers-remote", b"\x01" + frame(ack) + frame(ack_sent) + frame(missing))
write("fuzz_nms_frame", "error", b"\x01" + frame(ack) + frame(error))
write("fuzz_nms_frame", "setval-name", b"\x01" + frame(setval_name))
write("fuzz_nms_frame", "setval-block", b"\x01" + frame(setval_block))
write("fuzz_nms_frame", "garbage-between", b"\x01" + b"\xff\x00noise" + frame(ack) + b"\x17\x17" + frame(value))
bad = bytearray(frame(value))
bad[-1] ^= 0x55
write("fuzz_nms_frame", "bad-crc-then-good", b"\x01" + bytes(bad) + frame(multi))
write("fuzz_nms_frame", "too-long-small-max", bytes([40 << 1]) + frame(setval_block) + frame(ack))
write("fuzz_nms_frame", "bare-packet", b"\x01" + value + b"\x00\x00")


# The frame finder after noise: byte 0 the largest packet (8 + 4 * n), byte 1 the number of
# answers - 1 (low 3 bits) and the read size - 1 (the rest), bytes 2-3 the noise length,
# the noise, then each answer as a length byte and its packet bytes.
def finder_seed(max_code, answers, read_size, noise, packets):
    out = bytes([max_code, (answers - 1) | ((read_size - 1) << 3)]) + struct.pack(">H", len(noise)) + noise
    for p in packets:
        out += bytes([len(p)]) + p
    return out


write("fuzz_frame_finder", "clean-answers", finder_seed(62, 2, 1, b"", [ack, value]))
write("fuzz_frame_finder", "lone-start", finder_seed(62, 2, 5, b"\x02", [ack, value]))
write("fuzz_frame_finder", "start-and-length", finder_seed(62, 1, 3, b"\x02\x00\x40\x7f", [ack]))
write("fuzz_frame_finder", "bad-crc-inside-false-start", finder_seed(62, 1, 7, b"\x02\x00\x40" + bytes(bad), [value]))
write("fuzz_frame_finder", "start-bytes-as-data", finder_seed(250, 2, 32, b"\x02" * 40, [b"\x02" * 60, ack]))
write("fuzz_frame_finder", "garbage-and-good-frame", finder_seed(62, 3, 2, b"\xff\x00noise" + frame(ack), [value, multi, error]))
write("fuzz_frame_finder", "small-maximum", finder_seed(1, 2, 4, b"\x02\x01\x00", [b"ab", b"\x02\x00"]))

# --- Telnet from an RFC 2217 server: byte 0 bit 0 our offers first, bits 1-4 the read
# size - 1, bits 5-7 its growth per read; then the stream.
IAC, DONT, DO, WONT, WILL, SB, SE, NOP = 255, 254, 253, 252, 251, 250, 240, 241


def sb(*payload):
    body = bytes(payload).replace(b"\xff", b"\xff\xff")
    return bytes([IAC, SB]) + body + bytes([IAC, SE])


agree = bytes([IAC, DO, 44, IAC, DO, 0, IAC, WILL, 0, IAC, WILL, 1, IAC, WILL, 3])
answers_2217 = (sb(44, 101, 0, 0, 0x25, 0x80) + sb(44, 102, 8) + sb(44, 103, 1) + sb(44, 104, 1) +
                sb(44, 105, 1) + sb(44, 105, 14) + sb(44, 107, 0x30) + sb(44, 106, 0x60))
write("fuzz_telnet", "agreement-and-answers", b"\x01" + agree + b"banner\xff\xff" + answers_2217)
write("fuzz_telnet", "refusals", b"\x03" + bytes([IAC, DONT, 44, IAC, WONT, 0, IAC, DONT, 0]))
write("fuzz_telnet", "unasked-requests", b"\x06" + bytes([IAC, DO, 24, IAC, WILL, 1, IAC, DO, 44, IAC, NOP, 7]))
write("fuzz_telnet", "withdrawn", b"\x21" + agree + bytes([IAC, DONT, 44, IAC, WONT, 0, IAC, DO, 44]))
write("fuzz_telnet", "cut-subnegotiation", b"\x45" + bytes([IAC, SB, 44, 101, 1, IAC, DO, 24]) + b"data" +
      sb(44, 101, 0xFF, 0xFF, 0xFF, 0xFF))
write("fuzz_telnet", "overlong-subnegotiation", b"\x10" + sb(44, 101, *([7] * 100)) + b"\x00\x01")
write("fuzz_telnet", "data-only", b"\x1e" + bytes(range(255)) + b"\xff\xff")

# --- XML text --------------------------------------------------------------------------
database = b"""<?xml version="1.0" encoding="ISO-8859-1"?>
<VELOR_NMS>
\t<FILE_INFO>
\t\t<VERSION>1.06</VERSION>
\t\t<DATE>2024-01-01</DATE>
\t</FILE_INFO>
\t<NMS_ID>
\t\t<ID>1.3100</ID>
\t\t<NAME>FT_FILE_NAME</NAME>
\t\t<TYPE>STRING</TYPE>
\t\t<CHOICES>
\t\t\t<CHOICE>
\t\t\t\t<VALUE>1</VALUE>
\t\t\t\t<TEXT>On</TEXT>
\t\t\t</CHOICE>
\t\t</CHOICES>
\t</NMS_ID>
\t<!-- a comment -->
\t<ERRORS>
\t\t<E2>Value not readable</E2>
\t</ERRORS>
</VELOR_NMS>
"""
write("fuzz_xml", "database", database.replace(b"\n", b"\r\n"))
write("fuzz_xml", "values", b"<VALUES>\n<V>\n<ID>1.3108</ID>\n<DATA>\\00\\F9</DATA>\n</V>\n</VALUES>\n")
write("fuzz_xml", "unclosed", b"<A>\r<B>\r<LEAF>x</LEAF>\r<C/>\r</A>\r")
write("fuzz_xml", "odd-lines", b"  <A>  \n\ttext line\n<X>v\n</>\n<<>>\n</A>\n<!-- open\ncomment -->\n")

# --- container files ---------------------------------------------------------------------
KEY = b"fuzz-key"  # the key the target loads with (unless its option bit 0 clears it)


def container(payload, compressed, file_id_length, rand=0x5A):
    n = len(payload)
    head = struct.pack("<IIIII", 705, 256, n, 1 if compressed else 0, file_id_length) + bytes(28)
    body = bytearray()
    for i, p in enumerate(payload):
        r = (rand + 31 * i) & 0xFF
        body += bytes([r, p ^ KEY[i % len(KEY)] ^ r])
    data = head + bytes(body)
    return data + struct.pack(">H", container_crc(data))


text = b"<VELOR_NMS>\r\n\t<ID>1.3100</ID>\r\n</VELOR_NMS>\r\n"
with_id = b"VelorNMS\r\n" + text
# The first byte holds the target's options: 0x01 empty key, 0x02 use the file id, 0x04
# passive file id, 0x08 file id "VelorNMS", 0x10 repair size and CRC, 0x20 compressed flag,
# 0x40 compress on the save-back.
write("fuzz_protector", "plain", b"\x00" + container(text, False, 0))
write("fuzz_protector", "compressed", b"\x40" + container(zlib.compress(text, 8), True, 0))
write("fuzz_protector", "file-id", b"\x0a" + container(with_id, False, 8))
write("fuzz_protector", "file-id-passive", b"\x06" + container(with_id, False, 8))
write("fuzz_protector", "file-id-compressed", b"\x0a" + container(zlib.compress(with_id, 8), True, 8))
write("fuzz_protector", "repair-compressed", b"\x30" + container(zlib.compress(text, 8), True, 0)[:-2])
write("fuzz_protector", "empty-key", b"\x01" + container(text, False, 0))

# --- command lines (arguments separated by NUL bytes) ------------------------------------
write("fuzz_params", "full", b"\x00".join([
    b"local_filename=/tmp/fw.bin", b"remote_filename=fw.bin", b"block_size=200", b"comport=3",
    b"baudrate=$1C200", b"saddr=0x10", b"daddr=5", b"subunit=1", b"timeout=1", b"file_type=2"]))
write("fuzz_params", "quoted", b"'local_filename=a b'\x00'COMPORT=-1'")
write("fuzz_params", "bad-number", b"local_filename=x\x00block_size=12z")
write("fuzz_params", "no-value", b"comport")
write("fuzz_params", "unknown", b"speed=9600\x00local_filename=x=y")

# --- definition files (first byte: 0x01 wrap into the protected container, 0x02 save
# protected) and value files ---------------------------------------------------------------
definitions = "\r\n".join([
    "<FILE_INFO>", "\t<VERSION>v1.4</VERSION>", "\t<CREATION_DATE>10:11:12</CREATION_DATE>",
    "\t<MODIFICATION_DATE>13:14:15</MODIFICATION_DATE>", "\t<NMS_ID_COUNT>2</NMS_ID_COUNT>",
    "\t<NMS_ERROR_COUNT>2</NMS_ERROR_COUNT>", "</FILE_INFO>",
    "<NMS_ERROR_LIST>",
    "\t<NMS_ERROR>", "\t\t<DESCRIPTION>Not writable</DESCRIPTION>", "\t\t<VALUE>5</VALUE>", "\t</NMS_ERROR>",
    "\t<NMS_ERROR>", "\t\t<VALUE_DESCRIPTION>Unknown </VALUE_DESCRIPTION>", "\t\t<DESCRIPTION>id</DESCRIPTION>",
    "\t\t<VALUE>258</VALUE>", "\t</NMS_ERROR>",
    "</NMS_ERROR_LIST>",
    "<NMS_ID_LIST>",
    "\t<NMS_ID>", "\t\t<NMS_ID>1.3091</NMS_ID>", "\t\t<NMS_READABLE>0</NMS_READABLE>",
    "\t\t<NMS_WRITABLE>1</NMS_WRITABLE>", "\t\t<NMS_TYPE>UINT8</NMS_TYPE>",
    "\t\t<NMS_DESCRIPTION>Send all values</NMS_DESCRIPTION>", "\t\t<VALUE_TYPE>DYNAMIC</VALUE_TYPE>",
    "\t\t<COMMAND>", "\t\t\t<COMMAND_NAME>SEND</COMMAND_NAME>", "\t\t\t<COMMAND_PARAMETERS>1</COMMAND_PARAMETERS>",
    "\t\t</COMMAND>",
    "\t\t<STATIC_CHOISES>", "\t\t\t<STATIC_VALUES>", "\t\t\t</STATIC_VALUES>", "\t\t\t<STATIC_DESCRIPTIONS>",
    "\t\t\t</STATIC_DESCRIPTIONS>", "\t\t</STATIC_CHOISES>", "\t</NMS_ID>",
    "\t<NMS_ID>", "\t\t<NMS_ID>2.17</NMS_ID>", "\t\t<NMS_READABLE>1</NMS_READABLE>",
    "\t\t<NMS_WRITABLE>1</NMS_WRITABLE>", "\t\t<NMS_TYPE>UINT16</NMS_TYPE>",
    "\t\t<NMS_DESCRIPTION>Channel</NMS_DESCRIPTION>", "\t\t<VALUE_TYPE>STATIC</VALUE_TYPE>",
    "\t\t<STATIC_CHOISES>", "\t\t\t<STATIC_VALUES>", "\t\t\t\t<VALUE>\\01\\FF</VALUE>", "\t\t\t\t<VALUE>2</VALUE>",
    "\t\t\t</STATIC_VALUES>", "\t\t\t<STATIC_DESCRIPTIONS>", "\t\t\t\t<DESCRIPTION>High</DESCRIPTION>",
    "\t\t\t\t<DESCRIPTION>Low</DESCRIPTION>", "\t\t\t</STATIC_DESCRIPTIONS>", "\t\t</STATIC_CHOISES>", "\t</NMS_ID>",
    "</NMS_ID_LIST>", ""]).encode()
write("fuzz_nms_database", "plain", b"\x00" + definitions)
write("fuzz_nms_database", "protected", b"\x01" + definitions)
write("fuzz_nms_database", "plain-saved-protected", b"\x02" + definitions)
write("fuzz_nms_database", "missing-list", b"\x00" + definitions.replace(b"<NMS_ERROR_LIST>", b"<ERRORS>"))
write("fuzz_nms_database", "bad-readable", b"\x00" + definitions.replace(b"<NMS_READABLE>0<", b"<NMS_READABLE>x<"))

value_file = "\r\n".join([
    "<FILE_INFO>", "\t<NMS_VALUE_COUNT>4</NMS_VALUE_COUNT>", "\t<CREATION_DATE>10:11:12</CREATION_DATE>",
    "</FILE_INFO>", "<NMS_VALUE_LIST>",
    "\t<NMS_VALUE>", "\t\t<NMS_ID>1.3091</NMS_ID>", "\t\t<VALUE>\\01</VALUE>", "\t</NMS_VALUE>",
    "\t<NMS_VALUE>", "\t\t<NMS_ID>2.17</NMS_ID>", "\t\t<VALUE>\\01\\FF</VALUE>", "\t</NMS_VALUE>",
    "\t<NMS_VALUE>", "\t\t<NMS_ID>2.18</NMS_ID>", "\t\t<VALUE>\\41\\42\\00\\43</VALUE>", "\t</NMS_VALUE>",
    "\t<NMS_VALUE>", "\t\t<NMS_ID>3.5</NMS_ID>", "\t\t<VALUE>\\00\\03</VALUE>", "\t</NMS_VALUE>",
    "\t<NMS_VALUE>", "\t\t<NMS_ID>9.9</NMS_ID>", "\t\t<VALUE>\\07</VALUE>", "\t</NMS_VALUE>",
    "</NMS_VALUE_LIST>", ""]).encode()
write("fuzz_value_file", "values", value_file)
write("fuzz_value_file", "odd-escapes", b"<NMS_VALUE_LIST>\n<NMS_VALUE>\n<NMS_ID>2.18</NMS_ID>\n"
      b"<VALUE>\\4\\zz\\\\41x\\</VALUE>\n</NMS_VALUE>\n<NMS_VALUE>\n<VALUE>\\01</VALUE>\n</NMS_VALUE>\n</NMS_VALUE_LIST>\n")
write("fuzz_value_file", "no-list", b"<FILE_INFO>\n<NMS_VALUE_COUNT>1</NMS_VALUE_COUNT>\n</FILE_INFO>\n")

# --- packet definitions (byte 0 bit 0 clear: bytes for the shipped definitions; set: a
# definitions file, a NUL byte and the bytes to decode with it) ------------------------
with open(os.path.join(HERE, "..", "..", "protocol", "definitions", "nms-packets.xml"), "rb") as f:
    shipped_definitions = f.read()
damaged = bytearray(frame(value))
damaged[-1] ^= 0x5A
write("fuzz_packet_definition", "shipped-getval", b"\x00" + frame(getval))
write("fuzz_packet_definition", "shipped-value", b"\x00" + frame(value))
write("fuzz_packet_definition", "shipped-damaged-crc", b"\x00" + bytes(damaged))
write("fuzz_packet_definition", "definitions-shipped", b"\x01" + shipped_definitions + b"\x00" + frame(setval_name))


def block(*fields):
    return "<BLOCK>\n" + "".join("<%s>%s</%s>\n" % (k, v, k) for k, v in fields) + "</BLOCK>\n"


every_kind = ("<PACKET_DEFINITIONS>\n<DEFINITION>\n<NAME>Outer</NAME>\n"
              + block(("NAME", "A"), ("TYPE", "u8"))
              + block(("NAME", "B"), ("TYPE", "u32"), ("ORDER", "little"))
              + block(("NAME", "K"), ("TYPE", "choice"), ("WIDTH", "2"), ("CHOICE", "1=one"), ("CHOICE", "0x2=two"))
              + block(("NAME", "Len"), ("TYPE", "length"), ("WIDTH", "1"), ("TARGET", "Data"))
              + block(("NAME", "Name"), ("TYPE", "text"), ("SIZE", "fixed"), ("LENGTH", "4"))
              + block(("NAME", "Data"), ("TYPE", "bytes"), ("SIZE", "field"))
              + block(("NAME", "Inner"), ("TYPE", "bytes"), ("SIZE", "prefixed"), ("WIDTH", "1"), ("DECODE_AS", "Tail"))
              + block(("NAME", "Body"), ("TYPE", "bytes"), ("SIZE", "rest"), ("SELECT_BY", "K"), ("CASE", "1=Tail"))
              + block(("NAME", "Crc"), ("TYPE", "crc16"), ("CRC_FIRST", "A"), ("CRC_LAST", "Body"),
                      ("CRC_INIT", "0xFFFF"), ("CRC_REFIN", "1"), ("CRC_REFOUT", "1"), ("CRC_XOROUT", "0"))
              + "</DEFINITION>\n<DEFINITION>\n<NAME>Tail</NAME>\n"
              + block(("NAME", "Text"), ("TYPE", "text"), ("SIZE", "prefixed"), ("WIDTH", "1"))
              + "</DEFINITION>\n</PACKET_DEFINITIONS>\n").encode()
covered = b"\x01" + struct.pack("<I", 0x01020304) + b"\x00\x01" + b"\x02" + b"abcd" + b"xy" + b"\x04\x03abc" + b"\x02hi"
write("fuzz_packet_definition", "definitions-every-kind", b"\x01" + every_kind + b"\x00" + covered +
      struct.pack(">H", nms_crc(covered)))
write("fuzz_packet_definition", "definitions-refused", b"\x01" + every_kind.replace(b"<TARGET>Data<", b"<TARGET>A<") +
      b"\x00" + covered)
