"""The scenarios of harness.py, each on the booted guest."""

from harness import Fail, Kbsim


def show_state(g):
    """What the screen showed and what the programs said, after a failure."""
    try:
        print("tty1 showed:\n" + str(g.screen(attrs=False)), flush=True)
        print(g.sh("for f in $RUN/*.err $RUN/*.ioctl; do [ -s \"$f\" ] && "
                   "{ echo \"== $f\"; tail -n 20 \"$f\"; }; done; true")[1], flush=True)
    except Fail as e:
        print(f"(the guest does not answer: {e})", flush=True)
    print("console:\n" + g.console_text(1500), flush=True)


def smoke(g):
    print(g.ok("uname -a; ls /dev/tty1 /dev/vcsa1 /dev/input /dev/ttyS*; driver serio0; $PROBE kd /dev/tty1"))
    print(g.screen())


ALL = [("smoke", smoke)]
