"""The settings kept inside the executable, for tests that start a copy of
the program with other values: the image starts at its marker's length
byte, and the settings sit at fixed offsets from it (16-bit numbers, little
endian; texts as a length byte and their capacity)."""

from shell_tmux import Failure

MARKER = bytes([14]) + "Zone à cloner ".encode("cp437")
IMAGE_BYTES = 215
PORT_NUMBER_OFFSET = 16  # 1 = COM1 ... 4 = COM4
RECEIVE_RATE_OFFSET = 18  # rate index
SEND_RATE_OFFSET = 20  # rate index
CONTROL_SIGNALS_OFFSET = 22  # 2 = on
BINARY_TIMEOUT_OFFSET = 24  # seconds
SEND_ASCII_SPEC_OFFSET = 26  # capacity 43
EXTERNAL_PROGRAM_OFFSET = 202  # capacity 12
RATE_57600 = 11


def image_at(data):
    """The offset of the image in data; fails unless the marker is there once."""
    if data.count(MARKER) != 1:
        raise Failure("the settings marker is not in the executable once")
    return data.index(MARKER)


def patch_settings(data, values):
    """Writes each 16-bit value of values ({offset: value}) into the image
    in data (a bytearray)."""
    at = image_at(data)
    for offset, value in values.items():
        data[at + offset:at + offset + 2] = value.to_bytes(2, "little", signed=True)


def patch_setting(exe, offset, value):
    """Writes the 16-bit value at offset of the image in the file exe."""
    data = bytearray(open(exe, "rb").read())
    patch_settings(data, {offset: value})
    with open(exe, "r+b") as f:
        f.write(data)
