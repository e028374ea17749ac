"""An argparse parser whose usage errors are one line and exit 2, as the
project's command lines are: `PROG: MESSAGE (usage: ...)`."""

import argparse


class Parser(argparse.ArgumentParser):
    def error(self, message):
        usage = " ".join(self.format_usage().split()[1:])
        self.exit(2, f"{self.prog}: {message} (usage: {usage})\n")
