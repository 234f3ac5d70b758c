# SPDX-FileCopyrightText: 2026 The roster authors
# SPDX-License-Identifier: MIT
"""The checks of what a release ships, one module for each thing they read."""
