"""The one way the release tooling stops: a fault in what would be made, shipped or published,
said in one line that names the file and the fault."""


class Refused(Exception):
    """A fault, said in one line."""
