#!/usr/bin/python3
"""The simulated board's RS-485 bus: Modbus RTU slaves on a pseudo-terminal.

The re-rooted "/dev/ttymxc1" ($QALVO_ROOT/dev/ttymxc1) becomes a symbolic
link to the slave side of a pseudo-terminal; pymodbus's RTU slave answers on
the master side as three slaves:

  1  chlorine probe      input registers 0, 2, 8
  2  steam generator     input register 26, coil 90, holding registers 158, 159
  50 second heating      holding registers 2046, 1011, 1019

Any other register answers with pymodbus's illegal-address exception; any
other slave address is not answered. Register values are 0..65535 (a
negative value is stored as its 16-bit two's complement), coils 0 or 1.

Control: a Unix-domain socket ($QALVO_ROOT/sim/modbus.ctl unless --control
says otherwise), one command per line, one answer line each:

  set <slave> <ir|hr|co|di> <address> <value>   -> ok
  get <slave> <ir|hr|co|di> <address>           -> the value
  fault <slave> <silence|exception|badcrc|bytecount|none> -> ok
      silence: requests to the slave are not answered (nor carried out);
      exception: every request gets an illegal-address exception reply;
      badcrc: replies go out with their CRC's high byte inverted;
      bytecount: read replies go out with a wrong byte count and a right
      CRC: a register's with only its low byte (count 1), a coil's or
      discrete input's with a zero byte before its status byte (count 2)
  writes   -> the writes received, "slave table address value" joined by ";"
  clear    -> ok (forgets the writes)

Standard output says "ready" once the link and the control socket exist.
--set "<slave> <table> <address> <value>" (repeatable) sets values at start;
--ctl "<command>" sends one command to a running simulator and prints its
answer.
"""
import argparse
import asyncio
import logging
import os
import signal
import socket
import struct
import sys
import tty
import types

# pymodbus's serial server needs pyserial and its asyncio extension, which
# Debian only recommends: say which one is missing instead of a traceback.
DEBIAN_PACKAGES = {"pymodbus": "python3-pymodbus", "serial": "python3-serial",
                   "serial_asyncio": "python3-serial-asyncio"}
try:
    from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSparseDataBlock
    from pymodbus.server.async_io import ModbusSerialServer, ModbusSingleRequestHandler
    from pymodbus.transaction import ModbusRtuFramer
    from pymodbus.utilities import computeCRC
except ImportError as error:
    module = (error.name or "?").split(".")[0]
    package = DEBIAN_PACKAGES.get(module)
    where = f" (Debian package {package}, which scripts/setup.sh installs)" if package else ""
    sys.exit(f"board-modbus: Python module {module} missing{where}: {error}")

# The board's RS-485 port; the same path as BOARD_RS485_PORT in
# includes/board-wiring.h (a test compares the two).
PORT = "/dev/ttymxc1"
TABLES = ("di", "co", "hr", "ir")
FAULTS = ("silence", "exception", "badcrc", "bytecount", "none")
LAYOUT = {
    1: {"ir": (0, 2, 8)},
    2: {"ir": (26,), "co": (90,), "hr": (158, 159)},
    50: {"hr": (2046, 1011, 1019)},
}


class Bus:
    """The slaves' registers, the faults set by the test and the writes seen."""

    def __init__(self):
        self.faults = {}
        self.writes = []
        self.blocks = {}
        slaves = {}
        for slave, tables in LAYOUT.items():
            blocks = {}
            for table in TABLES:
                block = Block(self, slave, table, {a: 0 for a in tables.get(table, ())})
                self.blocks[(slave, table)] = block
                blocks[table] = block
            slaves[slave] = ModbusSlaveContext(zero_mode=True, **blocks)
        self.context = ModbusServerContext(slaves=slaves, single=False)

    def command(self, line):
        words = line.split()
        try:
            if words[0] == "set" and len(words) == 5:
                block = self.blocks[(int(words[1]), words[2])]
                address, value = int(words[3]), int(words[4])
                if address not in block.values:
                    return "error: no such register"
                block.values[address] = bool(value) if words[2] in ("co", "di") else value & 0xFFFF
                return "ok"
            if words[0] == "get" and len(words) == 4:
                return str(int(self.blocks[(int(words[1]), words[2])].values[int(words[3])]))
            if words[0] == "fault" and len(words) == 3 and words[2] in FAULTS:
                self.faults[int(words[1])] = words[2]
                return "ok"
            if words[0] == "writes" and len(words) == 1:
                return ";".join(self.writes)
            if words[0] == "clear" and len(words) == 1:
                self.writes.clear()
                return "ok"
        except (KeyError, ValueError, IndexError):
            pass
        return "error: " + line


