# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""Publishing a release's files on GitHub, and the local server that the tests play GitHub with."""
