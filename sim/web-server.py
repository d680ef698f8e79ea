#!/usr/bin/python3
"""The web server of the CGI programs (lighttpd with mod_cgi) on a loopback
port, for the tests, the benchmark and the simulated board.

  web-server.py run --dir DIR [--emulator PATH] PROGRAM...
      Serves each PROGRAM under /cgi-bin/<its file name> until SIGTERM or
      SIGINT, in the foreground: the process becomes the web server. DIR
      holds its configuration (from sim/lighttpd.conf.in), its error log
      and:
        DIR/port   the port on 127.0.0.1, written (whole, by rename) once
                   the server's socket listens;
        DIR/pid    the server's process id.
      Every QALVO_* variable of the environment reaches the programs. With
      --emulator, the server runs each program through PATH (the board's
      build under qemu-arm).

  web-server.py start --dir DIR [--emulator PATH] PROGRAM...
      The same in the background (its output in DIR/server.log); prints the
      port once the server listens.

  web-server.py stop --dir DIR
      Stops the server started in DIR and waits for its end.

The socket is bound here, on a port the system chooses, and handed to the
server (socket activation): no other process can take the port in between.
Standard library only.
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEMPLATE = os.path.join(HERE, "lighttpd.conf.in")
LIGHTTPD = "/usr/sbin/lighttpd"
START_WAIT_S = 30
STOP_WAIT_S = 10


def config_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_config(directory, emulator):
    settings = sorted((name, value) for name, value in os.environ.items() if name.startswith("QALVO_"))
    environment = ", ".join(config_string(name) + " => " + config_string(value) for name, value in settings)
    with open(TEMPLATE) as template:
        text = template.read()
    text = (text.replace("@DIR@", directory)
                .replace("@INTERPRETER@", emulator or "")
                .replace("@ENVIRONMENT@", environment))
    path = os.path.join(directory, "lighttpd.conf")
    with open(path, "w") as config:
        config.write(text)
    return path


def lay_out(directory, programs):
    cgi_bin = os.path.join(directory, "cgi-bin")
    shutil.rmtree(cgi_bin, ignore_errors=True)
    for sub in ("cgi-bin", "docs", "uploads"):
        os.makedirs(os.path.join(directory, sub), exist_ok=True)
    for program in programs:
        program = os.path.abspath(program)
        if not os.access(program, os.X_OK):
            sys.exit("web-server: not a program: " + program)
        link = os.path.join(cgi_bin, os.path.basename(program))
        if os.path.lexists(link):
            sys.exit("web-server: two programs named " + os.path.basename(program))
        os.symlink(program, link)


def write_whole(path, text):
    aside = path + ".new"
    with open(aside, "w") as out:
        out.write(text)
    os.rename(aside, path)


def run(args):
    directory = os.path.abspath(args.dir)
    os.makedirs(directory, exist_ok=True)
    for name in ("port", "pid"):
        if os.path.exists(os.path.join(directory, name)):
            os.remove(os.path.join(directory, name))
    lay_out(directory, args.programs)
    config = write_config(directory, args.emulator)
    checked = subprocess.run([LIGHTTPD, "-tt", "-f", config], capture_output=True, text=True)
    if checked.returncode != 0:
        sys.exit("web-server: the configuration is refused: " + checked.stderr + checked.stdout)

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    os.dup2(listener.fileno(), 3)
    os.set_inheritable(3, True)
    # This process becomes the server: its id is the server's.
    write_whole(os.path.join(directory, "pid"), str(os.getpid()))
    write_whole(os.path.join(directory, "port"), str(listener.getsockname()[1]))
    environment = dict(os.environ, LISTEN_FDS="1", LISTEN_PID=str(os.getpid()))
    environment.pop("LISTEN_FDNAMES", None)
    os.execve(LIGHTTPD, [LIGHTTPD, "-D", "-f", config], environment)


def start(args):
    directory = os.path.abspath(args.dir)
    os.makedirs(directory, exist_ok=True)
    port_file = os.path.join(directory, "port")
    if os.path.exists(port_file):
        os.remove(port_file)
    command = [sys.executable, os.path.abspath(__file__), "run", "--dir", directory]
    if args.emulator:
        command += ["--emulator", args.emulator]
    command += [os.path.abspath(program) for program in args.programs]
    with open(os.path.join(directory, "server.log"), "w") as log:
        server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    deadline = time.monotonic() + START_WAIT_S
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            with open(port_file) as port:
                print(port.read().strip())
            return
        if server.poll() is not None:
            break
        time.sleep(0.05)
    with open(os.path.join(directory, "server.log")) as log:
        sys.exit("web-server: the server did not start:\n" + log.read())


def stop(args):
    pid_file = os.path.join(os.path.abspath(args.dir), "pid")
    try:
        with open(pid_file) as pid_text:
            pid = int(pid_text.read())
    except (OSError, ValueError):
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + STOP_WAIT_S
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
    else:
        sys.exit("web-server: the server %d did not stop" % pid)
    os.remove(pid_file)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("run", "start"):
        command = commands.add_parser(name)
        command.add_argument("--dir", required=True)
        command.add_argument("--emulator")
        command.add_argument("programs", nargs="+")
    commands.add_parser("stop").add_argument("--dir", required=True)
    args = parser.parse_args()
    {"run": run, "start": start, "stop": stop}[args.command](args)


if __name__ == "__main__":
    main()
