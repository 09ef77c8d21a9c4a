"""The settings kept inside the executable, for tests that start a copy of
the program with other values: the image starts at its marker's length
byte, and the 16-bit settings sit at fixed offsets from it."""

from shell_tmux import Failure

MARKER = bytes([14]) + "Zone à cloner ".encode("cp437")
CONTROL_SIGNALS_OFFSET = 22  # 2 = on
BINARY_TIMEOUT_OFFSET = 24  # seconds


def patch_setting(exe, offset, value):
    """Writes the 16-bit value at offset of the image in the file exe."""
    data = bytearray(open(exe, "rb").read())
    if data.count(MARKER) != 1:
        raise Failure("the settings marker is not in the executable once")
    at = data.index(MARKER) + offset
    data[at:at + 2] = value.to_bytes(2, "little")
    with open(exe, "r+b") as f:
        f.write(data)
