#!/usr/bin/env python3
"""A VKR3010 on a pseudo-terminal, written from the receiver's description alone (it shares no code
with vktsim): boot monitor, loader upload, the loader's rate switch, identification and read, and
the goodbye. It takes the program's bytes at line pace (10 bits a byte at the rate the program set)
and logs every byte it took, so what reached it can be checked.

  vkr3010_peer.py LOG   prints the device path on its first line; ends on SIGTERM or when the
                        program's goodbye has come.
"""
import os, sys, termios, time, tty, signal

RATES = {termios.B19200: 19200, termios.B38400: 38400, termios.B57600: 57600, termios.B115200: 115200}
CODES = {0x58: 19200, 0x2C: 38400, 0x1D: 57600, 0x0F: 115200}

master, slave = os.openpty()
tty.setraw(master)
path = os.ttyname(slave)
print(path, flush=True)
log = open(sys.argv[1], "wb")
rate = 19200          # the peer's own UART
stop = False
signal.signal(signal.SIGTERM, lambda *a: sys.exit(0))

def host_rate():
    return RATES.get(termios.tcgetattr(master)[5], 0)

def take():
    """One byte from the program, at line pace; None after a long silence."""
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            b = os.read(master, 1)
        except BlockingIOError:
            time.sleep(0.0002)
            continue
        except OSError:
            time.sleep(0.01)
            continue
        if b:
            time.sleep(10.0 / rate)
            garbled = host_rate() != rate
            log.write(b if not garbled else b"?")
            log.flush()
            return None if garbled else b[0]
    sys.exit(1)

def send(data):
    os.write(master, data)

os.set_blocking(master, False)
# Boot monitor: spaces until it answers.
while take() != 0x20:
    pass
send(b"\r\nREADY>")
# '1' CR: the identification banner.
while take() != ord("1"):
    pass
while take() != 0x0D:
    pass
send(b"\r\nPHILIPS SEMICONDUCTORS BOOT MONITOR 1.0\r\n")
# '4' LF: the loader's length, then the loader.
while take() != ord("4"):
    pass
while take() != 0x0A:
    pass
send(b"] ")
digits = b""
while True:
    b = take()
    if b == 0x0A:
        break
    digits += bytes([b])
length = int(digits)
loader = bytes(take() for _ in range(length))
# CR: the loader runs.
while take() != 0x0D:
    pass
send(b"OK")
code = take()
send(bytes([code]))
time.sleep(0.002)
rate = CODES[code]
# Identification: A0 xx 00 00.
command = bytes(take() for _ in range(4))
send(b"\x01\x22\x49")
# Read: 'R', address, length; each block with its XOR, the next on '+'.
while take() != ord("R"):
    pass
head = bytes(take() for _ in range(8))
count = int.from_bytes(head[4:], "big")
offset = 0
while offset < count:
    n = min(1024, count - offset)
    block = bytes((offset + i) * 7 & 0xFF for i in range(n))
    x = 0
    for v in block:
        x ^= v
    send(block + (bytes([x]) if n == 1024 else b""))
    answer = take()
    if answer == ord("+"):
        offset += n
# The goodbye: read until the final LF.
while take() != 0x0A:
    pass
log.close()