class Block(ModbusSparseDataBlock):
    """A table of one slave that records what the master writes into it."""

    def __init__(self, bus, slave, table, values):
        super().__init__(values)
        self.bus, self.slave, self.table = bus, slave, table

    def validate(self, address, count=1):
        if self.bus.faults.get(self.slave) == "exception":
            return False
        return super().validate(address, count)

    def setValues(self, address, values, use_as_default=False):
        values = values if isinstance(values, list) else [values]
        for index, value in enumerate(values):
            self.bus.writes.append(f"{self.slave} {self.table} {address + index} {int(value)}")
        super().setValues(address, values, use_as_default)


class Handler(ModbusSingleRequestHandler):
    """pymodbus's serial request handler, with the bus's faults applied."""

    bus = None

    def data_received(self, data):
        if data and self.bus.faults.get(data[0]) == "silence":
            return
        super().data_received(data)

    def _send_(self, data):
        fault = self.bus.faults.get(data[0]) if data else None
        if fault == "badcrc":
            data = data[:-1] + bytes([data[-1] ^ 0xFF])
        elif fault == "bytecount" and len(data) >= 3 and data[1] in (1, 2, 3, 4):
            head, values = data[:2], data[3:-2]
            values = values[-1:] if data[1] in (3, 4) else b"\x00" + values
            data = head + bytes([len(values)]) + values
            data += struct.pack(">H", computeCRC(data))
        super()._send_(data)


class PtyTransport:
    """The master side of the pseudo-terminal as the handler's transport."""

    def __init__(self, fd, name):
        self.fd = fd
        self.serial = types.SimpleNamespace(port=name)

    def write(self, data):
        os.write(self.fd, data)

    def close(self):
        pass


def root_path(path):
    return os.environ["QALVO_ROOT"].rstrip("/") + path


async def serve(args):
    bus = Bus()
    for line in args.set:
        if bus.command("set " + line) != "ok":
            sys.exit(f"board-modbus: bad --set: {line}")
    bus.writes.clear()

    master, slave = os.openpty()
    tty.setraw(slave)  # kept open: the master never sees a hang-up
    link = root_path(PORT)
    os.makedirs(os.path.dirname(link), exist_ok=True)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)

    Handler.bus = bus
    owner = ModbusSerialServer(bus.context, framer=ModbusRtuFramer, port=link)
    handler = Handler(owner)
    handler.connection_made(PtyTransport(master, link))
    loop = asyncio.get_running_loop()

    def readable():
        try:
            data = os.read(master, 256)
        except OSError:
            return
        handler.data_received(data)

    loop.add_reader(master, readable)

    async def control_client(reader, writer):
        while line := await reader.readline():
            writer.write((bus.command(line.decode().strip()) + "\n").encode())
            await writer.drain()
        writer.close()

    os.makedirs(os.path.dirname(args.control), exist_ok=True)
    if os.path.lexists(args.control):
        os.unlink(args.control)
    control = await asyncio.start_unix_server(control_client, path=args.control)
    stop = asyncio.Event()
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        loop.add_signal_handler(number, stop.set)
    print("ready", flush=True)
    await stop.wait()
    control.close()
    for path in (link, args.control):
        if os.path.lexists(path):
            os.unlink(path)


def send_command(path, command):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
        client.connect(path)
        client.sendall((command + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            piece = client.recv(4096)
            if not piece:
                break
            answer += piece
    print(answer.decode().strip())


def main():
    if not os.environ.get("QALVO_ROOT"):
        sys.exit("board-modbus: QALVO_ROOT must name the simulated board's root")
    parser = argparse.ArgumentParser(description="Modbus RTU slaves of the simulated board.")
    parser.add_argument("--control", default=root_path("/sim/modbus.ctl"))
    parser.add_argument("--set", action="append", default=[])
    parser.add_argument("--ctl")
    args = parser.parse_args()
    if args.ctl:
        send_command(args.control, args.ctl)
        return
    logging.basicConfig(level=logging.CRITICAL)
    asyncio.run(serve(args))


if __name__ == "__main__":
    main()
