"""Publishing a release's files on GitHub, and the local server that the tests play GitHub with."""
